// The context menu of the view tree: which entries it offers, in which state, and what a right
// click does to the selection and the page before the menu opens.
#include "viewfixture.h"

#include "platform/automation.h"
#include "search/itemsearchdlg.h"
#include "testsupport/postgresserver.h"
#include "search/qvpdmsearchfunction.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "设计视图";
constexpr const char* kPrompt = "设计";

// One expected entry: identifier, text, grayed; a separator is {0, nullptr, false}.
struct CEntry
{
    UINT nID;
    // Null marks a separator; ExpectMenu looks at this field alone to tell the two kinds apart.
    const char* pszText;
    bool bGrayed;
};
constexpr CEntry kSeparator{0, nullptr, false};

// Compares a recorded menu with the expected one, entry by entry. strCase goes into each message,
// because one test calls this for several menus; positions in the messages count from 1.
void ExpectMenu(const CMenuRecord& menu, const std::vector<CEntry>& expected, const std::string& strCase)
{
    // Must come first, since the loop indexes both lists by the expected size. A failed ASSERT
    // leaves only this helper, so the calling test goes on to its next menu.
    ASSERT_EQ(menu.entries.size(), expected.size()) << strCase;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const CMenuEntryRecord& entry = menu.entries[i];
        const CEntry& want = expected[i];
        if (!want.pszText)
        {
            EXPECT_TRUE(entry.IsSeparator()) << strCase << " position " << i + 1;
            EXPECT_EQ(entry.nID, 0u) << strCase << " position " << i + 1;
            continue;
        }
        EXPECT_FALSE(entry.IsSeparator()) << strCase << " position " << i + 1;
        EXPECT_EQ(entry.nID, want.nID) << strCase << " position " << i + 1;
        EXPECT_EQ(entry.strText, want.pszText) << strCase << " position " << i + 1;
        EXPECT_EQ(entry.IsGrayed(), want.bGrayed) << strCase << " position " << i + 1;
        // Checks the raw flag as well as IsGrayed. The mask leaves other flag bits out of the
        // comparison.
        EXPECT_EQ(entry.nFlags & MF_GRAYED, want.bGrayed ? MF_GRAYED : 0u)
            << strCase << " position " << i + 1;
    }
}

// The root menu, its maintenance entries grayed or not.
std::vector<CEntry> RootMenu(bool bGrayed)
{
    // Only commands 4 and 5 follow bGrayed; expand, find and refresh are expected enabled whatever
    // the rights.
    return {{1, "展开(&E)...", false}, kSeparator, {2, "查找(&F)...", false}, kSeparator,
            {3, "刷新(&R)...", false}, kSeparator, {4, "权限管理(&M)...", bGrayed}, kSeparator,
            {5, "新建(&N)...", bGrayed}};
}

// Searches the log from its newest entry back and returns the text behind the "command SetPageData
// " prefix, which is 20 characters long. Without such an entry the result is empty.
std::string LastPageRecord(const std::vector<std::string>& log)
{
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("command SetPageData ", 0) == 0)
            return it->substr(20);
    return {};
}
} // namespace

// Each test starts from the same tree: A holds B, B holds C, and P and Z lie beside A, P bound to
// a part. Tests queue the answer to a menu first and then right-click, because the menu opens
// inside the click.
class TreeMenu : public CViewFixture
{
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        CAutomation::Reset();
        m_pInst->AddView(kView, kPrompt);
        m_pInst->AddItem(kView, kView, "A");
        m_pInst->AddItem(kView, "A\\", "B");
        m_pInst->AddItem(kView, "A\\B\\", "C");
        m_pInst->AddItem(kView, kView, "P", "A", CString(), "DWG-1", "PART-1");
        m_pInst->AddItem(kView, kView, "Z");
    }
    // Null when the window could not be created, so callers assert the result before using it.
    // Rights have to be granted before this call, as creating the view loads the tree.
    CResourceMainView* OpenView()
    {
        HWND hView = CreateView();
        return hView ? View(hView) : nullptr;
    }
    // Right-clicks the item and dismisses the menu; the menu shown.
    CMenuRecord MenuOf(CResourceMainView* pView, HTREEITEM hItem)
    {
        // Menus of earlier calls stay in the record, so the check is for exactly one more, not for
        // a total.
        const size_t nBefore = CAutomation::Menus().size();
        CAutomation::ChooseNextMenuItem(0);
        RightClickItem(pView->m_tree, hItem);
        EXPECT_EQ(CAutomation::Menus().size(), nBefore + 1);
        // EXPECT does not stop the helper, and back() on an empty list is undefined; an empty
        // record makes ExpectMenu fail on the entry count instead.
        return CAutomation::Menus().empty() ? CMenuRecord() : CAutomation::Menus().back();
    }
};

// Runs three kinds of item through both states of the view's flag. The set of entries depends on
// the item, the graying on the right.
TEST_F(TreeMenu, EntriesFollowTheItemKindAndTheRights)
{
    GrantBrowsing();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hRoot = pView->m_rootItem.GetItem();
    const HTREEITEM hByHand = FindPath(pView->m_tree, {kPrompt, "A", "B"});
    const HTREEITEM hPart = FindPath(pView->m_tree, {kPrompt, "P"});
    ASSERT_TRUE(hByHand && hPart);

    for (const bool bRights : {true, false})
    {
        // A right taken away after the load (the view's flag) grays the same entries in place.
        pView->m_bMaintainRight = bRights ? 1 : 0;
        const bool g = !bRights;
        const std::string strRights = bRights ? "with rights" : "without the maintenance right";
        ExpectMenu(MenuOf(pView, hRoot), RootMenu(g), "root menu " + strRights);
        ExpectMenu(MenuOf(pView, hByHand),
                   {{1, "展开(&E)...", false},
                    kSeparator,
                    {2, "查找(&F)...", false},
                    kSeparator,
                    {3, "新建(&N)...", g},
                    {4, "删除(&D)", g},
                    {5, "修改(&M)", g},
                    kSeparator,
                    {6, "文档管理(&F)", g}},
                   "hand-made item " + strRights);
        // A part-bound item offers neither 3 nor 5. The remaining commands keep their numbers, so
        // 4 and 6 mean the same as in the menu of a hand-made item.
        ExpectMenu(MenuOf(pView, hPart),
                   {{1, "展开(&E)...", false},
                    kSeparator,
                    {2, "查找(&F)...", false},
                    kSeparator,
                    {4, "删除(&D)", g},
                    kSeparator,
                    {6, "文档管理(&F)", g}},
                   "part-bound item " + strRights);
    }
    const CMenuRecord& last = CAutomation::Menus().back();
    // TPM_RETURNCMD makes the menu call return the chosen command, with 0 for a dismissed menu;
    // this is why MenuOf answers 0.
    EXPECT_EQ(last.nFlags, TPM_RETURNCMD | TPM_RIGHTBUTTON);
}

TEST_F(TreeMenu, WithoutALoggedInUserTheMaintenanceEntriesAreGrayed)
{
    // The OS account is not registered: no current user, the tree shows its root only.
    CAutomation::AnswerNextMessageBox(IDOK);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    pView->m_bMaintainRight = 1; // even with the view's flag set
    ExpectMenu(MenuOf(pView, pView->m_rootItem.GetItem()), RootMenu(true), "no user");
}

// The menu is dismissed, so whatever changed in selection, page and search item came from the
// click itself and not from a command.
TEST_F(TreeMenu, ARightClickSelectsAndUpdatesThePageFirstAndBesideTheItemsDoesNothing)
{
    GrantBrowsing();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hB = FindPath(pView->m_tree, {kPrompt, "A", "B"});
    ASSERT_NE(hB, nullptr);

    CAutomation::ChooseNextMenuItem(0);
    const size_t nMenus = CAutomation::Menus().size();
    RightClickItem(pView->m_tree, hB);
    ASSERT_EQ(CAutomation::Menus().size(), nMenus + 1);
    EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), hB) << "the dismissed menu keeps the selection";
    EXPECT_EQ(pView->m_curItem.GetItem(), hB);
    // The last two fields are the parent path with its closing backslash and the item's own label:
    // B below A gives "A\" and "B".
    EXPECT_EQ(LastPageRecord(PageLog()), "工程资源|设计视图|A\\|B");
    EXPECT_EQ(pView->m_strCurPath, "A\\");
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hB);

    const size_t nLog = PageLog().size();
    // This answer is meant to stay unused: one answer still pending afterwards shows that no menu
    // was asked for.
    CAutomation::ChooseNextMenuItem(0);
    RightClickBelowItems(pView->m_tree);
    EXPECT_EQ(CAutomation::Menus().size(), nMenus + 1) << "no menu beside the items";
    EXPECT_EQ(CAutomation::PendingMenuAnswers(), 1);
    EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), hB);
    EXPECT_EQ(PageLog().size(), nLog);
}

TEST_F(TreeMenu, ExpandOpensTheWholeSubTreeAndRefreshReloads)
{
    GrantBrowsing();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    const HTREEITEM hB = FindPath(pView->m_tree, {kPrompt, "A", "B"});
    const HTREEITEM hC = FindPath(pView->m_tree, {kPrompt, "A", "B", "C"});
    ASSERT_TRUE(hA && hB && hC);
    // The state is masked again, so that other state bits cannot make a closed item look expanded.
    auto expanded = [&](HTREEITEM h)
    { return (pView->m_tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; };
    // The baseline: A has to be closed at first, or the checks after the expand command would
    // prove nothing.
    EXPECT_FALSE(expanded(hA));

    // On a leaf: nothing opens, the leaf is scrolled into view.
    CAutomation::ChooseNextMenuItem(1);
    RightClickItem(pView->m_tree, FindPath(pView->m_tree, {kPrompt, "Z"}));
    EXPECT_FALSE(expanded(hA));

    CAutomation::ChooseNextMenuItem(1);
    // One command on the root must open every level. C has no children, so A and B are the items
    // to check.
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    EXPECT_TRUE(expanded(hA));
    EXPECT_TRUE(expanded(hB));
    EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), pView->m_rootItem.GetItem());

    // Refresh rebuilds the tree from the database, rows added meanwhile included.
    m_pInst->AddItem(kView, "A\\B\\", "D");
    CAutomation::ChooseNextMenuItem(3);
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    // Looked up by path again, because the handles taken before the refresh belong to the old
    // tree.
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B", "D"}), nullptr);
    EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), pView->m_rootItem.GetItem());
}

TEST_F(TreeMenu, FindOpensTheSearchWindowOnTheViewsTree)
{
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    CommandBase(hView)->ExecuteCommand("SetTreeForSearch", nullptr);
    const size_t nDialogs = CAutomation::Dialogs().size();
    CAutomation::ChooseNextMenuItem(2);
    CAutomation::ScriptNextDialog(0, CDialogScript().Press(IDCANCEL));
    RightClickItem(pView->m_tree, FindPath(pView->m_tree, {kPrompt, "A"}));
    ASSERT_EQ(CAutomation::Dialogs().size(), nDialogs + 1);
    EXPECT_EQ(CAutomation::Dialogs().back().nTemplateID, CItemSearchDlg::IDD);
    EXPECT_TRUE(CAutomation::Dialogs().back().bScripted);
}

// The login "admin" counts in any letter case and needs no right of its own; only the view's
// maintenance flag still decides. PostgreSQL names the session role, so the login can be chosen.
TEST_F(TreeMenu, TheAdministratorInAnyLetterCaseNeedsOnlyTheViewsFlag)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    // SetUp filled the installation it started with; this one is new, so the view and its item are
    // added again below. Neither GrantBrowsing nor AddViewRight is called, which leaves the login
    // name as the only reason for access.
    ResetInstallation(CTestDb::Postgres);
    ASSERT_TRUE(m_pInst->UseDatabaseRole("AdMin"));
    m_pInst->AddUser("AdMin");
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddItem(kView, kView, "A");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr) << "the administrator loads the tree";
    for (const bool bFlag : {true, false})
    {
        pView->m_bMaintainRight = bFlag ? 1 : 0;
        const CMenuRecord menu = MenuOf(pView, hA);
        // Nine entries are the menu of a hand-made item, separators included.
        ASSERT_EQ(menu.entries.size(), 9u);
        // Indexes 4, 5, 6 and 8 are new, delete, modify and document management; 7 is the
        // separator between them.
        for (const size_t nPos : {4u, 5u, 6u, 8u})
            EXPECT_EQ(menu.entries[nPos].IsGrayed(), !bFlag) << "position " << nPos + 1 << " flag " << bFlag;
    }
}

// With QV_SCREENSHOT_DIR set (run under Xvfb for the real look), the rights dialog opened from
// the root menu is written to rights-dialog.png there.
TEST_F(TreeMenu, RightsDialogScreenshot)
{
    const char* pszDir = std::getenv("QV_SCREENSHOT_DIR");
    if (!pszDir)
        GTEST_SKIP() << "QV_SCREENSHOT_DIR is not set";
    GrantBrowsing();
    m_pInst->AddUser("zhangsan", "张三");
    m_pInst->AddUser("lisi", "李四");
    m_pInst->AddUser("wangwu", "王五");
    m_pInst->AddViewRight(kView, "zhangsan");
    m_pInst->AddViewRight(kView, "lisi", "维护", "20271231");
    m_pInst->AddViewRight(kView, "wangwu", "维护", "20260630");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const std::string strFile = std::string(pszDir) + "/rights-dialog.png";
    // Starts as false, so the test also fails when the dialog never opens and the script does not
    // run.
    bool bSaved = false;
    CAutomation::ChooseNextMenuItem(4); // 权限管理
    // The lambda holds references to locals, which is fine because the script runs during
    // RightClickItem below, while they still exist. IDCANCEL then closes the dialog after the
    // image is taken.
    CAutomation::ScriptNextDialog(
        0, CDialogScript().Call([&](CDialog* p) { bSaved = SaveDialogImage(p, strFile); }).Press(IDCANCEL));
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    EXPECT_TRUE(bSaved) << strFile;
}
