// The real view on PostgreSQL connected as a maintainer's own role: its writes go through while the
// grant holds; once another session revokes it, the server refuses the next write of a client that
// loaded its tree with the right, the user is told the right is missing (not the driver's words),
// and nothing changes.
#include "raceclients.h"

#include "testsupport/postgresserver.h"

#include <gtest/gtest.h>

#include "dbconnect/qvdbconnect.h"
#include "platform/profile.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kView = "设计视图";
constexpr const char* kRole = "qv_keeper";

std::string Rows(CTestInstallation& inst)
{
    return inst
               .QueryText({"SELECT string_agg(PathName || Code || '=' || coalesce(UpCode, ''), ',' ORDER BY PathName, "
                           "Code) FROM QvresAll_View"})
               .ToUtf8() +
           "|" + inst.QueryText({"SELECT string_agg(DocId, ',' ORDER BY DocId) FROM EngineerViewDoc"}).ToUtf8() + "|" +
           inst.QueryText({"SELECT count(*) FROM QvPendingRemoval"}).ToUtf8();
}

// The maintainer of the view as their own role, with X and X\B below the view; B's number.
CString MaintainerWithTwoItems(CTestInstallation& inst)
{
    if (!inst.UseDatabaseRole(kRole))
        return CString();
    inst.AddUser(kRole);
    inst.AddRight(kRole, "视图管理");
    inst.AddViewRight(kView, kRole);
    inst.AddView(kView, "设计");
    inst.AddItem(kView, kView, "X");
    return inst.AddItem(kView, "X\\", "B");
}

TEST(ServerRefusal, TheMaintainersWritesWorkUntilTheGrantIsRevokedThenTheNextIsRefusedWithTheMessage)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const CString strB = MaintainerWithTwoItems(inst);
    ASSERT_FALSE(strB.IsEmpty());
    inst.AddDocument(strB);
    inst.AddItem(kView, "X\\", "D");

    // With the grant: a new item, a rename and a deletion, each by a client of its own.
    const std::vector<std::vector<CString>> allowed = {
        {"new", kView, kView, "X", "N"}, {"rename", kView, "X\\", "B", "B2"}, {"delete", kView, "X\\", "N"}};
    for (const std::vector<CString>& args : allowed)
    {
        SCOPED_TRACE(args[0].ToUtf8());
        CViewClient client(args);
        ASSERT_TRUE(client.WaitFor("ready"));
        client.Go();
        if (args[0] == "delete")
        {
            ASSERT_TRUE(client.WaitFor("listed"));
            client.Go();
        }
        const CClientResult result = client.Finish();
        ASSERT_TRUE(result.bFinished) << result.strTrouble;
        EXPECT_TRUE(result.bSaved) << (result.boxes.empty() ? "" : result.boxes[0]);
    }
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName = ? AND Code = ?", {"X\\", "B2"}}), 1);
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE Code = ?", {"N"}}), 0);

    // Every client loads its tree with the right; then the grant goes, in another session.
    const std::vector<std::vector<CString>> refused = {{"new", kView, kView, "X", "M"},
                                                       {"rename", kView, "X\\", "B2", "B3"},
                                                       {"delete", kView, "X\\", "D"},
                                                       ClientArgs(inst, {"attach", kView, "X\\", "B2", "late.txt"})};
    std::vector<std::unique_ptr<CViewClient>> clients;
    for (const std::vector<CString>& args : refused)
    {
        clients.push_back(std::make_unique<CViewClient>(args));
        ASSERT_TRUE(clients.back()->WaitFor("ready")) << args[0].ToUtf8();
    }
    ASSERT_TRUE(inst.Execute({"DELETE FROM ViewRightManage WHERE UserName = ?", {kRole}}));
    const std::string strBefore = Rows(inst);
    for (size_t i = 0; i < refused.size(); ++i)
    {
        SCOPED_TRACE(refused[i][0].ToUtf8());
        CViewClient& client = *clients[i];
        client.Go();
        if (refused[i][0] == "delete")
        {
            ASSERT_TRUE(client.WaitFor("listed"));
            client.Go();
        }
        const CClientResult result = client.Finish();
        ASSERT_TRUE(result.bFinished) << result.strTrouble;
        EXPECT_FALSE(result.bSaved);
        ASSERT_FALSE(result.boxes.empty()) << "the user is told";
        EXPECT_TRUE(result.Shows("没有维护该视图的权限")) << result.boxes[0];
        for (const std::string& strBox : result.boxes)
        {
            EXPECT_EQ(strBox.find("row-level security"), std::string::npos) << strBox;
            EXPECT_EQ(strBox.find("permission denied"), std::string::npos) << strBox;
        }
        EXPECT_EQ(Rows(inst), strBefore) << "nothing changed";
    }
    const CLeftovers left = CountLeftovers(inst);
    EXPECT_TRUE(left.None()) << left.Describe();
}
// A role of the group without any right holds what it can: the old advisory key of the view's
// numbering stops nothing; a lock on the row a write builds on holds the maintainer's write up to
// the bound only (锁等待秒数), and the message names the session, which the administrator ends.
TEST(ServerRefusal, ARoleWithoutTheRightHoldsAWriteUpToTheBoundAndIsNamed)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    ASSERT_FALSE(MaintainerWithTwoItems(inst).IsEmpty());
    ASSERT_TRUE(WritePrivateProfileString("数据库", "锁等待秒数", "2", CQVDBConnect::SettingFile()));
    CPostgresServer* pServer = CPostgresServer::Shared();
    const std::string strDb = inst.QueryText({"SELECT current_database()"}).ToUtf8();
    ASSERT_TRUE(pServer->CreateRole("qv_blocker"));
    ASSERT_TRUE(pServer->Psql(strDb, "GRANT \"" + strDb + "_qvusers\" TO qv_blocker"));
    // Holds until ended; the pid of its session once it holds a granted lock of the kind given.
    std::vector<std::thread> blockers;
    const auto Block = [&](const std::string& strSql, const std::string& strHeld)
    {
        blockers.emplace_back([pServer, strDb, strSql]
                              { pServer->PsqlAs("qv_blocker", strDb, strSql + "; SELECT pg_sleep(60)"); });
        for (int i = 0; i < 200; ++i)
        {
            std::string strPid;
            pServer->Psql(
                strDb,
                "SELECT l.pid FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE a.usename = "
                "'qv_blocker' AND l.granted AND " +
                    strHeld,
                &strPid);
            if (!strPid.empty())
                return strPid.substr(0, strPid.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    };
    const auto Write = [](const std::vector<CString>& args, double* pSeconds)
    {
        CViewClient client(args);
        EXPECT_TRUE(client.WaitFor("ready"));
        const auto start = std::chrono::steady_clock::now();
        client.Go();
        const CClientResult result = client.Finish();
        *pSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    };

    const std::string strView = CString(kView).ToUtf8();
    const std::string strAdvisory = Block(
        "SELECT pg_advisory_lock(1364549, hashtext(lower('" + strView + "')))", "l.locktype = 'advisory'");
    ASSERT_FALSE(strAdvisory.empty());
    double dSeconds = 0;
    const CClientResult numbered = Write({"new", kView, kView, "X", "N"}, &dSeconds);
    ASSERT_TRUE(numbered.bFinished) << numbered.strTrouble;
    EXPECT_TRUE(numbered.bSaved) << (numbered.boxes.empty() ? "" : numbered.boxes[0]);
    EXPECT_LT(dSeconds, 2.0) << "the old key holds nothing up";

    const std::string strRows = Rows(inst);
    const std::string strRow = Block("BEGIN; SELECT Code FROM QvresAll_View WHERE Code = 'X' FOR UPDATE",
                                     "l.relation = 'qvresall_view'::regclass AND l.mode = 'RowShareLock'");
    ASSERT_FALSE(strRow.empty());
    const CClientResult held = Write({"rename", kView, "X\\", "B", "B2"}, &dSeconds);
    ASSERT_TRUE(held.bFinished) << held.strTrouble;
    EXPECT_FALSE(held.bSaved);
    EXPECT_GE(dSeconds, 1.5);
    EXPECT_LT(dSeconds, 8.0) << "the wait ends at the bound";
    ASSERT_FALSE(held.boxes.empty());
    EXPECT_TRUE(held.Shows("超过 2 秒")) << held.boxes[0];
    EXPECT_NE(held.boxes[0].find("qv_blocker"), std::string::npos) << held.boxes[0];
    EXPECT_NE(held.boxes[0].find("pg_terminate_backend(" + strRow + ")"), std::string::npos) << held.boxes[0];
    EXPECT_EQ(Rows(inst), strRows) << "nothing changed";

    // The administrator ends the session the message named; the write then goes through.
    ASSERT_TRUE(pServer->Psql(strDb, "SELECT pg_terminate_backend(" + strRow + ")"));
    const CClientResult after = Write({"rename", kView, "X\\", "B", "B2"}, &dSeconds);
    ASSERT_TRUE(after.bFinished) << after.strTrouble;
    EXPECT_TRUE(after.bSaved) << (after.boxes.empty() ? "" : after.boxes[0]);
    pServer->Psql(strDb, "SELECT pg_terminate_backend(" + strAdvisory + ")");
    for (std::thread& blocker : blockers)
        blocker.join();
    const CLeftovers left = CountLeftovers(inst);
    EXPECT_TRUE(left.None()) << left.Describe();
}
} // namespace
