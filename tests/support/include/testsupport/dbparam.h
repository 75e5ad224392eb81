// Runs a parameterised test on SQLite and on PostgreSQL:
//     class CMyTest : public CDbTest {};
//     TEST_P(CMyTest, Something) { CTestInstallation& inst = Inst(); ... }
//     QV_INSTANTIATE_DB_TEST(CMyTest);
// The PostgreSQL variant skips only when the server binaries are absent.
#pragma once

#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <memory>

class CDbTest : public ::testing::TestWithParam<CTestDb>
{
protected:
    void SetUp() override
    {
        if (GetParam() == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        m_pInst = std::make_unique<CTestInstallation>(GetParam());
        ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
    }
    void TearDown() override { m_pInst.reset(); }
    CTestInstallation& Inst() { return *m_pInst; }
    bool IsSqlite() const { return GetParam() == CTestDb::Sqlite; }

private:
    std::unique_ptr<CTestInstallation> m_pInst;
};

#define QV_INSTANTIATE_DB_TEST(fixture)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Db, fixture, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),             \
                             [](const ::testing::TestParamInfo<CTestDb>& info)                               \
                             { return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres"; })
