// A deletion tries again the folders earlier deletions left behind. It decides at the moment it
// acts: a number given to a new item meanwhile keeps its folder and documents, and only the records
// of views the user maintains are touched. Each client is a process of its own on one installation
// with a real FTP server; the server holds back the deletion's listing of the item folders, so
// that the others act in between.
#include "deletefixture.h"
#include "raceclients.h"

#include "testsupport/postgresserver.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kOtherView = "工艺视图";
constexpr const char* kRole = "qv_keeper";
constexpr const char* kItemsFolder = "/pdm/Qv/Resource";

std::string DbName(const ::testing::TestParamInfo<CTestDb>& info)
{
    return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres";
}
} // namespace

class PendingRetry : public CDeleteFixture
{
protected:
    // The installation on this database with its own FTP server, whose listings can be held.
    bool PrepareWithServer(CTestDb db)
    {
        if (!CFtpTestServer::Available())
        {
            m_strSkip = CFtpTestServer::SkipReason();
            return false;
        }
        if (db == CTestDb::Postgres && !CPostgresServer::Available())
        {
            m_strSkip = CPostgresServer::SkipReason();
            return false;
        }
        // Honest but for names the tests choose: a file named "kept..." is said to go and stays.
        EXPECT_TRUE(m_server.StartMisbehaving()) << m_server.LastError();
        Prepare(EFileServer::LocalFolder, db);
        UseFtpServer(m_server);
        // The held listing keeps a client waiting for its answer longer than the usual 10 s may.
        m_pInst->SetFileServerSetting("超时", "60");
        return !HasFailure();
    }

    // A folder an earlier deletion left, with its record.
    void AddLeftFolder(const CString& strView, const CString& strUpCode, const CString& strCode)
    {
        m_pInst->Execute(
            {"INSERT INTO QvPendingRemoval (Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy) "
             "VALUES (?, ?, ?, ?, '20260101 08:00:00', 'earlier')",
             {CString("/Qv/Resource/") + strUpCode, strUpCode, strCode, strView}});
        MakeFile(Folder(strUpCode) / "old.dwg");
    }

    long long Records(const CString& strUpCode)
    {
        return Count("SELECT count(*) FROM QvPendingRemoval WHERE UpCode = ?", {strUpCode});
    }

    // A client deleting the item, halted before its 确定.
    std::unique_ptr<CViewClient> StartDeletion(const CString& strCode)
    {
        auto pClient = std::make_unique<CViewClient>(std::vector<CString>{"delete", kView, kView, strCode});
        EXPECT_TRUE(pClient->WaitFor("ready"));
        pClient->Go();
        EXPECT_TRUE(pClient->WaitFor("listed"));
        return pClient;
    }

    CClientResult Run(const std::vector<CString>& args)
    {
        CViewClient client(ClientArgs(*m_pInst, args));
        if (!client.WaitFor("ready"))
            return client.Finish(0);
        client.Go();
        if (args[0] == "delete" && client.WaitFor("listed"))
            client.Go();
        return client.Finish();
    }

    CFtpTestServer m_server;
    std::string m_strSkip;
};

class PendingRetryOnDb : public PendingRetry, public ::testing::WithParamInterface<CTestDb>
{
};

// Deletion D retries the record of number N. While it lists the item folders, deletion E retries
// the same record (the folder and the record go), a new item takes N at once (the smallest free
// number) and a document is attached to it. D then finds N borne by that item: the folder, the
// file and the document stay, and D says nothing of N.
TEST_P(PendingRetryOnDb, ANumberGivenAgainWhileTheRetryListsKeepsTheNewItemsFolderAndDocument)
{
    if (!PrepareWithServer(GetParam()))
    {
        ASSERT_FALSE(HasFailure());
        GTEST_SKIP() << m_strSkip;
    }
    const CString strDate =
        m_pInst->QueryText({GetParam() == CTestDb::Sqlite ? "SELECT strftime('%Y%m%d', 'now', 'localtime')"
                                                          : "SELECT to_char(current_date, 'YYYYMMDD')"});
    const CString strNumber = strDate + "0001";
    AddLeftFolder(kView, strNumber, "旧");
    const CString strX = AddItem(kView, "X", 1, true);
    AddItem(kView, "Y", 0, true);
    AddItem(kView, "P");

    std::unique_ptr<CViewClient> pFirst = StartDeletion("X");
    // The retry's listing: the first once the deletion's own folder is gone.
    m_server.HoldListing(kItemsFolder, std::string(kItemsFolder) + "/" + strX.ToUtf8());
    pFirst->Go();
    ASSERT_TRUE(m_server.WaitForHeldListing()) << "the retry never listed the item folders";

    const CClientResult second = Run({"delete", kView, kView, "Y"});
    EXPECT_TRUE(second.bSaved) << second.strTrouble;
    EXPECT_FALSE(Exists(Folder(strNumber))) << "the other deletion removed the earlier folder";
    EXPECT_EQ(Records(strNumber), 0);
    const CClientResult made = Run({"new", kView, kView, "P", "新"});
    ASSERT_TRUE(made.bSaved) << made.strTrouble;
    ASSERT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE Code = ? AND UpCode = ?", {"新", strNumber}), 1)
        << "the new item took the number at once";
    const CClientResult attached = Run({"attach", kView, "P\\", "新", "new.txt"});
    ASSERT_TRUE(attached.bSaved) << (attached.boxes.empty() ? attached.strTrouble : attached.boxes[0]);
    const CString strFile =
        m_pInst->QueryText({"SELECT FileName FROM EngineerViewDoc WHERE ItemCode = ?", {strNumber}});
    ASSERT_FALSE(strFile.IsEmpty());
    ASSERT_TRUE(Exists(Folder(strNumber) / strFile.ToUtf8()));

    m_server.ReleaseListing();
    const CClientResult first = pFirst->Finish();
    ASSERT_TRUE(first.bFinished) << first.strTrouble;
    EXPECT_TRUE(first.bSaved);
    EXPECT_TRUE(Exists(Folder(strNumber) / strFile.ToUtf8())) << "the new item's file stays";
    EXPECT_EQ(Documents(strNumber), 1);
    EXPECT_FALSE(Exists(Folder(strX))) << "the deletion's own folder went";
    EXPECT_EQ(Count("SELECT count(*) FROM QvPendingRemoval"), 0);
    for (const std::string& strBox : first.boxes)
        EXPECT_EQ(strBox.find(strNumber.ToUtf8()), std::string::npos) << strBox;
}

INSTANTIATE_TEST_SUITE_P(Databases, PendingRetryOnDb, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                         DbName);

// Two deletions retry one record at the same moment. The first holds the number while it walks
// the folder (its listing held back); the second waits for that hold, then finds the record gone
// and counts it as done. Neither reports anything of it.
TEST_F(PendingRetry, ASecondRetryOfTheSameRecordWaitsForTheFirstAndFindsItDone)
{
    if (!PrepareWithServer(CTestDb::Postgres))
    {
        ASSERT_FALSE(HasFailure());
        GTEST_SKIP() << m_strSkip;
    }
    AddLeftFolder(kView, "E0001", "旧");
    AddItem(kView, "X", 0, true);
    AddItem(kView, "Y", 0, true);

    std::unique_ptr<CViewClient> pFirst = StartDeletion("X");
    m_server.HoldListing(std::string(kItemsFolder) + "/E0001", "/none");
    pFirst->Go();
    ASSERT_TRUE(m_server.WaitForHeldListing()) << "the retry never walked the earlier folder";
    std::unique_ptr<CViewClient> pSecond = StartDeletion("Y");
    pSecond->Go();
    ASSERT_TRUE(WaitForWaitingSessions(*m_pInst, 1)) << "the second retry waits for the number";
    EXPECT_TRUE(Exists(Folder("E0001") / "old.dwg"));

    m_server.ReleaseListing();
    for (CViewClient* pClient : {pFirst.get(), pSecond.get()})
    {
        const CClientResult result = pClient->Finish();
        ASSERT_TRUE(result.bFinished) << result.strTrouble;
        EXPECT_TRUE(result.bSaved);
        for (const std::string& strBox : result.boxes)
            EXPECT_EQ(strBox.find("E0001"), std::string::npos) << strBox;
    }
    EXPECT_FALSE(Exists(Folder("E0001")));
    EXPECT_EQ(Records("E0001"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
}

// An engineer's own role on PostgreSQL, whose server refuses writes to views the engineer does not
// maintain. Earlier folders wait in both views: in the engineer's view one whose number no row
// bears, one the server keeps although it says it removed it, one whose number an item bears
// again; one of the other view.
struct CRightsCase
{
    const char* pszName;
    bool bEveryView;          // holds "数据超级查看" besides "视图管理": maintains every view
    bool bOtherGrant;         // holds "维护" on the other view when the deletion starts
    bool bRevokeDuringRetry;  // that grant goes while the deletion lists the folders
    bool bOtherCleared;       // the other view's folder and record go
    const char* pszOtherTold; // what the deletion's report says of the other view's record, or null
};

void PrintTo(const CRightsCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class PendingRetryRights : public PendingRetry, public ::testing::WithParamInterface<CRightsCase>
{
};

TEST_P(PendingRetryRights, OnlyRecordsOfViewsTheEngineerMaintainsAreClearedEachViewOnItsOwn)
{
    const CRightsCase& c = GetParam();
    if (!PrepareWithServer(CTestDb::Postgres))
    {
        ASSERT_FALSE(HasFailure());
        GTEST_SKIP() << m_strSkip;
    }
    ASSERT_TRUE(m_pInst->UseDatabaseRole(kRole));
    m_pInst->AddUser(kRole);
    m_pInst->AddRight(kRole, "视图管理");
    if (c.bEveryView)
        m_pInst->AddRight(kRole, "数据超级查看");
    m_pInst->AddViewRight(kView, kRole);
    if (c.bOtherGrant)
        m_pInst->AddViewRight(kOtherView, kRole);
    m_pInst->AddView(kOtherView, "工艺");
    AddLeftFolder(kView, "E0001", "旧一");
    AddLeftFolder(kView, "E0002", "卡住");
    MakeFile(Folder("E0002") / "kept.dwg");
    const CString strBorne = AddItem(kView, "B", 0, true);
    AddLeftFolder(kView, strBorne, "旧二");
    AddLeftFolder(kOtherView, "E0003", "别人的");
    const CString strX = AddItem(kView, "X", 1, true);

    std::unique_ptr<CViewClient> pClient = StartDeletion("X");
    // The retry's listing: the first once the deletion's own folder is gone.
    m_server.HoldListing(kItemsFolder, std::string(kItemsFolder) + "/" + strX.ToUtf8());
    pClient->Go();
    ASSERT_TRUE(m_server.WaitForHeldListing()) << "the retry never listed the item folders";
    if (c.bRevokeDuringRetry)
    {
        ASSERT_TRUE(m_pInst->Execute(
            {"DELETE FROM ViewRightManage WHERE UserName = ? AND ViewName = ?", {kRole, kOtherView}}));
    }
    m_server.ReleaseListing();
    const CClientResult result = pClient->Finish();
    ASSERT_TRUE(result.bFinished) << result.strTrouble;
    EXPECT_TRUE(result.bSaved);

    EXPECT_EQ(Records("E0001"), 0);
    EXPECT_EQ(Records("E0002"), 1) << "a folder that stayed keeps its record";
    EXPECT_TRUE(Exists(Folder("E0002") / "kept.dwg"));
    EXPECT_TRUE(result.Shows("卡住（编号: E0002）：")) << "named with why";
    EXPECT_FALSE(Exists(Folder("E0001")));
    EXPECT_EQ(Records(strBorne), 0) << "the record of a number borne again goes";
    EXPECT_TRUE(Exists(Folder(strBorne) / "old.dwg")) << "the folder is the item's";
    EXPECT_EQ(Records("E0003"), c.bOtherCleared ? 0 : 1);
    EXPECT_EQ(Exists(Folder("E0003")), !c.bOtherCleared);
    EXPECT_EQ(result.Shows("E0003"), c.pszOtherTold != nullptr);
    if (c.pszOtherTold)
    {
        EXPECT_TRUE(result.Shows(c.pszOtherTold)) << (result.boxes.empty() ? "" : result.boxes.back());
    }
    for (const std::string& strBox : result.boxes)
    {
        EXPECT_EQ(strBox.find("E0001"), std::string::npos) << strBox;
        EXPECT_EQ(strBox.find("permission denied"), std::string::npos) << strBox;
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, PendingRetryRights,
                         ::testing::Values(CRightsCase{"OwnViewOnly", false, false, false, false, nullptr},
                                           CRightsCase{"EveryView", true, false, false, true, nullptr},
                                           CRightsCase{"GrantRevokedDuringTheRetry", false, true, true, false,
                                                       "没有维护该视图的权限"}),
                         [](const ::testing::TestParamInfo<CRightsCase>& info)
                         { return std::string(info.param.pszName); });
