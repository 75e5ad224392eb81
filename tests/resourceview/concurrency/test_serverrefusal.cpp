// The real view on PostgreSQL connected as a maintainer's own role: its writes go through while the
// grant holds; once another session revokes it, the server refuses the next write of a client that
// loaded its tree with the right, the user is told the right is missing (not the driver's words),
// and nothing changes.
#include "raceclients.h"

#include "testsupport/postgresserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

TEST(ServerRefusal, TheMaintainersWritesWorkUntilTheGrantIsRevokedThenTheNextIsRefusedWithTheMessage)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    ASSERT_TRUE(inst.UseDatabaseRole(kRole));
    inst.AddUser(kRole);
    inst.AddRight(kRole, "视图管理");
    inst.AddViewRight(kView, kRole);
    inst.AddView(kView, "设计");
    inst.AddItem(kView, kView, "X");
    const CString strB = inst.AddItem(kView, "X\\", "B");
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
} // namespace
