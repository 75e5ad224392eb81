// New and modify from the tree menu: the database, the tree, the row lists and the log after the
// editor saved, and nothing of them after it was cancelled.
#include "maintainfixture.h"

#include "common/selectpart.h"

#include "testsupport/postgresserver.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
std::string LastPageRecord(const std::vector<std::string>& log)
{
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("command SetPageData ", 0) == 0)
            return it->substr(20);
    return {};
}
} // namespace

class ItemCommands : public CMaintainFixture
{
protected:
    void SetUp() override
    {
        CMaintainFixture::SetUp();
        if (IsSkipped())
            return;
        m_pInst->AddItem(kView, kView, "A");
        m_pInst->AddItem(kView, "A\\", "B");
    }
    bool IsExpanded(CResourceMainView* pView, HTREEITEM hItem)
    {
        return (pView->m_tree.GetItemState(hItem, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    }
};

// New on the root, on a top-level and on a deep item: the path the row is stored under, the image,
// the parent opened, the selection and the page left on the clicked item.
TEST_P(ItemCommands, NewAppendsTheSavedItemUnderTheClickedOne)
{
    struct CCase
    {
        std::vector<const char*> clicked; // labels below the root
        const char* pszName;
        const char* pszPath;
        int nImage;
    };
    const CCase cases[] = {
        {{}, "N1", kView, TREE_IMAGE_TOP_LEVEL},
        {{"A"}, "N2", "A\\", TREE_IMAGE_DEEPER},
        {{"A", "B"}, "N3", "A\\B\\", TREE_IMAGE_DEEPER},
    };
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        HTREEITEM hClicked = pView->m_rootItem.GetItem();
        for (const char* pszLabel : c.clicked)
            hClicked = FindChild(pView->m_tree, hClicked, pszLabel);
        ASSERT_NE(hClicked, nullptr);
        const int nRowsBefore = pView->m_rowPathNames.GetSize();
        CAutomation::Reset();
        const CDialogRecord editor = RunEditor(
            pView, hClicked, c.clicked.empty() ? kRootNew : kItemNew,
            CDialogScript().SetText(IDC_ITEM_NAME, c.pszName).Call(EditCell(0, 1, "v1")).Press(IDOK));
        ASSERT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(editor.strCaption, "新建视图项");

        const std::vector<std::string> rows = Rows(
            "SELECT PathName, UpCode, CreateWay, Other1 FROM QvresAll_View WHERE ViewName = ? AND Code = ?",
            {kView, c.pszName});
        ASSERT_EQ(rows.size(), 1u);
        const std::string strNumber = rows[0].substr(rows[0].find('|') + 1, 12);
        EXPECT_EQ(rows[0], std::string(c.pszPath) + "|" + strNumber + "|H|v1");
        EXPECT_EQ(Rows("SELECT Module, Operation, ObjectCode, Remark FROM QvOperationLog"),
                  std::vector<std::string>{"视图管理|增加|" + strNumber + "|增加视图项"});
        m_pInst->Execute(CSqlStatement("DELETE FROM QvOperationLog"));

        const HTREEITEM hNew = pView->m_tree.GetChildItem(hClicked);
        ASSERT_NE(hNew, nullptr);
        HTREEITEM hLast = hNew;
        while (HTREEITEM hNext = pView->m_tree.GetNextSiblingItem(hLast))
            hLast = hNext;
        EXPECT_EQ(pView->m_tree.GetItemText(hLast), c.pszName) << "appended as the last child";
        int nImage = -1;
        int nSelected = -1;
        pView->m_tree.GetItemImage(hLast, nImage, nSelected);
        EXPECT_EQ(nImage, c.nImage);
        EXPECT_EQ(pView->m_tree.GetItemData(hLast), 0u);
        EXPECT_TRUE(IsExpanded(pView, hClicked));
        EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), hClicked) << "the new item is not selected";
        EXPECT_EQ(pView->m_curItem.GetItem(), hClicked);

        EXPECT_EQ(pView->m_rowPathNames.GetSize(), nRowsBefore + 1);
        EXPECT_EQ(RowValues(pView, c.pszPath, c.pszName), "||H");
    }
    EXPECT_EQ(LastPageRecord(PageLog()), "工程资源|设计视图|A\\|B")
        << "the page still shows the clicked item";
}

// After modify the page names the item by its new code, whichever item was current before the
// click (the click makes the clicked one current).
TEST_P(ItemCommands, ModifyShowsTheSavedItemOnThePage)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    const HTREEITEM hB = FindPath(pView->m_tree, {kPrompt, "A", "B"});
    ASSERT_TRUE(hA && hB);
    struct CCase
    {
        const char* pszWhat;
        HTREEITEM hCurrent;
        HTREEITEM hModified;
        const char* pszNewName;
        const char* pszRecord;
    };
    const CCase cases[] = {
        {"the modified item was current", hB, hB, "B2", "工程资源|设计视图|A\\|B2"},
        {"another item was current", pView->m_rootItem.GetItem(), hB, "B3", "工程资源|设计视图|A\\|B3"},
        {"a top-level item", hB, hA, "A2", "工程资源|设计视图|设计视图|A2"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        pView->m_tree.SelectItem(c.hCurrent);
        ASSERT_EQ(RunEditor(pView, c.hModified, kItemModify,
                            CDialogScript().SetText(IDC_ITEM_NAME, c.pszNewName).Press(IDOK))
                      .nResult,
                  IDOK);
        EXPECT_EQ(LastPageRecord(PageLog()), c.pszRecord);
        EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), c.hModified);
    }
}

TEST_P(ItemCommands, ACancelledEditorChangesNothing)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    const std::vector<std::string> before = Snapshot();
    const std::vector<std::string> tree = TreePaths(pView->m_tree);
    const int nRows = pView->m_rowPathNames.GetSize();
    for (const UINT nEntry : {kItemNew, kItemModify})
    {
        SCOPED_TRACE(nEntry);
        EXPECT_EQ(
            RunEditor(pView, hA, nEntry, CDialogScript().SetText(IDC_ITEM_NAME, "X").Press(IDCANCEL)).nResult,
            IDCANCEL);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(TreePaths(pView->m_tree), tree);
        EXPECT_EQ(pView->m_rowPathNames.GetSize(), nRows);
    }
    EXPECT_TRUE(Rows("SELECT Operation FROM QvOperationLog").empty());
}

// Modify renames the tree item in place, keeps its image and data, and the row lists follow: the
// item's row and the paths of the rows below it.
TEST_P(ItemCommands, ModifyRenamesTheItemAndItsRowsInTheLists)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr);
    ASSERT_EQ(
        RunEditor(pView, hA, kItemModify, CDialogScript().SetText(IDC_ITEM_NAME, "A2").Press(IDOK)).nResult,
        IDOK);
    EXPECT_EQ(pView->m_tree.GetItemText(hA), "A2");
    int nImage = -1;
    int nSelected = -1;
    pView->m_tree.GetItemImage(hA, nImage, nSelected);
    EXPECT_EQ(nImage, TREE_IMAGE_TOP_LEVEL);
    EXPECT_EQ(RowValues(pView, kView, "A2"), "||H");
    EXPECT_TRUE(HasRow(pView, "A2\\", "B"));
    EXPECT_FALSE(HasRow(pView, kView, "A"));
    EXPECT_FALSE(HasRow(pView, "A\\", "B"));

    // A new child of the renamed item is stored under its new name.
    ASSERT_EQ(RunEditor(pView, hA, kItemNew, CDialogScript().SetText(IDC_ITEM_NAME, "C").Press(IDOK)).nResult,
              IDOK);
    EXPECT_EQ(Rows("SELECT PathName FROM QvresAll_View WHERE Code = ?", {"C"}),
              std::vector<std::string>{"A2\\"});
}

// An item bound to a part: its name and codes come from the chosen part, it shows images 10 and 11
// with data 1, and its own menu offers neither new nor modify. Going back to "by hand" after the
// choice keeps the name and the codes, and stores "H".
TEST_P(ItemCommands, NewFromAPartTakesThePartsCodes)
{
    m_pInst->AddPart("GB-1", "PROD-9", "螺栓");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr);

    std::string strShownName;
    CAutomation::ScriptNextDialog(CSelectPart::IDD, ChooseFirstPart());
    ASSERT_EQ(RunEditor(pView, hA, kItemNew,
                        CDialogScript()
                            .CheckRadio(IDC_ITEM_FROM_PART)
                            .Press(IDC_ITEM_SELECT_PART)
                            .Call(
                                [&](CDialog* pDlg)
                                {
                                    CString strName;
                                    pDlg->GetDlgItemText(IDC_ITEM_NAME, strName);
                                    strShownName = strName.ToStdString();
                                })
                            .Press(IDOK))
                  .nResult,
              IDOK);
    EXPECT_EQ(strShownName, "GB-1");
    EXPECT_EQ(
        Rows("SELECT PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE Code = ?",
             {"GB-1"}),
        std::vector<std::string>{"A\\|GB-1|PROD-9|GB-1|A"});
    const HTREEITEM hPart = FindPath(pView->m_tree, {kPrompt, "A", "GB-1"});
    ASSERT_NE(hPart, nullptr);
    int nImage = -1;
    int nSelected = -1;
    pView->m_tree.GetItemImage(hPart, nImage, nSelected);
    EXPECT_EQ(nImage, TREE_IMAGE_PART);
    EXPECT_EQ(nSelected, TREE_IMAGE_PART_SELECTED);
    EXPECT_EQ(pView->m_tree.GetItemData(hPart), 1u);
    EXPECT_EQ(RowValues(pView, "A\\", "GB-1"), "PROD-9|GB-1|A");

    CAutomation::ChooseNextMenuItem(0);
    RightClickItem(pView->m_tree, hPart);
    ASSERT_FALSE(CAutomation::Menus().empty());
    std::vector<UINT> ids;
    for (const CMenuEntryRecord& entry : CAutomation::Menus().back().entries)
        if (!entry.IsSeparator())
            ids.push_back(entry.nID);
    EXPECT_EQ(ids, (std::vector<UINT>{1, 2, 4, 6}));

    CAutomation::ScriptNextDialog(CSelectPart::IDD, ChooseFirstPart());
    const HTREEITEM hB = FindPath(pView->m_tree, {kPrompt, "A", "B"});
    ASSERT_EQ(RunEditor(pView, hB, kItemNew,
                        CDialogScript()
                            .CheckRadio(IDC_ITEM_FROM_PART)
                            .Press(IDC_ITEM_SELECT_PART)
                            .CheckRadio(IDC_ITEM_BY_HAND)
                            .Press(IDOK))
                  .nResult,
              IDOK);
    EXPECT_EQ(Rows("SELECT PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE "
                   "PathName = ?",
                   {"A\\B\\"}),
              std::vector<std::string>{"A\\B\\|GB-1|PROD-9|GB-1|H"});
    EXPECT_EQ(pView->m_tree.GetItemData(FindPath(pView->m_tree, {kPrompt, "A", "B", "GB-1"})), 0u);
}

QV_INSTANTIATE_MAINTAIN_TEST(ItemCommands);

// Two clients on one PostgreSQL database create 500 items each under the same parent at the same
// time, through the real menu and editor (tests/resourceview/maintain/itemcreator.cpp): every item
// is stored once with its own number, and of the names both try, each is stored once and only one
// client is told it saved it.
namespace
{
// The messages a client was shown for its own names (the contested ones are refused by design).
std::string OwnFailures(const std::string& strLog)
{
    std::ifstream in(strLog);
    std::string strLine, strOut;
    while (std::getline(in, strLine))
        if (!strLine.empty() && strLine[0] != 'C' && strLine.find(": ") != std::string::npos &&
            strLine.find("Unable to free statement") == std::string::npos)
            strOut += strLine + "\n";
    return strOut;
}

// With two roles each client is its own engineer, bound by the server's policies: a maintainer of
// the view by grant, connecting as their own role (libpq's PGUSER, the setting naming nobody).
void CreateUnderOneParentAtOnce(bool bTwoRoles)
{
    constexpr int kEach = 500;
    constexpr int kContested = 20;
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const char* pszView = "设计视图";
    const char* const roles[2] = {"qv_maker0", "qv_maker1"};
    if (bTwoRoles)
        for (const char* pszRole : roles)
        {
            ASSERT_TRUE(inst.UseDatabaseRole(pszRole));
            inst.AddUser(pszRole);
            inst.AddRight(pszRole, "视图管理");
            inst.AddViewRight(pszView, pszRole);
        }
    else
    {
        inst.AddUser(inst.CurrentLogin());
        inst.AddRight(inst.CurrentLogin(), "视图管理");
        inst.AddRight(inst.CurrentLogin(), "数据超级查看");
    }
    if (bTwoRoles)
    {
        ASSERT_TRUE(WritePrivateProfileString("数据库", "用户", nullptr, CQVDBConnect::SettingFile()));
    }
    inst.AddView(pszView, "设计");
    inst.AddItem(pszView, pszView, "P");

    const std::string strResults[2] = {inst.Path("client0.txt"), inst.Path("client1.txt")};
    const std::string strLogs[2] = {inst.Path("client0.log"), inst.Path("client1.log")};
    const char* const prefixes[2] = {"X", "Y"};
    pid_t pids[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
    {
        std::string strEach = std::to_string(kEach);
        const std::string strContested = std::to_string(kContested);
        char* argv[] = {
            const_cast<char*>(QV_ITEMCREATOR),       const_cast<char*>(prefixes[k]),           strEach.data(),
            const_cast<char*>(strContested.c_str()), const_cast<char*>(strResults[k].c_str()), nullptr};
        // The clients' reports of refused statements go to a file, where the clashes can be counted.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, strLogs[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> env;
        for (char** ppVar = environ; *ppVar; ++ppVar)
            if (std::strncmp(*ppVar, "PGUSER=", 7) != 0)
                env.push_back(*ppVar);
        if (bTwoRoles)
            env.push_back(std::string("PGUSER=") + roles[k]);
        std::vector<char*> envp;
        for (std::string& strVar : env)
            envp.push_back(strVar.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pids[k], QV_ITEMCREATOR, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    int nSavedContested = 0;
    for (int k = 0; k < 2; ++k)
    {
        int nStatus = 0;
        ASSERT_EQ(waitpid(pids[k], &nStatus, 0), pids[k]);
        ASSERT_TRUE(WIFEXITED(nStatus)) << "client " << k << " crashed";
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "client " << k << " could not save all its items:\n" << OwnFailures(strLogs[k]);
        std::ifstream in(strResults[k]);
        std::string strWord;
        int nSaved = -1;
        in >> strWord >> nSaved;
        nSavedContested += nSaved;
        std::ifstream log(strLogs[k]);
        int nClashes = 0;
        for (std::string strLine; std::getline(log, strLine);)
            nClashes += strLine.find("Key (upcode)") != std::string::npos;
        std::cout << "client " << k << ": " << nClashes << " numbers taken by the other client meanwhile\n";
    }
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName = ? AND Code NOT LIKE ?",
                               {"P\\", "C%"}}),
              2 * kEach);
    EXPECT_EQ(
        inst.QueryCount({"SELECT count(DISTINCT UpCode) FROM QvresAll_View WHERE PathName = ?", {"P\\"}}),
        2 * kEach + kContested);
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName = ?", {"P\\"}}),
              2 * kEach + kContested)
        << "no name twice under the parent";
    EXPECT_EQ(nSavedContested, kContested) << "only one client is told it saved a contested name";
    if (bTwoRoles)
    {
        for (const char* pszRole : roles)
            EXPECT_GE(inst.QueryCount({"SELECT count(*) FROM QvOperationLog WHERE LogName = ?", {pszRole}}), kEach)
                << pszRole << " wrote its items as its own role";
    }
}
} // namespace

TEST(ConcurrentNew, TwoClientsCreatingUnderOneParentAtOnce)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CreateUnderOneParentAtOnce(false);
}

TEST(ConcurrentNew, TwoEngineersAsTheirOwnRolesCreatingUnderOneParentAtOnce)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CreateUnderOneParentAtOnce(true);
}
