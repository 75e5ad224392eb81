// The real view module on SQLite and on PostgreSQL, with the helpers the maintenance tests share:
// running a menu command on an item with the editor's answers, and reading tables back.
#pragma once

#include "viewfixture.h"

#include "resource.h"

#include "platform/automation.h"

#include <functional>
#include <string>
#include <vector>

class CMaintainFixture : public CViewFixture, public ::testing::WithParamInterface<CTestDb>
{
protected:
    static constexpr const char* kView = "设计视图";
    static constexpr const char* kPrompt = "设计";
    // Menu entries (the tree menu's identifiers).
    static constexpr UINT kRootNew = 5;
    static constexpr UINT kItemNew = 3;
    static constexpr UINT kItemModify = 5;

    // A fresh installation on the test's database, the current login allowed to maintain.
    void SetUp() override;
    bool IsPostgres() const { return GetParam() == CTestDb::Postgres; }

    CResourceMainView* OpenView();

    // The root menu's refresh: the tree read again from the database.
    void Refresh(CResourceMainView* pView);
    // Whether the view's row lists hold (path, code), and its other three values there.
    static bool HasRow(CResourceMainView* pView, const char* pszPath, const char* pszCode);
    static std::string RowValues(CResourceMainView* pView, const char* pszPath, const char* pszCode);

    // Every row the statement reads, its fields joined with '|'.
    std::vector<std::string> Rows(const char* pszSelect, std::vector<CString> values = {});
    // QvresAll_View and EngineerViewDoc, whole, in a fixed order.
    std::vector<std::string> Snapshot();
    // The server's date as the connection service writes it.
    CString ServerDate();
    // A statement that makes the next matching write of the test's database fail.
    void FailOn(const char* pszTable, const char* pszUpdateOfColumn);
    void StopFailing();
    // The message boxes shown since the last Reset, their texts.
    static std::vector<std::string> MessageTexts();

    // A user's in-place edit of one cell of the editor's extension list, for CDialogScript::Call.
    static std::function<void(CDialog*)> EditCell(int nRow, int nColumn, const char* pszText);
    // The part selection dialog's answer: the first listed part, then OK.
    static CDialogScript ChooseFirstPart();
};

// Runs a TEST_P of a CMaintainFixture on SQLite and on PostgreSQL.
#define QV_INSTANTIATE_MAINTAIN_TEST(fixture)                                                                \
    INSTANTIATE_TEST_SUITE_P(Db, fixture, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),             \
                             [](const ::testing::TestParamInfo<CTestDb>& info)                               \
                             { return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres"; })
