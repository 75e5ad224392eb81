// One row of the operation log per call: who, the server's time, the four texts.
#include "common/logcontrol.h"

#include "dbconnect/qvdbconnect.h"
#include "testsupport/dbparam.h"
#include "user/user.h"

#include <chrono>
#include <ctime>
#include <regex>
#include <string>

namespace
{
// Runs against a test installation whose log table the tests read back directly, so that both the
// returned row count and the stored row are checked. A log entry needs the current login to exist
// as a user, which each test arranges, or leaves out, before it calls AddLogInformation.
class LogControlTest : public CDbTest
{
protected:
    long long LogRows() { return Inst().QueryCount({"SELECT count(*) FROM QvOperationLog"}); }
};

TEST_P(LogControlTest, WritesOneRowWithTheUserTheServerTimeAndTheTexts)
{
    const CString strLogin = Inst().CurrentLogin();
    Inst().AddUser(strLogin);
    CLogControl log;
    EXPECT_EQ(log.AddLogInformation("视图管理", "删除", "A-100", "删除子视图"), 1);
    EXPECT_EQ(log.AddLogInformation("视图管理", "修改", "20261222'0001", ""), 1) << "a quote is only text";

    ASSERT_EQ(LogRows(), 2);
    // The object code picks the first of the two rows; column 3 needs no check of its own, as the
    // WHERE clause fixes it.
    const CSqlStatement first(
        "SELECT LogName, Module, Operation, ObjectCode, Remark, LogTime FROM QvOperationLog "
        "WHERE ObjectCode = ?",
        {"A-100"});
    _RecordsetPtr pRows = ADORecordset::Create();
    pRows->Open(first, Inst().Connection());
    ASSERT_FALSE(pRows->IsEOF());
    EXPECT_EQ(pRows->GetText(0), strLogin);
    EXPECT_EQ(pRows->GetText(1), CString("视图管理"));
    EXPECT_EQ(pRows->GetText(2), CString("删除"));
    EXPECT_EQ(pRows->GetText(4), CString("删除子视图"));
    const std::string strTime = pRows->GetText(5).ToStdString();
    // Seventeen characters, such as 20260102 08:05:09; the first eight are the date compared
    // below.
    EXPECT_TRUE(std::regex_match(strTime, std::regex(R"(\d{8} \d{2}:\d{2}:\d{2})"))) << strTime;
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    ASSERT_NE(pConnect, nullptr);
    EXPECT_EQ(strTime.substr(0, 8), pConnect->FetchServerDate(QVDS_PDM).ToStdString());
    EXPECT_EQ(
        Inst().QueryCount({"SELECT count(*) FROM QvOperationLog WHERE ObjectCode = ?", {"20261222'0001"}}),
        1);
}

TEST_P(LogControlTest, WritesNothingWithoutAUserOrATable)
{
    // A user exists, but not under the current login, so the call must return 0 and leave the
    // table empty.
    Inst().AddUser("somebody-else");
    CLogControl log;
    EXPECT_EQ(log.AddLogInformation("视图管理", "删除", "A", "删除视图项"), 0) << "no current user";
    EXPECT_EQ(LogRows(), 0);

    // With the user now present, the dropped table is what remains to make the insert fail. The
    // drop comes last because LogRows reads that table.
    Inst().AddUser(Inst().CurrentLogin());
    ForgetCurrentUser();
    Inst().Execute({"DROP TABLE QvOperationLog"});
    EXPECT_EQ(log.AddLogInformation("视图管理", "删除", "A", "删除视图项"), 0) << "a failed insert";
}

QV_INSTANTIATE_DB_TEST(LogControlTest);

// The time is the server's: a session on the other side of the date line writes its own clock.
TEST(LogControlPostgres, TheTimeIsTheServersNotTheClients)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddUser(inst.CurrentLogin());
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    ASSERT_NE(pConnect, nullptr);
    // Etc/GMT-14 has its sign reversed, as POSIX zones do, and means UTC+14. The false keeps the
    // setting for the session, not just the transaction; the check below relies on the log row
    // being written in this same session.
    pConnect->GetSelectItemData({"SELECT set_config('TimeZone', ?, false)", {"Etc/GMT-14"}}, "PDM");

    EXPECT_EQ(CLogControl().AddLogInformation("视图管理", "增加", "X", "增加视图项"), 1);

    const std::string strTime = inst.QueryText({"SELECT LogTime FROM QvOperationLog"}).ToStdString();
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // UTC+14, as the server's session sees it; a minute either way for the seconds between.
    bool bMatches = false;
    // If the row is written at 10:59:59 and now is read at 11:00:00, the -60 candidate still gives
    // 10:59.
    for (int nSlack : {-60, 0, 60})
    {
        // Shifting the instant and formatting it with gmtime_r keeps the client's own zone out of
        // it: 12:30 UTC becomes 02:30 on the next day.
        const std::time_t t = now + 14 * 3600 + nSlack;
        std::tm tmServer{};
        gmtime_r(&t, &tmServer);
        char sz[32];
        std::strftime(sz, sizeof sz, "%Y%m%d %H:%M", &tmServer);
        // The candidate stops at the minute, so it only has to be a prefix of the stored time; one
        // match among the three is enough.
        bMatches = bMatches || strTime.rfind(sz, 0) == 0;
    }
    EXPECT_TRUE(bMatches) << strTime;
}
} // namespace
