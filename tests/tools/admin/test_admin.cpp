#include "platform/ado.h"
#include "platform/profile.h"
#include "resdata/viewpaths.h"
#include "testsupport/postgresserver.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct CRun
{
    int nExit = -1;
    std::string strOutput; // stdout and stderr
};

std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fresh folder that is not yet an installation.
class AdminTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszStage = std::getenv("QV_STAGE");
        ASSERT_NE(pszStage, nullptr) << "run through ctest (QV_STAGE)";
        m_strTool = std::string(pszStage) + "/bin/qvpdm-admin";
        ASSERT_TRUE(fs::exists(m_strTool)) << m_strTool;
        char pattern[] = "/tmp/qvadmin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_strRoot = pattern;
    }
    void TearDown() override
    {
        m_pDb = nullptr;
        std::error_code ec;
        fs::remove_all(m_strRoot, ec);
    }

    // Arguments are GBK like every text here; the command line is UTF-8.
    CRun Admin(const std::vector<CString>& args)
    {
        std::string command = Quote(m_strTool) + " --install " + Quote(m_strRoot);
        for (const CString& arg : args)
            command += " " + Quote(arg.ToUtf8());
        CRun run;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            run.strOutput.append(buffer, n);
        const int status = pclose(pipe);
        run.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    _ConnectionPtr Db()
    {
        if (m_pDb)
            return m_pDb;
        CAdoConnectInfo info;
        info.strSqliteFile = CString(m_strRoot + "/data/pdm.sqlite");
        m_pDb = ADOConnection::Create();
        m_pDb->Open(info);
        return m_pDb;
    }
    CString Text(const CSqlStatement& statement)
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, Db());
        return pRecordset->IsEOF() ? CString() : pRecordset->GetText(0);
    }
    long long Count(const CSqlStatement& statement) { return std::atoll(Text(statement)); }

    // Every row hangs below the view or below a hand-made item of the same view.
    void ExpectConnectedTree(const CString& strView)
    {
        std::set<std::string> parents;
        std::vector<std::pair<CString, CString>> rows;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            {"SELECT PathName, Code, CreateWay FROM QvresAll_View WHERE ViewName = ?", {strView}}, Db());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            const CString strPath = pRecordset->GetText(0), strCode = pRecordset->GetText(1);
            if (pRecordset->GetText(2) == "H")
                parents.insert(CViewPaths::ChildPrefix(strView, strPath, strCode).ToStdString());
            rows.emplace_back(strPath, strCode);
        }
        for (const auto& row : rows)
            EXPECT_TRUE(CViewPaths::IsTopLevelPath(strView, row.first) ||
                        parents.count(row.first.ToStdString()))
                << row.first.ToUtf8() << row.second.ToUtf8();
    }

    static CString OsAccount()
    {
        const passwd* pEntry = getpwuid(geteuid());
        return CString::FromUtf8(pEntry ? pEntry->pw_name : "");
    }

    std::string m_strTool;
    std::string m_strRoot;
    _ConnectionPtr m_pDb;
};

TEST_F(AdminTest, InitMakesTheInstallationReadyAndRefusesASecondSchema)
{
    const CRun first = Admin({"init"});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;
    for (const char* pszPath :
         {"yelt/spt/qvdbconnect.ini", "yelt/spt/qvpdmcad.ini", "data/pdm.sqlite", "fileserver/Qv/Resource"})
        EXPECT_TRUE(fs::exists(m_strRoot + "/" + pszPath)) << pszPath;
    const CString strIni = CString(m_strRoot + "/yelt/spt/qvpdmcad.ini");
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("设计视图"));
    EXPECT_EQ(ReadProfileText("资源视图信息", "视图其他3", "", strIni), CString("其他3"));
    for (const char* pszTable : {"QvresAll_View", "ViewManage", "ViewRightManage", "EngineerViewDoc",
                                 "QvUser", "QvUserRight", "QvOperationLog", "QvPart"})
        EXPECT_EQ(Count({"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {pszTable}}),
                  1)
            << pszTable;

    // An administrator's own default view survives a second run, which refuses the existing schema.
    ASSERT_TRUE(WritePrivateProfileString("ZUZIR功能配置", "默认视图名称", "工艺视图", strIni));
    const CRun second = Admin({"init"});
    EXPECT_EQ(second.nExit, 1);
    EXPECT_NE(second.strOutput.find("already exists"), std::string::npos) << second.strOutput;
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("工艺视图"));
}

TEST_F(AdminTest, AWrongDatabasePathIsAClearErrorAndCreatesNothing)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CString strSetting = CString(m_strRoot + "/yelt/spt/qvdbconnect.ini");
    ASSERT_TRUE(WritePrivateProfileString("数据库", "文件", "nowhere\\pdm.sqlite", strSetting));
    const CRun seed = Admin({"seed-demo"});
    EXPECT_NE(seed.nExit, 0);
    EXPECT_NE(seed.strOutput.find("not found"), std::string::npos) << seed.strOutput;
    EXPECT_NE(seed.strOutput.find("nowhere/pdm.sqlite"), std::string::npos) << seed.strOutput;
    const CRun init = Admin({"init"});
    EXPECT_NE(init.nExit, 0);
    EXPECT_NE(init.strOutput.find("does not exist"), std::string::npos) << init.strOutput;
    EXPECT_FALSE(fs::exists(m_strRoot + "/nowhere"));
}

TEST_F(AdminTest, SeedDemoFillsConnectedViewsAndGrantsTheRunningAccount)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;

    EXPECT_GE(Count({"SELECT count(*) FROM ViewManage"}), 3);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"设计视图"}}), 1);
    const long long nItems = Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {"设计视图"}});
    EXPECT_GE(nItems, 200);
    EXPECT_LE(nItems, 1000);
    // Levels: top-level (path = view name), then paths with one, two, three labels.
    EXPECT_GT(Count({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ?", {"%\\%\\%\\"}}), 0);
    ExpectConnectedTree("设计视图");
    ExpectConnectedTree("标准件视图");
    EXPECT_GT(Count({"SELECT count(*) FROM QvresAll_View WHERE CreateWay = 'A'"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE CreateWay = 'A' AND PartCode NOT IN "
                     "(SELECT PartCode FROM QvPart)"}),
              0);
    EXPECT_GT(Count({"SELECT count(*) FROM EngineerViewDoc"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode NOT IN (SELECT UpCode FROM "
                     "QvresAll_View)"}),
              0);
    // Item numbers are the server date and a sequence.
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE length(UpCode) <> 12"}), 0);

    const CString strLogin = OsAccount();
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUser WHERE LogName = ?", {strLogin}}), 1);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUserRight WHERE LogName = ? AND RightName = ?",
                     {strLogin, "视图管理"}}),
              1);
    EXPECT_EQ(
        Count({"SELECT count(*) FROM ViewRightManage WHERE UserName = ? AND ViewName = ? AND RightType = ?",
               {strLogin, "设计视图", "维护"}}),
        1);

    const CRun again = Admin({"seed-demo"});
    EXPECT_NE(again.nExit, 0);
    EXPECT_NE(again.strOutput.find("present already"), std::string::npos) << again.strOutput;
}

TEST_F(AdminTest, UsersAndRightsAreManagedByName)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    EXPECT_EQ(Admin({"add-user", "zhang", "张工"}).nExit, 0);
    EXPECT_EQ(Admin({"grant", "zhang", "视图管理"}).nExit, 0);
    EXPECT_EQ(Admin({"grant", "zhang", "数据超级查看"}).nExit, 0);
    EXPECT_EQ(Admin({"revoke", "zhang", "数据超级查看"}).nExit, 0);
    EXPECT_EQ(Admin({"grant-view", "设计视图", "zhang", "--until", "20301231"}).nExit, 0);
    EXPECT_NE(Admin({"add-user", "ZHANG"}).nExit, 0); // names ignore letter case
    EXPECT_EQ(Text({"SELECT UserName FROM QvUser WHERE LogName = ?", {"zhang"}}), CString("张工"));
    EXPECT_EQ(Text({"SELECT group_concat(RightName) FROM QvUserRight WHERE LogName = ?", {"zhang"}}),
              CString("视图管理"));
    EXPECT_EQ(
        Text({"SELECT EndDate FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
              {"设计视图", "zhang", "维护"}}),
        CString("20301231"));
    EXPECT_EQ(Admin({"no-such-verb"}).nExit, 2);
}

TEST_F(AdminTest, GeneratedViewsHaveTheAskedSizeAndShape)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const struct
    {
        const char* pszName;
        const char* pszShape;
        const char* pszChildren;
        long long nRows;
        long long nTopLevel; // expected top-level items
        int nMinBackslashes; // deepest path has at least this many labels
    } kCases[] = {
        {"宽视图", "wide", "100", 1010, 10, 1},
        {"深视图", "deep", "2", 1000, 2, 8},
        {"三叉视图", "deep", "3", 500, 2, 5}, // 364 rows fill the first top-level item completely
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const CRun run = Admin({"gen-view", c.pszName, "--rows", CString::Formatted("%lld", c.nRows),
                                "--shape", c.pszShape, "--children", c.pszChildren});
        ASSERT_EQ(run.nExit, 0) << run.strOutput;
        EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {c.pszName}}), c.nRows);
        EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ?",
                         {c.pszName, c.pszName}}),
                  c.nTopLevel);
        EXPECT_GE(
            Count({"SELECT max(length(PathName) - length(replace(PathName, '\\', ''))) FROM QvresAll_View "
                   "WHERE ViewName = ?",
                   {c.pszName}}),
            c.nMinBackslashes);
        ExpectConnectedTree(c.pszName);
    }
    EXPECT_EQ(Count({"SELECT count(DISTINCT UpCode) FROM QvresAll_View"}), 2510);
    EXPECT_NE(Admin({"gen-view", "宽视图", "--rows", "5"}).nExit, 0); // exists already
    EXPECT_NE(Admin({"gen-view", "x", "--rows", "5", "--shape", "round"}).nExit, 0);
}

TEST_F(AdminTest, PostgresInstallationGetsTheSchemaWithCaseInsensitiveNames)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CPostgresServer* pServer = CPostgresServer::Shared();
    ASSERT_NE(pServer, nullptr) << CPostgresServer::LastError();
    const std::string database = pServer->CreateDatabase();
    ASSERT_FALSE(database.empty());
    const CRun init = Admin({"init", "--postgres", "--host", "127.0.0.1", "--port",
                             CString::Formatted("%d", pServer->Port()), "--database", CString(database),
                             "--user", "postgres"});
    ASSERT_EQ(init.nExit, 0) << init.strOutput;
    EXPECT_FALSE(fs::exists(m_strRoot + "/data/pdm.sqlite"));
    const CRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;
    std::string output;
    ASSERT_TRUE(pServer->Psql(database, "SELECT count(*) FROM QvUser WHERE LogName = 'POSTGRES'", &output));
    EXPECT_EQ(output, "1\n"); // the session user, found ignoring case
    EXPECT_FALSE(pServer->Psql(database,
                               "INSERT INTO QvresAll_View (ViewName, PathName, Code, UpCode) "
                               "SELECT upper(ViewName), upper(PathName), upper(Code), 'X' || UpCode "
                               "FROM QvresAll_View LIMIT 1"));
    EXPECT_EQ(Admin({"init"}).nExit, 1);
}
} // namespace
