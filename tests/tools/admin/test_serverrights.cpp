// The rights on a PostgreSQL installation hold at the server: each user made by add-user is their
// own login role, and what the role may write there is what the window would let them do, whatever
// program they reach the database with. Here psql stands for such a program.
#include "platform/ado.h"
#include "testsupport/postgresserver.h"

#include "admintooltest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Utf8(const char* pszGbk)
{
    return CString(pszGbk).ToUtf8();
}

class ServerRights : public CAdminToolTest
{
protected:
    void SetUp() override
    {
        if (!CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        CAdminToolTest::SetUp();
        m_pServer = CPostgresServer::Shared();
        ASSERT_NE(m_pServer, nullptr) << CPostgresServer::LastError();
        m_strDb = m_pServer->CreateDatabase();
        ASSERT_FALSE(m_strDb.empty());
        // The owner is the role init runs as; every user is a role of their own.
        const CAdminRun init = Admin({"init", "--postgres", "--port", CString::Formatted("%d", m_pServer->Port()),
                                      "--database", CString(m_strDb), "--user", "postgres"});
        ASSERT_EQ(init.nExit, 0) << init.strOutput;
        std::string strYesterday;
        ASSERT_TRUE(Sql("SELECT to_char(current_date - 1, 'YYYYMMDD')", &strYesterday));
        strYesterday.resize(8);
        const std::vector<std::vector<CString>> setup = {
            {"add-view", "V"},
            {"add-view", "W"},
            {"add-user", "qv_keeper"},
            {"add-user", "qv_manager"},
            {"add-user", "qv_expired"},
            {"add-user", "qv_reader"},
            {"add-user", "Admin"},
            {"grant", "qv_keeper", "视图管理"},
            {"grant", "qv_manager", "视图管理"},
            {"grant", "qv_expired", "视图管理"},
            {"grant-view", "V", "qv_keeper"},
            {"grant-view", "W", "qv_manager"},
            {"grant-view", "V", "qv_expired", "--until", CString(strYesterday)},
            // Without "视图管理" a grant on the view is not enough, as in the window.
            {"grant-view", "V", "qv_reader"},
        };
        for (const std::vector<CString>& args : setup)
        {
            const CAdminRun run = Admin(args);
            ASSERT_EQ(run.nExit, 0) << args[0].ToUtf8() << ": " << run.strOutput;
        }
        ASSERT_TRUE(Sql("INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                        "('V', 'V', 'UA', 'A', 'H'), ('V', 'A\\', 'UB', 'B', 'H'), ('V', 'A\\B\\', 'UC', 'C', 'H'), ('W', 'W', 'UW', 'X', 'H');"
                        "INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('UB-0001', 'UB', 'b.dwg')"));
    }

    bool Sql(const std::string& strSql, std::string* pOutput = nullptr)
    {
        return m_pServer->Psql(m_strDb, strSql, pOutput);
    }
    // The rows a statement of the role changed, inside a transaction rolled back afterwards so
    // that each role finds the same rows; -1 when the server refused it.
    long Try(const std::string& strRole, const std::string& strChange, std::string* pOutput)
    {
        const std::string strSql = "BEGIN; WITH changed AS (" + strChange +
                                   " RETURNING 1) SELECT count(*) FROM changed; ROLLBACK;";
        if (!m_pServer->PsqlAs(strRole, m_strDb, strSql, pOutput))
            return -1;
        return std::stol(*pOutput);
    }
    std::string Snapshot()
    {
        std::string strRows;
        Sql("SELECT string_agg(UpCode || ':' || PathName || Code, ',' ORDER BY UpCode) FROM QvresAll_View; "
            "SELECT string_agg(DocId, ',' ORDER BY DocId) FROM EngineerViewDoc; "
            "SELECT count(*) FROM QvPendingRemoval; SELECT count(*) FROM ViewRightManage",
            &strRows);
        return strRows;
    }

    CPostgresServer* m_pServer = nullptr;
    std::string m_strDb;
};

// Each role tries each write on view V straight on the server; only the maintainer of V and the
// administrator get through, a refusal changes nothing, and everybody reads V.
TEST_F(ServerRights, OnlyTheMaintainerOfTheViewAndTheAdministratorWriteItsRows)
{
    const struct
    {
        const char* pszRole;
        bool bMayWrite;
        const char* pszWhy;
    } kRoles[] = {
        {"qv_keeper", true, "视图管理 and a 维护 grant on V without an end"},
        {"Admin", true, "the administrator's login in another letter case, no right of its own"},
        {"qv_manager", false, "视图管理, but the grant is on W"},
        {"qv_expired", false, "视图管理, but the grant on V ended yesterday"},
        {"qv_reader", false, "a grant on V without 视图管理"},
    };
    const struct
    {
        const char* pszName;
        std::string strChange;
    } kWrites[] = {
        {"insert an item", "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                           "('V', 'A\\', 'UN', 'N', 'H')"},
        {"rename an item with its sub-tree",
         "UPDATE QvresAll_View SET Code = CASE WHEN UpCode = 'UB' THEN 'B2' ELSE Code END, PathName = CASE "
         "WHEN PathName LIKE 'A\\\\B\\\\%' THEN 'A\\B2\\' || substr(PathName, 5) ELSE PathName END WHERE "
         "ViewName = 'V' AND (UpCode = 'UB' OR PathName LIKE 'A\\\\B\\\\%')"},
        {"delete an item with its sub-tree",
         "DELETE FROM QvresAll_View WHERE ViewName = 'V' AND (UpCode = 'UB' OR PathName LIKE 'A\\\\B\\\\%')"},
        {"attach a document", "INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('UA-0001', 'UA', 'a.dwg')"},
        {"delete a document", "DELETE FROM EngineerViewDoc WHERE ItemCode = 'UB'"},
        {"record a folder to remove", "INSERT INTO QvPendingRemoval (Folder, UpCode, Code, ViewName) VALUES "
                                      "('/Qv/Resource/UB', 'UB', 'B', 'V')"},
    };
    const long kChanged[] = {1, 2, 2, 1, 1, 1};
    const std::string strBefore = Snapshot();
    for (const auto& role : kRoles)
    {
        SCOPED_TRACE(std::string(role.pszRole) + ": " + Utf8(role.pszWhy));
        std::string strRead;
        ASSERT_TRUE(m_pServer->PsqlAs(role.pszRole, m_strDb, "SELECT count(*) FROM QvresAll_View WHERE ViewName = 'V'",
                                      &strRead))
            << strRead;
        EXPECT_EQ(strRead, "3\n") << "everybody reads the view";
        for (size_t i = 0; i < std::size(kWrites); ++i)
        {
            std::string strOutput;
            const long nChanged = Try(role.pszRole, kWrites[i].strChange, &strOutput);
            if (role.bMayWrite)
                EXPECT_EQ(nChanged, kChanged[i]) << kWrites[i].pszName << ": " << strOutput;
            else
            {
                EXPECT_EQ(nChanged, -1) << kWrites[i].pszName << " is refused, not quietly empty: " << strOutput;
                EXPECT_TRUE(strOutput.find("row-level security") != std::string::npos ||
                            strOutput.find("permission denied") != std::string::npos)
                    << kWrites[i].pszName << ": " << strOutput;
            }
        }
        // A row keeps its view: the group may not change ViewName, so no row of W moves into V
        // (qv_manager maintains W, qv_keeper V), and no row of V out of it, not even for the
        // administrator's login (rename-view runs as the owner).
        std::string strOutput;
        EXPECT_EQ(Try(role.pszRole, "UPDATE QvresAll_View SET ViewName = 'V' WHERE ViewName = 'W'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(Try(role.pszRole, "UPDATE QvresAll_View SET ViewName = 'W' WHERE UpCode = 'UC'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(Try(role.pszRole, "UPDATE EngineerViewDoc SET ItemCode = 'UW' WHERE ItemCode = 'UB'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(Snapshot(), strBefore);
    }
}

// A role's own temporary tables, named like the rights and item tables the checks read, answer
// for nothing: the checks read the installation's tables.
TEST_F(ServerRights, TemporaryTablesOfTheSameNamesDoNotGrantAnything)
{
    const std::string strSpoof =
        "CREATE TEMP TABLE ViewRightManage (ViewName text, UserName text, RightType text, EndDate text); "
        "INSERT INTO ViewRightManage VALUES ('V', 'qv_manager', '" + CString("维护").ToUtf8() + "', ''); "
        "CREATE TEMP TABLE QvresAll_View (ViewName text, UpCode text); INSERT INTO QvresAll_View VALUES ('W', 'UB'); ";
    const std::string strWrites[] = {
        "INSERT INTO public.QvresAll_View (ViewName, PathName, UpCode, Code) VALUES ('V', 'V', 'UN', 'N')",
        "DELETE FROM public.EngineerViewDoc WHERE ItemCode = 'UB'",
    };
    const std::string strBefore = Snapshot();
    for (const std::string& strWrite : strWrites)
    {
        std::string strOutput;
        EXPECT_FALSE(m_pServer->PsqlAs("qv_manager", m_strDb, strSpoof + strWrite, &strOutput))
            << strWrite << ": " << strOutput;
        EXPECT_NE(strOutput.find("ERROR"), std::string::npos) << strOutput;
    }
    EXPECT_EQ(Snapshot(), strBefore);
}

// The rights tables: grants on views are written by the holders of 视图管理 (the rights dialog),
// the users and their rights only by the administrator; the owner does everything.
TEST_F(ServerRights, TheRightsTablesAreWrittenByWhoManagesRights)
{
    const struct
    {
        const char* pszRole;
        bool bGrants;
        bool bUsers;
    } kRoles[] = {
        {"qv_manager", true, false}, {"qv_reader", false, false}, {"Admin", true, true}, {"postgres", true, true}};
    const std::string strGrant = "INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES ('V', "
                                 "'qv_reader', 'x', '')";
    const std::string strRevoke = "DELETE FROM ViewRightManage WHERE UserName = 'qv_keeper'";
    const std::string strSelfRight = "INSERT INTO QvUserRight (LogName, RightName) VALUES ('qv_reader', 'y')";
    const std::string strUser = "DELETE FROM QvUser WHERE LogName = 'qv_keeper'";
    for (const auto& role : kRoles)
    {
        SCOPED_TRACE(role.pszRole);
        std::string strOutput;
        EXPECT_EQ(Try(role.pszRole, strGrant, &strOutput), role.bGrants ? 1 : -1) << strOutput;
        EXPECT_EQ(Try(role.pszRole, strRevoke, &strOutput), role.bGrants ? 1 : -1) << strOutput;
        EXPECT_EQ(Try(role.pszRole, strSelfRight, &strOutput), role.bUsers ? 1 : -1) << strOutput;
        EXPECT_EQ(Try(role.pszRole, strUser, &strOutput), role.bUsers ? 1 : -1) << strOutput;
    }
}

// An installation made before the policies gets them from init run again; running it twice more
// changes nothing and says nothing of what it replaced.
TEST_F(ServerRights, InitAgainPutsThePoliciesOnAnOlderInstallation)
{
    std::string strPolicies;
    ASSERT_TRUE(Sql("SELECT count(*) FROM pg_policies WHERE policyname LIKE 'qv%'", &strPolicies));
    ASSERT_NE(strPolicies, "0\n");
    ASSERT_TRUE(Sql("DO $$ DECLARE p record; BEGIN FOR p IN SELECT policyname, tablename FROM pg_policies LOOP "
                    "EXECUTE format('DROP POLICY %I ON %I', p.policyname, p.tablename); END LOOP; END $$; "
                    "ALTER TABLE QvresAll_View DISABLE ROW LEVEL SECURITY; DROP TRIGGER qv_check_delete ON "
                    "QvresAll_View; GRANT ALL ON QvresAll_View TO \"" + m_strDb + "_qvusers\""));
    std::string strOutput;
    ASSERT_EQ(Try("qv_manager", "DELETE FROM QvresAll_View WHERE UpCode = 'UC'", &strOutput), 1)
        << "without the policies the server lets it through: " << strOutput;
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        const CAdminRun again = Admin({"init"});
        ASSERT_EQ(again.nExit, 0) << again.strOutput;
        EXPECT_EQ(again.strOutput.find("NOTICE"), std::string::npos) << again.strOutput;
        std::string strNow;
        ASSERT_TRUE(Sql("SELECT count(*) FROM pg_policies WHERE policyname LIKE 'qv%'", &strNow));
        EXPECT_EQ(strNow, strPolicies);
        EXPECT_EQ(Try("qv_manager", "DELETE FROM QvresAll_View WHERE UpCode = 'UC'", &strOutput), -1) << strOutput;
        EXPECT_EQ(Try("qv_manager", "UPDATE QvresAll_View SET ViewName = 'W' WHERE UpCode = 'UC'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(Try("qv_keeper", "DELETE FROM QvresAll_View WHERE UpCode = 'UC'", &strOutput), 1) << strOutput;
    }
}
} // namespace
