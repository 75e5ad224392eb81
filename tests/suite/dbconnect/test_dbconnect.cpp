/*
 * Checks the connection object that clients share: which object becomes the current one, what its
 * calls answer for good, empty and failing statements, and how the setting file picks the
 * database. Cases that run on both database kinds and need a connection get it from Connected(),
 * which calls Init() and then ConnectPDM(). The SQLite cases build their own installation and move
 * or delete its file, or change its settings, to steer the outcome. The current connection is
 * static state, and several cases count on it being empty when they start.
 */
#include "dbconnect/qvdbconnect.h"

#include "platform/profile.h"
#include "testsupport/dbparam.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{
class DbConnectTest : public CDbTest
{
protected:
    // A connected object of the test's installation (never deleted, like every client's).
    CQVDBConnect* Connected()
    {
        auto* pConnect = new CQVDBConnect;
        // ASSERT_ macros return void and cannot stand in a function that returns a pointer. A
        // failure is therefore only recorded, and the caller still gets the object.
        EXPECT_TRUE(pConnect->Init()) << pConnect->GetLastError().ToUtf8();
        EXPECT_TRUE(pConnect->ConnectPDM()) << pConnect->GetLastError().ToUtf8();
        return pConnect;
    }
};

TEST_P(DbConnectTest, TheFirstConnectedObjectBecomesCurrent)
{
    // The null shows that the pointer compared below was set by this case and not left by an
    // earlier one.
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), nullptr);
    CQVDBConnect* pFirst = Connected();
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), pFirst);
    CQVDBConnect* pSecond = Connected();
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), pFirst);
    ASSERT_TRUE(pFirst->GetPtrPDM() != nullptr);
    EXPECT_EQ(pFirst->GetPtrPDM()->GetState(), adStateOpen);
    EXPECT_EQ(pFirst->CloseRecordsets, 1);
    // Being current is only a role: the second object holds a database connection of its own.
    EXPECT_NE(pFirst->GetPtrPDM().GetInterfacePtr(), pSecond->GetPtrPDM().GetInterfacePtr());
}

// The data system is given by name or by number, "PDM" and 0 meaning the same one. Any other must
// be refused without running the statement, so of the four inserts only a and b arrive and the
// count is 2.
TEST_P(DbConnectTest, ExecuteRunsWithPdmAndWithDataSystemZeroOnly)
{
    CQVDBConnect* pConnect = Connected();
    EXPECT_TRUE(
        pConnect->ExecuteSQLStatement({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"a"}}, "PDM"));
    EXPECT_TRUE(pConnect->ExecuteSQLStatement({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"b"}}, 0));
    EXPECT_FALSE(
        pConnect->ExecuteSQLStatement({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"c"}}, "ERP"));
    EXPECT_FALSE(pConnect->ExecuteSQLStatement({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"d"}}, 7));
    EXPECT_EQ(pConnect->GetRecordCount({"SELECT count(*) FROM ViewManage"}, "PDM"), 2);
    // A failed statement is reported as a failure, a statement that matches nothing is not.
    EXPECT_FALSE(pConnect->ExecuteSQLStatement({"DELETE FROM NoSuchTable"}, "PDM"));
    // The error text belongs to the last statement: it is set by the failed delete and must be
    // empty again after the next one succeeds, even though that one matches no row.
    EXPECT_FALSE(pConnect->GetLastError().IsEmpty());
    EXPECT_TRUE(pConnect->ExecuteSQLStatement({"DELETE FROM ViewManage WHERE ViewName = ?", {"zz"}}, "PDM"));
    EXPECT_TRUE(pConnect->GetLastError().IsEmpty());
}

TEST_P(DbConnectTest, CountAndFirstValueAnswers)
{
    CQVDBConnect* pConnect = Connected();
    Inst().AddView("设计视图", "");
    Inst().AddView("工艺视图", "工艺");
    // The answer is the first column of the first row as text, so a count comes back as "2". An
    // empty value and a missing row both give empty text; a caller cannot tell them apart by the
    // answer.
    struct
    {
        const char* pszText;
        std::vector<CString> values;
        const char* pszExpected;
    } const kCases[] = {
        {"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"工艺视图"}, "工艺"},
        {"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"设计视图"}, ""}, // empty value
        {"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"没有"}, ""},     // no row
        {"SELECT Department FROM QvUser", {}, ""},                                  // no row at all
        {"SELECT count(*) FROM ViewManage", {}, "2"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(pConnect->GetSelectItemData({c.pszText, c.values}, "PDM"), CString(c.pszExpected))
            << c.pszText;
    EXPECT_EQ(
        pConnect->GetRecordCount({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"设计视图"}}, "PDM"),
        1);
    EXPECT_EQ(pConnect->GetRecordCount({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"x"}}, "PDM"),
              0);
    // A failing count is -1: never taken for "some rows".
    EXPECT_EQ(pConnect->GetRecordCount({"SELECT count(*) FROM NoSuchTable"}, "PDM"), -1);
    // A failed query also answers with empty text; only GetLastError() tells it from a query
    // without rows.
    EXPECT_EQ(pConnect->GetSelectItemData({"SELECT x FROM NoSuchTable"}, "PDM"), CString());
    EXPECT_FALSE(pConnect->GetLastError().IsEmpty());
}

TEST_P(DbConnectTest, ServerDateIsTheDatabasesOwnDateAsSortableText)
{
    CQVDBConnect* pConnect = Connected();
    const CString strDate = pConnect->FetchServerDate(0);
    // Eight digits, year first, so that comparing texts compares dates: 20240131 matches, 20241301
    // fails on the month and 2024-01-31 on the dashes.
    EXPECT_TRUE(std::regex_match(strDate.ToStdString(),
                                 std::regex("20[0-9]{2}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])")))
        << strDate.ToStdString();
    // SQLite's date('now') is in UTC; without 'localtime' the expected day would differ from the
    // local one for some hours around midnight.
    const char* pszOwn = IsSqlite() ? "SELECT replace(date('now', 'localtime'), '-', '')"
                                    : "SELECT replace(CAST(CAST(now() AS date) AS text), '-', '')";
    EXPECT_EQ(strDate, Inst().QueryText({pszOwn}));
    // An unknown data system gives empty text, not a date from somewhere else.
    EXPECT_EQ(pConnect->FetchServerDate(3), CString());
}

TEST_P(DbConnectTest, TheSettingFileHoldsNoPassword)
{
    std::ifstream in(Inst().Path("yelt/spt/qvdbconnect.ini"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    // Finding the database kind proves that the file was opened and read. With an empty content
    // the searches for password words below would pass for nothing.
    EXPECT_NE(content.find(IsSqlite() ? "SQLite" : "PostgreSQL"), std::string::npos);
    for (const char* pszWord : {"pass", "Pass", "PASS", "pwd", "密码"})
        EXPECT_EQ(content.find(pszWord), std::string::npos) << pszWord;
}

QV_INSTANTIATE_DB_TEST(DbConnectTest);

TEST(DbConnectSqlite, AMissingDatabaseFileFailsAndIsNotCreated)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const std::string file = inst.Path("data/pdm.sqlite");
    std::filesystem::remove(file);
    CQVDBConnect connect;
    // Init() succeeds without the database file; the missing file shows only when ConnectPDM()
    // opens it.
    ASSERT_TRUE(connect.Init());
    EXPECT_FALSE(connect.ConnectPDM());
    EXPECT_NE(connect.GetLastError().Find("pdm.sqlite"), -1) << connect.GetLastError().ToUtf8();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), nullptr);
    EXPECT_TRUE(connect.GetPtrPDM() == nullptr);
    // An object that failed to connect can still be called: a count gives -1, a statement false, a
    // date empty text.
    EXPECT_EQ(connect.GetRecordCount({"SELECT count(*) FROM ViewManage"}, "PDM"), -1);
    EXPECT_FALSE(connect.ExecuteSQLStatement({"DELETE FROM ViewManage"}, 0));
    EXPECT_EQ(connect.FetchServerDate(0), CString());
}

// Every client takes its connection through one function; a failed attempt leaves nothing behind
// (the sanitizer build's leak check sees the object it made) and the next attempt tries again.
TEST(DbConnectSqlite, ObtainingTheConnectionReusesTheCurrentOneAndLeavesNothingOnFailure)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const std::string file = inst.Path("data/pdm.sqlite");
    const std::string moved = file + ".away";
    // Renamed rather than deleted, because the same file comes back for the second attempt.
    std::filesystem::rename(file, moved);
    CString strError;
    EXPECT_EQ(CQVDBConnect::ObtainPdmConnection(&strError), nullptr);
    EXPECT_NE(strError.Find("pdm.sqlite"), -1) << strError.ToUtf8();
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), nullptr);

    std::filesystem::rename(moved, file);
    CQVDBConnect* pFirst = CQVDBConnect::ObtainPdmConnection();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(CQVDBConnect::GetCurDBConnect(), pFirst);
    // A second request returns the same object instead of connecting again.
    EXPECT_EQ(CQVDBConnect::ObtainPdmConnection(), pFirst);
    EXPECT_EQ(pFirst->GetRecordCount({"SELECT count(*) FROM ViewManage"}, "PDM"), 0);
}

TEST(DbConnectSqlite, TheSettingChoosesTheFileAndTheKind)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const CString strSetting = CQVDBConnect::SettingFile();
    // CString holds GBK text while the file system here takes UTF-8, hence the conversion of the
    // Chinese name.
    std::filesystem::rename(inst.Path("data/pdm.sqlite"), inst.Path(CString("data/其他.sqlite").ToUtf8()));
    // Written with a backslash, as a Windows path; the connection must still find data/其他.sqlite
    // below the installation.
    ASSERT_TRUE(WritePrivateProfileString("数据库", "文件", "data\\其他.sqlite", strSetting));
    CQVDBConnect moved;
    ASSERT_TRUE(moved.Init());
    EXPECT_TRUE(moved.ConnectPDM()) << moved.GetLastError().ToUtf8();

    // An absolute path names the file as it stands, not below the installation.
    const std::string strElsewhere = inst.Root() + "-elsewhere.sqlite"; // beside, not below, the installation
    // Overwriting lets the copy succeed even if an aborted run left its file behind.
    std::filesystem::copy_file(inst.Path(CString("data/其他.sqlite").ToUtf8()), strElsewhere,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(WritePrivateProfileString("数据库", "文件", CString(strElsewhere), strSetting));
    // A new object for each setting, since Init() is the step that takes up the changed file.
    CQVDBConnect absolute;
    ASSERT_TRUE(absolute.Init());
    EXPECT_EQ(absolute.GetConnectInfo().strSqliteFile, CString(strElsewhere));
    EXPECT_TRUE(absolute.ConnectPDM()) << absolute.GetLastError().ToUtf8();
    std::filesystem::remove(strElsewhere);

    ASSERT_TRUE(WritePrivateProfileString("数据库", "类型", "Oracle", strSetting));
    CQVDBConnect unknown;
    EXPECT_FALSE(unknown.Init());
    // After a refused database kind the object must not connect with some default instead.
    EXPECT_FALSE(unknown.ConnectPDM());
}
} // namespace
