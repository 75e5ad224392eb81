// The removal of an item's folder when the file server holds what could lead it astray: links to
// other items, out of Qv/Resource and to the folder itself, trees too deep or without end, folders
// that cannot be listed, a server that says it removed what it kept, folders another client
// removes first. One table of cases, each a deletion of its own through the real dialog, on the
// local folder, on real FTP servers on loopback (MLSD, LIST only) and on a misbehaving one listed
// both ways, which also never removes the folder a session stands in.
#include "deletefixture.h"

#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kNotRemovedHeading = "以下视图项在文件服务器上的文件夹未能完全删除:";
constexpr const char* kTooDeep = "层次超过 64 层";
constexpr const char* kUnreadable = "无法读取文件夹的内容";
constexpr const char* kStillThere = "服务器答复已删除，但文件夹仍然存在";
constexpr const char* kNoAnswer = "文件服务器没有响应";

enum class EServer
{
    LocalFolder,
    FtpMlsd,
    FtpList,
    FtpMisbehaving,
    FtpMisbehavingList
};

std::string ServerName(const ::testing::TestParamInfo<EServer>& info)
{
    switch (info.param)
    {
    case EServer::LocalFolder:
        return "LocalFolder";
    case EServer::FtpMlsd:
        return "FtpMlsd";
    case EServer::FtpList:
        return "FtpList";
    case EServer::FtpMisbehaving:
        return "FtpMisbehaving";
    case EServer::FtpMisbehavingList:
        return "FtpMisbehavingList";
    }
    return "";
}

// Where a case's folder is made: the item's folder, another item's folder (with its document
// file), and a folder of the file server outside Qv/Resource.
struct CPlaces
{
    fs::path item;
    fs::path other;
    fs::path outside;
};

struct CExpected
{
    std::vector<fs::path> stays;
    std::vector<fs::path> goes;
    const char* pszReason; // null: the item's folder goes and nothing is reported
};

struct CCase
{
    const char* pszName;
    bool bHonestServers; // also on the local folder and the honest FTP servers
    std::function<CExpected(const CPlaces&)> make;
};

void MakeFileAt(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
}

// A chain of nLevels folders below folder; the path of a file in the deepest.
fs::path MakeChain(const fs::path& folder, int nLevels)
{
    fs::path deepest = folder;
    for (int i = 1; i <= nLevels; ++i)
        deepest /= "d";
    MakeFileAt(deepest / "f.txt");
    return deepest / "f.txt";
}

const std::vector<CCase>& Cases()
{
    static const std::vector<CCase> cases = {
        {"link to another item's folder", true,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             fs::create_directory_symlink(fs::path("..") / p.other.filename(), p.item / "shared");
             return CExpected{{p.other / "doc.dwg"}, {p.item}, nullptr};
         }},
        {"link to a folder outside Qv/Resource", true,
         [](const CPlaces& p)
         {
             fs::create_directories(p.item);
             fs::create_directory_symlink("../../../keep", p.item / "up");
             MakeFileAt(p.item / "sub" / "b.txt");
             return CExpected{{p.outside / "precious.txt"}, {p.item}, nullptr};
         }},
        {"link to the folder itself", true,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "sub" / "c.txt");
             fs::create_directory_symlink(".", p.item / "self");
             fs::create_directory_symlink("..", p.item / "sub" / "parent");
             return CExpected{{}, {p.item}, nullptr};
         }},
        {"link to another item's file", true,
         [](const CPlaces& p)
         {
             fs::create_directories(p.item);
             fs::create_symlink(fs::path("..") / p.other.filename() / "doc.dwg", p.item / "doc-link");
             return CExpected{{p.other / "doc.dwg"}, {p.item}, nullptr};
         }},
        {"item's folder is a link to another item's folder", true,
         [](const CPlaces& p)
         {
             fs::create_directory_symlink(p.other.filename(), p.item);
             return CExpected{{p.other / "doc.dwg"}, {p.item}, nullptr};
         }},
        {"64 levels deep", true,
         [](const CPlaces& p) { return CExpected{{}, {MakeChain(p.item, 64), p.item}, nullptr}; }},
        {"65 levels deep", true,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "top.txt");
             const fs::path deepest = MakeChain(p.item, 65);
             return CExpected{{deepest}, {p.item / "top.txt"}, kTooDeep};
         }},
        {"endless tree", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             fs::create_directories(p.item / "endless");
             return CExpected{{p.item / "endless"}, {p.item / "a.txt"}, kTooDeep};
         }},
        {"listing that fails", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             MakeFileAt(p.item / "unreadable" / "b.txt");
             return CExpected{{p.item / "unreadable" / "b.txt"}, {p.item / "a.txt"}, kUnreadable};
         }},
        {"server says it removed what it kept", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             MakeFileAt(p.item / "kept.txt");
             return CExpected{{p.item / "kept.txt"}, {p.item / "a.txt"}, kStillThere};
         }},
        {"server keeps everything it says it removed", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             MakeFileAt(p.item / ".keepall");
             return CExpected{{p.item / "a.txt"}, {}, kStillThere};
         }},
        {"folder removed by another client first", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / ".vanish");
             MakeFileAt(p.item / "sub" / "b.txt");
             return CExpected{{}, {p.item}, nullptr};
         }},
        {"server stops answering", false,
         [](const CPlaces& p)
         {
             MakeFileAt(p.item / "a.txt");
             MakeFileAt(p.item / "silent" / "b.txt");
             return CExpected{{p.item / "silent" / "b.txt"}, {p.item / "a.txt"}, kNoAnswer};
         }},
    };
    return cases;
}

bool Contains(const CString& strText, const CString& strPart)
{
    return gbk::Find(strText.View(), strPart.View()) >= 0;
}
} // namespace

class FolderWalk : public CDeleteFixture, public ::testing::WithParamInterface<EServer>
{
protected:
    void SetUp() override
    {
        CDeleteFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam() != EServer::LocalFolder && !CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        Prepare(EFileServer::LocalFolder);
        if (GetParam() == EServer::LocalFolder)
            return;
        m_pServer = std::make_unique<CFtpTestServer>();
        const bool bMisbehaving =
            GetParam() == EServer::FtpMisbehaving || GetParam() == EServer::FtpMisbehavingList;
        const bool bMlsd = GetParam() == EServer::FtpMlsd || GetParam() == EServer::FtpMisbehaving;
        ASSERT_TRUE(m_pServer->Start(bMlsd, bMisbehaving)) << m_pServer->LastError();
        UseFtpServer(*m_pServer);
        // What does not come is waited for this long, once per item.
        m_pInst->SetFileServerSetting("超时", "2");
    }

    std::unique_ptr<CFtpTestServer> m_pServer;
};

// Each case deletes an item X whose folder is made by the case, with a child Y (a plain folder)
// after it in the list: what must stay stays, Y's folder goes all the same, and the report names
// X with the reason exactly when its folder stays.
TEST_P(FolderWalk, NothingOutsideTheItemsFolderChangesAndWhatStaysIsReportedWithItsReason)
{
    const bool bHonest = GetParam() != EServer::FtpMisbehaving && GetParam() != EServer::FtpMisbehavingList;
    const CString strOther = AddItem(kView, "别的项", 1, true);
    struct CPrepared
    {
        const CCase* pCase;
        CString strLabel;
        CString strItem;
        CString strChild;
        CPlaces places;
        CExpected expected;
    };
    std::vector<CPrepared> prepared;
    for (const CCase& c : Cases())
    {
        if (bHonest && !c.bHonestServers)
            continue;
        const CString strLabel = CString::Formatted("项%zu", prepared.size() + 1);
        const CString strItem = AddItem(kView, strLabel, 1);
        const CString strChild = AddItem(strLabel + "\\", "子项", 1, true);
        const CPlaces places{Folder(strItem), Folder(strOther), fs::path(m_strServerRoot) / "keep"};
        MakeFileAt(places.outside / "precious.txt");
        prepared.push_back({&c, strLabel, strItem, strChild, places, {}});
    }
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    for (CPrepared& p : prepared)
    {
        const char* pszName = p.pCase->pszName;
        // Made one at a time: a case's links must not meet another case's folder.
        const CExpected expected = p.pCase->make(p.places);
        const int nCwdBefore = m_pServer ? m_pServer->CommandCount("CWD") : 0;
        const size_t nBoxes = CAutomation::MessageBoxes().size();
        CAutomation::AnswerNextMessageBox(IDYES);
        const CDialogRecord record =
            RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, p.strLabel}), CDialogScript().Press(IDOK));
        EXPECT_EQ(record.nResult, IDOK) << pszName;

        for (const fs::path& path : expected.stays)
            EXPECT_TRUE(Exists(path)) << pszName << ": " << path;
        for (const fs::path& path : expected.goes)
            EXPECT_FALSE(Exists(path)) << pszName << ": " << path;
        EXPECT_TRUE(Exists(p.places.outside / "precious.txt")) << pszName;
        EXPECT_TRUE(Exists(p.places.other / "doc.dwg")) << pszName;
        EXPECT_EQ(Documents(strOther), 1) << pszName;
        EXPECT_FALSE(Exists(Folder(p.strChild))) << pszName << ": the deletion went on with the next item";
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE UpCode IN (?, ?)", {p.strItem, p.strChild}), 0)
            << pszName;
        // A folder that stays is tried again by a later deletion.
        EXPECT_EQ(Count("SELECT count(*) FROM QvPendingRemoval WHERE UpCode = ?", {p.strItem}),
                  expected.pszReason ? 1 : 0)
            << pszName;

        const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
        if (!expected.pszReason)
        {
            EXPECT_EQ(boxes.size(), 1u) << pszName << ": the question only";
            EXPECT_FALSE(Exists(p.places.item)) << pszName;
        }
        else
        {
            EXPECT_TRUE(Exists(p.places.item)) << pszName;
            ASSERT_EQ(boxes.size(), 2u) << pszName;
            const CString& strReport = boxes[1].strText;
            EXPECT_TRUE(Contains(strReport, kNotRemovedHeading)) << pszName;
            EXPECT_TRUE(Contains(strReport, p.strItem + "）：")) << pszName << ": " << strReport.ToUtf8();
            EXPECT_TRUE(Contains(strReport, expected.pszReason)) << pszName << ": " << strReport.ToUtf8();
            EXPECT_FALSE(Contains(strReport, p.strChild)) << pszName;
        }
        // One step into each folder and one back, a few more per item: never a walk from the root
        // for each level, which costs 2,000 and more for 64 levels.
        if (m_pServer)
        {
            EXPECT_LT(m_pServer->CommandCount("CWD") - nCwdBefore, 2 * 64 + 40) << pszName;
        }
        std::error_code ec;
        fs::remove_all(p.places.item, ec);
    }
    if (!bHonest)
    {
        EXPECT_EQ(m_pServer->CommandCount("SILENT"), 1) << "a server that stopped answering is not asked again for that item";
    }
}

// Without a listing of /Qv/Resource/ an item's "folder" could be a link to anywhere: no item is
// entered, every one is named with the reason, and the rows go all the same.
class FolderWalkOwnServer : public CDeleteFixture
{
};

TEST_F(FolderWalkOwnServer, UnreadableItemsFolderTouchesNoItemAndNamesEach)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer server;
    ASSERT_TRUE(server.StartMisbehaving()) << server.LastError();
    Prepare(EFileServer::LocalFolder);
    UseFtpServer(server);
    const CString strTop = AddItem(kView, "顶", 1, true);
    const CString strChild = AddItem("顶\\", "子", 1, true);
    MakeFile(ItemsFolder() / ".unreadable");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "顶"}), CDialogScript().Press(IDOK)).nResult,
              IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 2u);
    for (const CString& strCode : {strTop, strChild})
    {
        EXPECT_TRUE(Exists(Folder(strCode) / "doc.dwg")) << strCode.ToUtf8();
        EXPECT_TRUE(Contains(boxes[1].strText, strCode + "）：无法读取 /Qv/Resource/ 的内容"))
            << boxes[1].strText.ToUtf8();
    }
    EXPECT_TRUE(Contains(boxes[1].strText, "425")) << "the server's reason";
}

INSTANTIATE_TEST_SUITE_P(FileServers, FolderWalk,
                         ::testing::Values(EServer::LocalFolder, EServer::FtpMlsd, EServer::FtpList,
                                           EServer::FtpMisbehaving, EServer::FtpMisbehavingList),
                         ServerName);
