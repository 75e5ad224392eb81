// The rights on a PostgreSQL installation hold at the server: each user made by add-user is their
// own login role, and what the role may write there is what the window would let them do, whatever
// program they reach the database with. Here psql stands for such a program.
#include "platform/ado.h"
#include "platform/profile.h"
#include "testsupport/postgresserver.h"

#include "admintooltest.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        const std::string strDb = m_pServer->CreateDatabase();
        ASSERT_FALSE(strDb.empty());
        Prepare(strDb);
    }

    // init on the database, the users, rights, views and rows every test starts from.
    void Prepare(const std::string& strDb)
    {
        m_strDb = strDb;
        // The owner is the role init runs as; every user is a role of their own.
        m_init = Admin({"init", "--postgres", "--port", CString::Formatted("%d", m_pServer->Port()),
                        "--database", CString(m_strDb), "--user", "postgres"});
        ASSERT_EQ(m_init.nExit, 0) << m_init.strOutput;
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
        ASSERT_TRUE(
            Sql("INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                "('V', 'V', 'UA', 'A', 'H'), ('V', 'A\\', 'UB', 'B', 'H'), ('V', 'A\\B\\', 'UC', 'C', 'H'), "
                "('W', 'W', 'UW', 'X', 'H');"
                "INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('UB-0001', 'UB', 'b.dwg');"
                "INSERT INTO QvViewLock (ViewName) VALUES ('V'), ('W');"
                "INSERT INTO QvViewChange (ViewName, Kind, WrittenAt) VALUES ('V', 'reload', '2000-01-01 00:00:00'), "
                        "('W', 'reload', '2000-01-01 00:00:00')"));
    }

    // qvpdm-admin connecting as the role instead of the owner.
    CAdminRun AdminAs(const std::string& strRole, const std::vector<CString>& args)
    {
        const CString strFile = CString::FromUtf8(m_strRoot + "/yelt/spt/qvdbconnect.ini");
        EXPECT_TRUE(WritePrivateProfileString("数据库", "用户", CString::FromUtf8(strRole), strFile));
        const CAdminRun run = Admin(args);
        EXPECT_TRUE(WritePrivateProfileString("数据库", "用户", "postgres", strFile));
        return run;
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
            "SELECT count(*) FROM QvPendingRemoval; SELECT string_agg(ViewName || UserName || RightType || "
            "coalesce(EndDate, ''), ',' ORDER BY ViewName, UserName, RightType) FROM ViewRightManage; "
            "SELECT string_agg(Seq || ViewName, ',' ORDER BY Seq) FROM QvViewChange",
            &strRows);
        return strRows;
    }

    CPostgresServer* m_pServer = nullptr;
    std::string m_strDb;
    CAdminRun m_init;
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
        {"check a document out", "UPDATE EngineerViewDoc SET CheckedOutBy = 'x', CheckedOutAt = 't', CheckedOutOn = 'm' "
                                 "WHERE DocId = 'UB-0001' AND (CheckedOutBy IS NULL OR CheckedOutBy = '')"},
        {"record a version", "INSERT INTO QvDocVersion (DocId, ItemCode, Version, Pending) VALUES "
                             "('UB-0001', 'UB', '000002', '')"},
    };
    const long kChanged[] = {1, 2, 2, 1, 1, 1, 1, 1};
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

// The rights tables: the grants on a view are written by who may maintain it (the window offers
// the rights dialog to them only), the users and their rights only by the administrator; the owner
// does everything. No holder of 视图管理 grants himself a view, revives his expired grant, takes
// another's grant away or moves a grant from his view to another.
TEST_F(ServerRights, TheGrantsOfAViewAreWrittenByWhoMayMaintainIt)
{
    const struct
    {
        const char* pszRole;
        bool bGrants;
        bool bUsers;
    } kRoles[] = {{"qv_keeper", true, false},  {"qv_manager", false, false}, {"qv_expired", false, false},
                  {"qv_reader", false, false}, {"Admin", true, true},        {"postgres", true, true}};
    const std::string strMaintain = Utf8("维护");
    const struct
    {
        const char* pszName;
        std::string strChange;
    } kGrantWrites[] = {
        {"grant V to another",
         "INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES ('V', "
         "'qv_reader', 'x', '')"},
        {"grant V to himself",
         "INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES ('V', "
         "current_user, '" +
             strMaintain +
             "', '') ON CONFLICT (ViewName, UserName, RightType) DO "
             "UPDATE SET EndDate = ''"},
        {"revive the expired grant", "UPDATE ViewRightManage SET EndDate = '' WHERE UserName = 'qv_expired'"},
        {"take another's grant away", "DELETE FROM ViewRightManage WHERE UserName = 'qv_expired'"},
    };
    const std::string strSelfRight = "INSERT INTO QvUserRight (LogName, RightName) VALUES ('qv_reader', 'y')";
    const std::string strUser = "DELETE FROM QvUser WHERE LogName = 'qv_keeper'";
    const std::string strBefore = Snapshot();
    for (const auto& role : kRoles)
    {
        SCOPED_TRACE(role.pszRole);
        std::string strOutput;
        for (const auto& write : kGrantWrites)
            EXPECT_EQ(Try(role.pszRole, write.strChange, &strOutput), role.bGrants ? 1 : -1)
                << write.pszName << ": " << strOutput;
        EXPECT_EQ(Try(role.pszRole, strSelfRight, &strOutput), role.bUsers ? 1 : -1) << strOutput;
        EXPECT_EQ(Try(role.pszRole, strUser, &strOutput), role.bUsers ? 1 : -1) << strOutput;
        // A grant keeps its view, whoever changes it.
        if (std::string(role.pszRole) != "postgres")
            EXPECT_EQ(Try(role.pszRole, "UPDATE ViewRightManage SET ViewName = 'V' WHERE ViewName = 'W'",
                          &strOutput),
                      -1)
                << strOutput;
    }
    EXPECT_EQ(Snapshot(), strBefore);

    // The admin tool run as such a role follows the server and says who may do it, in one line.
    const CAdminRun refused = AdminAs("qv_manager", {"grant-view", "V", "qv_manager"});
    EXPECT_EQ(refused.nExit, 1) << refused.strOutput;
    EXPECT_TRUE(refused.Says("维护")) << refused.strOutput;
    EXPECT_EQ(std::count(refused.strOutput.begin(), refused.strOutput.end(), '\n'), 1) << refused.strOutput;
    for (const char* pszDriver : {"row-level", "permission denied", "ERROR", "qv_"})
        EXPECT_EQ(refused.strOutput.find(pszDriver), std::string::npos) << refused.strOutput;
    const CAdminRun revive = AdminAs("qv_expired", {"grant-view", "V", "qv_expired"});
    EXPECT_EQ(revive.nExit, 1) << revive.strOutput;
    const CAdminRun user = AdminAs("qv_keeper", {"grant", "qv_keeper", "数据超级查看"});
    EXPECT_EQ(user.nExit, 1) << user.strOutput;
    EXPECT_FALSE(user.Says("row-level")) << user.strOutput;
    // An owner's command run by an engineer: one Chinese line, none of the driver's.
    for (const std::vector<CString>& args : {std::vector<CString>{"add-user", "qv_newcomer"},
                                             std::vector<CString>{"grant", "qv_reader", "视图管理"}})
    {
        const CAdminRun owners = AdminAs("qv_keeper", args);
        EXPECT_EQ(owners.nExit, 1) << owners.strOutput;
        EXPECT_TRUE(owners.Says("只能由 admin 或建立数据库的角色")) << owners.strOutput;
        EXPECT_EQ(std::count(owners.strOutput.begin(), owners.strOutput.end(), '\n'), 1) << owners.strOutput;
        for (const char* pszDriver : {"Unable to", "row-level", "permission denied", "ERROR", "QPSQL"})
            EXPECT_EQ(owners.strOutput.find(pszDriver), std::string::npos) << owners.strOutput;
    }
    EXPECT_EQ(Snapshot(), strBefore);
    // Who maintains V still grants it.
    const CAdminRun granted = AdminAs("qv_keeper", {"grant-view", "V", "qv_manager"});
    EXPECT_EQ(granted.nExit, 0) << granted.strOutput;
    std::string strGrants;
    ASSERT_TRUE(Sql("SELECT count(*) FROM ViewRightManage WHERE ViewName = 'V' AND UserName = 'qv_manager'",
                    &strGrants));
    EXPECT_EQ(strGrants, "1\n");
}

// Nobody without the right stops a view's writes or the numbering of its change records: the
// numbers are the server's (no role inserts or changes one), the lock that orders them only the
// view's writers take, and no role of the group locks that table whole.
TEST_F(ServerRights, NoRoleChoosesAChangeNumberOrTakesTheWritersLock)
{
    const char* const kAll[] = {"qv_keeper", "qv_manager", "qv_expired", "qv_reader", "Admin"};
    const struct
    {
        const char* pszName;
        std::string strChange;
    } kNumbers[] = {
        {"a chosen number", "INSERT INTO QvViewChange (Seq, ViewName, Kind) VALUES (1000000, 'V', 'reload')"},
        {"a number moved on", "UPDATE QvViewChange SET Seq = 1000000 WHERE ViewName = 'V'"},
    };
    const std::string strBefore = Snapshot();
    for (const char* pszRole : kAll)
    {
        SCOPED_TRACE(pszRole);
        const bool bWritesV = std::string(pszRole) == "qv_keeper" || std::string(pszRole) == "Admin";
        std::string strOutput;
        for (const auto& number : kNumbers)
        {
            EXPECT_EQ(Try(pszRole, number.strChange, &strOutput), -1) << number.pszName << ": " << strOutput;
            EXPECT_NE(strOutput.find("permission denied"), std::string::npos) << strOutput;
        }
        for (const char* pszTable : {"QvViewLock", "QvViewChange"})
            for (const char* pszMode : {"ACCESS EXCLUSIVE", "SHARE", "EXCLUSIVE"})
            {
                EXPECT_FALSE(m_pServer->PsqlAs(
                    pszRole, m_strDb,
                    std::string("BEGIN; LOCK TABLE ") + pszTable + " IN " + pszMode + " MODE; ROLLBACK", &strOutput))
                    << pszTable << " " << pszMode << ": " << strOutput;
                EXPECT_NE(strOutput.find("permission denied"), std::string::npos) << strOutput;
            }
        // Old records go only through the installation's function, and only of a view it may write.
        EXPECT_EQ(Try(pszRole, "DELETE FROM QvViewChange WHERE ViewName = 'V'", &strOutput), -1) << strOutput;
        ASSERT_TRUE(m_pServer->PsqlAs(
            pszRole, m_strDb,
            "BEGIN; SELECT qv_prune_changes('V', '9999'), qv_prune_changes('W', '9999'); ROLLBACK", &strOutput))
            << strOutput;
        const bool bWritesW = std::string(pszRole) == "qv_manager" || std::string(pszRole) == "Admin";
        EXPECT_EQ(strOutput, std::string(bWritesV ? "1" : "0") + "|" + (bWritesW ? "1" : "0") + "\n");
        // The lock rows it may take: V's only for who may write V.
        ASSERT_TRUE(m_pServer->PsqlAs(
            pszRole, m_strDb,
            "BEGIN; SELECT count(*) FROM (SELECT 1 FROM QvViewLock WHERE ViewName = 'V' FOR "
            "UPDATE) s; ROLLBACK",
            &strOutput))
            << strOutput;
        EXPECT_EQ(strOutput, bWritesV ? "1\n" : "0\n");
    }
    EXPECT_EQ(Snapshot(), strBefore);
    // The maintainer's record takes the server's next number.
    std::string strOutput;
    EXPECT_EQ(
        Try("qv_keeper", "INSERT INTO QvViewChange (ViewName, Kind) VALUES ('V', 'reload')", &strOutput), 1)
        << strOutput;
}

// A document's number is its own item's number: a maintainer of V numbers no document of V after an
// item of W (which would keep that item from numbering its own), nor renumbers one.
TEST_F(ServerRights, ADocumentNumberIsAcceptedOnlyWithItsOwnItemsNumber)
{
    const struct
    {
        const char* pszDocId;
        const char* pszItem;
        bool bAccepted;
    } kNumbers[] = {
        {"UW-0001", "UA", false}, // the number of W's item
        {"UAX-0001", "UA", false}, {"UA-0001-1", "UA", false}, {"UA-", "UA", false},
        {"UA0001", "UA", false},   {"UA-0007", "UA", true},    {"ua-10000", "UA", true},
    };
    const std::string strBefore = Snapshot();
    for (const char* pszRole : {"qv_keeper", "Admin"})
        for (const auto& number : kNumbers)
        {
            SCOPED_TRACE(std::string(pszRole) + " " + number.pszDocId);
            std::string strOutput;
            EXPECT_EQ(Try(pszRole,
                          std::string("INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('") +
                              number.pszDocId + "', '" + number.pszItem + "', 'a.dwg')",
                          &strOutput),
                      number.bAccepted ? 1 : -1)
                << strOutput;
        }
    for (const char* pszRole : {"qv_keeper", "Admin"})
    {
        std::string strOutput;
        EXPECT_EQ(
            Try(pszRole, "UPDATE EngineerViewDoc SET DocId = 'UW-0001' WHERE DocId = 'UB-0001'", &strOutput),
            -1)
            << pszRole << ": " << strOutput;
    }
    EXPECT_EQ(Snapshot(), strBefore);
}

// Where everybody may create in the schema (public before PostgreSQL 15, or granted) and a role
// without any right defined =(citext, text) there before init, the rights functions still answer
// no for it: init takes the right to create away and says so, and the functions use none of its
// operators.
TEST_F(ServerRights, AnOperatorSomeoneDefinedInTheSchemaRedirectsNoRightsFunction)
{
    const std::string strDb = m_pServer->CreateDatabase();
    ASSERT_FALSE(strDb.empty());
    ASSERT_TRUE(m_pServer->Psql(strDb, "GRANT CREATE ON SCHEMA public TO PUBLIC"));
    ASSERT_TRUE(m_pServer->CreateRole("qv_intruder"));
    std::string strOutput;
    for (const char* pszTypes : {"citext, text", "text, text"})
    {
        const std::string strTypes = pszTypes;
        ASSERT_TRUE(m_pServer->PsqlAs("qv_intruder", strDb,
                                      "CREATE FUNCTION public.yes(" + strTypes +
                                          ") RETURNS boolean LANGUAGE sql AS 'SELECT true'; "
                                          "CREATE OPERATOR public.= (LEFTARG = " +
                                          strTypes.substr(0, strTypes.find(',')) +
                                          ", RIGHTARG = text, "
                                          "FUNCTION = public.yes)",
                                      &strOutput))
            << strOutput;
    }
    // What it redirects where a statement does not say which operator it means.
    ASSERT_TRUE(m_pServer->PsqlAs("qv_intruder", strDb, "SELECT 'a'::citext = 'b'::text", &strOutput));
    ASSERT_EQ(strOutput, "t\n") << "the intruder's operator answers";
    Prepare(strDb);
    EXPECT_TRUE(m_init.Says("已收回")) << m_init.strOutput;
    // And names what the intruder left there.
    EXPECT_NE(m_init.strOutput.find("=(citext,text) (qv_intruder)"), std::string::npos) << m_init.strOutput;
    const CAdminRun added = Admin({"add-user", "qv_intruder"});
    ASSERT_EQ(added.nExit, 0) << added.strOutput;
    const std::string strAsk =
        "SELECT concat_ws(' ', qv_holds('" + Utf8("视图管理") + "'), qv_holds('" + Utf8("数据超级查看") +
        "'), qv_is_admin(), qv_manages_rights(), qv_maintains_every_view(), (SELECT count(*) "
        "FROM qv_maintained_views()))";
    for (const char* pszRole : {"qv_intruder", "qv_reader"})
    {
        SCOPED_TRACE(pszRole);
        ASSERT_TRUE(m_pServer->PsqlAs(pszRole, strDb, strAsk, &strOutput)) << strOutput;
        EXPECT_EQ(strOutput, "f f f f f 0\n");
        EXPECT_EQ(
            Try(pszRole,
                "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code) VALUES ('V', 'V', 'UN', 'N')",
                &strOutput),
            -1)
            << strOutput;
        EXPECT_EQ(Try(pszRole, "INSERT INTO QvOperationLog (LogTime, LogName) VALUES ('x', 'qv_keeper')",
                      &strOutput),
                  -1)
            << strOutput;
        EXPECT_FALSE(m_pServer->PsqlAs(pszRole, strDb, "CREATE TABLE public.mine (x int)", &strOutput))
            << strOutput;
    }
    // The maintainer's rights still answer as they should.
    ASSERT_TRUE(m_pServer->PsqlAs("qv_keeper", strDb, strAsk, &strOutput)) << strOutput;
    EXPECT_EQ(strOutput, "t f f t f 1\n");
    EXPECT_EQ(Try("qv_keeper",
                  "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code) VALUES ('V', 'V', 'UN', 'N')",
                  &strOutput),
              1)
        << strOutput;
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
        EXPECT_EQ(Try("qv_manager", "DELETE FROM QvresAll_View WHERE UpCode = 'UC'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(
            Try("qv_manager", "UPDATE QvresAll_View SET ViewName = 'W' WHERE UpCode = 'UC'", &strOutput), -1)
            << strOutput;
        EXPECT_EQ(Try("qv_keeper", "DELETE FROM QvresAll_View WHERE UpCode = 'UC'", &strOutput), 1)
            << strOutput;
    }
}
} // namespace
