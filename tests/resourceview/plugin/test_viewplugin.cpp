// The plug-in shell: exports, command interface, window layout and the hosted page.
#include "viewfixture.h"

#include "platform/afxwin.h"
#include "search/qvpdmsearchfunction.h"

#include <algorithm>
#include <optional>

namespace
{
// Both corners are converted from screen to the parent's client coordinates, so results can be
// compared with the sizes given in WM_SIZE. With the parent's client area at screen (100, 50), a
// child whose window starts at screen (105, 81) comes back with left 5 and top 31.
CRect RectIn(HWND hChild, HWND hParent)
{
    CRect rc;
    GetWindowRect(hChild, &rc);
    POINT topLeft{rc.left, rc.top};
    POINT bottomRight{rc.right, rc.bottom};
    ScreenToClient(hParent, &topLeft);
    ScreenToClient(hParent, &bottomRight);
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Compares whole lines, so "delete" does not count a longer line that merely contains the word.
// The cast gives a signed count that matches the int literals in the expectations.
int CountLines(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// rfind with position 0 can match at index 0 alone, which makes it a prefix test that does not
// scan the rest of the line. An empty log gives false.
bool HasLineStartingWith(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}
} // namespace

class ViewPlugin : public CViewFixture
{
};

TEST_F(ViewPlugin, LaysOutTreePageAndBarForTheClientSize)
{
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    ASSERT_NE(pView, nullptr);
    ASSERT_NE(pView->m_hPageWnd, nullptr);

    // The expected numbers derive from this message: the page is 608 wide because 800 - 177 for
    // the tree - 15 = 608, and the tree ends at 595, 5 above the client's bottom edge.
    SendMessage(hView, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));

    const CRect rcTree = RectIn(pView->m_tree.GetSafeHwnd(), hView);
    const CRect rcPlace = RectIn(pView->m_staticPage.GetSafeHwnd(), hView);
    const CRect rcPage = RectIn(pView->m_hPageWnd, hView);
    const CRect rcBar = RectIn(GetDlgItem(hView, 11002), hView);
    EXPECT_EQ(rcTree.Width(), 177);
    EXPECT_EQ(rcTree.bottom, 595);
    EXPECT_EQ(rcPage.TopLeft(), rcPlace.TopLeft());
    EXPECT_EQ(rcPage.Width(), 608);
    EXPECT_EQ(rcPage.Height(), 590);
    EXPECT_EQ(rcBar.bottom, 600);
    EXPECT_EQ(rcPlace.bottom, 590);
}

TEST_F(ViewPlugin, RelayoutMessageReplacesThePageOnlyWhenThereIsOne)
{
    struct Case
    {
        CTestPageKind page;
        bool bRelaidOut;
    };
    // The same disturbance is applied with and without a page window, so the second case shows
    // that the tree's position is left alone when there is no page to place.
    for (const Case c : {Case{CTestPageKind::Full, true}, Case{CTestPageKind::NullWindow, false}})
    {
        UsePage(c.page);
        HWND hView = CreateView();
        ASSERT_NE(hView, nullptr);
        CResourceMainView* pView = View(hView);
        SendMessage(hView, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
        // Disturb the layout, then ask for it again.
        pView->m_tree.MoveWindow(5, 29, 177, 100);
        // With the NullWindow page there is no handle to move; the displaced tree alone then shows
        // whether a relayout took place.
        if (pView->m_hPageWnd)
            MoveWindow(pView->m_hPageWnd, 300, 300, 20, 20, TRUE);

        // The answer is 1 in both cases, so it does not tell whether anything moved. The
        // rectangles below do.
        EXPECT_EQ(SendMessage(hView, WM_USER + 1000, 0, 0), 1);

        const CRect rcTree = RectIn(pView->m_tree.GetSafeHwnd(), hView);
        CRect rcWindow;
        // The relayout is measured against the window's own rectangle, not against the 800 x 600
        // that the earlier WM_SIZE carried.
        GetWindowRect(hView, &rcWindow);
        if (c.bRelaidOut)
        {
            const CRect rcPlace = RectIn(pView->m_staticPage.GetSafeHwnd(), hView);
            const CRect rcPage = RectIn(pView->m_hPageWnd, hView);
            EXPECT_EQ(rcTree.bottom, rcWindow.Height() - 5);
            EXPECT_EQ(rcPage.TopLeft(), rcPlace.TopLeft());
            EXPECT_EQ(rcPage.Width(), rcWindow.Width() - 177 - 15);
        }
        else
        {
            // 129 is the top 29 plus the height 100 from the disturbing MoveWindow, so the tree is
            // still where the test put it.
            EXPECT_EQ(rcTree.bottom, 129) << "without a page the message changes nothing";
        }
        // The view goes before the next case swaps the library file: the page library is unloaded
        // with its last view, and the next view then loads the new file.
        DeleteView(hView);
    }
}

TEST_F(ViewPlugin, DeletingTheViewClosesThePageBeforeUnloadingIt)
{
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    // The page's handle is taken now because View() can no longer reach it once the view is
    // deleted.
    const HWND hPage = View(hView)->m_hPageWnd;
    ASSERT_TRUE(IsWindow(hPage));

    DeleteView(hView);

    const std::vector<std::string> log = PageLog();
    // Three lines are the minimum: "create", "delete" and "unload". The check also keeps the index
    // size() - 2 below valid. Command lines may stand between the first and the last two.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "create");
    // "delete" is written by the page's DeleteDLLWindow and "unload" by a static object's
    // destructor in the page library. This order shows that the window was closed while the
    // library's code was still loaded.
    EXPECT_EQ(log[log.size() - 2], "delete");
    EXPECT_EQ(log.back(), "unload");
    EXPECT_FALSE(IsWindow(hPage));
    EXPECT_FALSE(IsWindow(hView));
}

TEST_F(ViewPlugin, TwoViewsEachHostTheirOwnPage)
{
    HWND hFirst = CreateView();
    HWND hSecond = CreateView();
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hSecond, nullptr);
    const HWND hFirstPage = View(hFirst)->m_hPageWnd;
    const HWND hSecondPage = View(hSecond)->m_hPageWnd;
    EXPECT_NE(hFirstPage, hSecondPage);
    EXPECT_EQ(GetParent(hFirstPage), hFirst);
    EXPECT_EQ(GetParent(hSecondPage), hSecond);
    // CreateDLLWindow logs once per call, so two views give two "create" lines. "unload" comes
    // from a static object and appears once per loaded library, however many views shared it.
    EXPECT_EQ(CountLines(PageLog(), "create"), 2);

    DeleteView(hFirst);
    EXPECT_FALSE(IsWindow(hFirstPage));
    EXPECT_TRUE(IsWindow(hSecondPage)) << "the second view's page outlives the first view";
    EXPECT_EQ(CountLines(PageLog(), "unload"), 0) << "still loaded for the second view";
    DeleteView(hSecond);
    EXPECT_EQ(CountLines(PageLog(), "unload"), 1);
}

TEST_F(ViewPlugin, MissingPageLibraryRefusesTheView)
{
    // Removes the page that SetUp installed and puts nothing in its place, so the view finds no
    // library to load.
    UsePage(CTestPageKind::Missing);

    EXPECT_EQ(CreateView(), nullptr);

    const auto& boxes = CAutomation::MessageBoxes();
    // An assertion, not an expectation, because boxes[0] is read next. Exactly one box also means
    // that the failure is not reported twice.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "不能正常加载产品数据对象属性页...");
    EXPECT_EQ(boxes[0].strCaption, "操作提示");
    EXPECT_EQ(boxes[0].Icon(), MB_ICONWARNING);
}

TEST_F(ViewPlugin, PageWithoutAnEntryPointLeavesThatPartOut)
{
    // A view row and the browsing rights let the tree load. Without them the root item and the
    // SetPageData line expected below would have no data behind them.
    m_pInst->AddView("设计视图", "设计");
    GrantBrowsing();
    struct Case
    {
        CTestPageKind page;
        bool bPageWindow;
        bool bPageCommands;
        bool bPageDeleted;
    };
    // NoCreate has no window to command or delete. NoGetCommandBase has a window that is closed
    // properly but receives no commands. NoDelete receives commands but logs no "delete".
    // NullWindow exports everything, yet returns null from CreateDLLWindow and so ends like
    // NoCreate.
    const Case cases[] = {
        {CTestPageKind::NoCreate, false, false, false},
        {CTestPageKind::NoGetCommandBase, true, false, true},
        {CTestPageKind::NoDelete, true, true, false},
        {CTestPageKind::NullWindow, false, false, false},
    };
    for (const Case& c : cases)
    {
        UsePage(c.page);
        // The counts below are per case. Without this, the "unload" line of the first case would
        // still be in the log and the second case would count 2.
        ClearPageLog();
        HWND hView = CreateView();
        ASSERT_NE(hView, nullptr);
        CResourceMainView* pView = View(hView);
        EXPECT_EQ(pView->m_hPageWnd != nullptr, c.bPageWindow);
        EXPECT_FALSE(pView->m_rootItem.IsNull()) << "the tree loads all the same";
        EXPECT_EQ(HasLineStartingWith(PageLog(), "command SetPageData"), c.bPageCommands);
        DeleteView(hView);
        const std::vector<std::string> log = PageLog();
        EXPECT_EQ(CountLines(log, "delete"), c.bPageDeleted ? 1 : 0);
        // The library is released in each case, even where it never produced a window or could not
        // be asked to delete it.
        EXPECT_EQ(CountLines(log, "unload"), 1);
    }
}

TEST_F(ViewPlugin, CommandInterfaceAnswersZeroAndMatchesNamesAsDocumented)
{
    m_pInst->AddView("设计视图", "设计");
    m_pInst->AddItem("设计视图", "设计视图", "A");
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CCommandBase* pCommands = CommandBase(hView);
    CResourceMainView* pView = View(hView);
    ASSERT_NE(pCommands, nullptr);
    // The command interface is a separate base of the view object, so its address differs from
    // that of the CWnd base. Code that goes from one to the other needs a typed cast, as View()
    // does; a reinterpretation of the raw pointer would be off.
    EXPECT_NE(static_cast<void*>(pCommands), static_cast<void*>(CWnd::FromHandlePermanent(hView)));
    EXPECT_EQ(pCommands->GetHwnd(), hView);

    struct Case
    {
        const char* pszName;
        bool bLocates;
        bool bSetsSearchTree;
    };
    // "Locate" is accepted in any mixture of case, while "SetTreeForSearch" must match exactly:
    // "settreeforsearch" has no effect. A null, empty or unknown name is tolerated and changes
    // neither the selection nor the search tree.
    const Case cases[] = {
        {"Locate", true, false},
        {"LOCATE", true, false},
        {"lOcAtE", true, false},
        {"SetTreeForSearch", false, true},
        {"settreeforsearch", false, false},
        {"SETTREEFORSEARCH", false, false},
        {nullptr, false, false},
        {"", false, false},
        {"Unknown", false, false},
    };
    for (const Case& c : cases)
    {
        // Both effects are undone before each name. m_pTreeEx is static and the selection stays in
        // the tree, so a case that does nothing would otherwise appear to have done what an
        // earlier one did.
        CQVPDMSearchFunction::m_pTreeEx = nullptr;
        pView->m_tree.SelectItem(pView->m_rootItem);
        const HTREEITEM hA = FindChild(pView->m_tree, pView->m_rootItem, "A");
        ASSERT_NE(hA, nullptr);

        // Known and unknown names alike answer 0, so the caller cannot tell from the result
        // whether the command was carried out. The two checks after it look at the effects
        // instead.
        EXPECT_EQ(pCommands->ExecuteCommand(c.pszName, "x@^A\\"), 0) << (c.pszName ? c.pszName : "(null)");

        EXPECT_EQ(pView->m_tree.GetSelectedItem() == hA, c.bLocates) << (c.pszName ? c.pszName : "(null)");
        EXPECT_EQ(CQVPDMSearchFunction::m_pTreeEx == &pView->m_tree, c.bSetsSearchTree)
            << (c.pszName ? c.pszName : "(null)");
    }
    // A null argument must be survived as well, and it gets the same answer.
    EXPECT_EQ(pCommands->ExecuteCommand("Locate", nullptr), 0);
}

TEST_F(ViewPlugin, ADeletedViewTakesItsTreeBackFromTheSearch)
{
    HWND hFirst = CreateView();
    HWND hSecond = CreateView();
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hSecond, nullptr);
    CommandBase(hFirst)->ExecuteCommand("SetTreeForSearch", nullptr);
    DeleteView(hSecond); // not the tree the search holds
    // Deleting a view clears the search's pointer when that pointer is the view's own tree. An
    // unconditional clear would have taken the first view's tree away here.
    EXPECT_EQ(CQVPDMSearchFunction::m_pTreeEx, &View(hFirst)->m_tree);
    DeleteView(hFirst);
    // The pointer is static and outlives the view; left set, it would point into a destroyed
    // object.
    EXPECT_EQ(CQVPDMSearchFunction::m_pTreeEx, nullptr);
}

TEST_F(ViewPlugin, HandlesFromOutsideAreLookedUpNeverTrusted)
{
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    const HWND hPage = View(hView)->m_hPageWnd;
    // Was a valid view handle until the deletion, so it covers a caller that keeps a handle too
    // long.
    HWND hStale = CreateView();
    DeleteView(hStale);

    // The list mixes null, a deleted view, two live windows that are not views (the page and the
    // host) and an arbitrary number that this test never received from the module.
    const HWND unknown[] = {nullptr, hStale, hPage, Host(), reinterpret_cast<HWND>(0x1234)};
    for (HWND h : unknown)
    {
        EXPECT_EQ(CommandBase(h), nullptr);
        SetViewSite(h, 42);
        DeleteView(h);
    }
    EXPECT_TRUE(IsWindow(hPage)) << "a foreign handle is not deleted";
    EXPECT_TRUE(IsWindow(hView));
    // Still the initial 0: none of the SetViewSite calls with a foreign handle reached this view
    // by mistake.
    EXPECT_EQ(View(hView)->m_nViewSite, 0);
    SetViewSite(hView, 42);
    EXPECT_EQ(View(hView)->m_nViewSite, 42);
}

TEST_F(ViewPlugin, TemplateControlsHaveTheirPlaces)
{
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    struct Case
    {
        int nID;
        // A right edge of 0 means that it is not checked. The bottom edges are not compared at
        // all, so their 0 carries no expectation.
        CRect rc; // pixels of the dialog units, base units 6 x 13
        bool bVisible;
    };
    // The splitter puts the combo box and the tree against the bar and the placeholder behind it.
    const Case cases[] = {
        {1000, CRect(5, 5, 182, 0), true},
        {11000, CRect(5, 31, 182, 0), true},
        {11002, CRect(182, 0, 188, 0), true},
        {11001, CRect(188, 0, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        HWND hControl = GetDlgItem(hView, c.nID);
        ASSERT_NE(hControl, nullptr) << c.nID;
        const CRect rc = RectIn(hControl, hView);
        EXPECT_EQ(rc.left, c.rc.left) << c.nID;
        EXPECT_EQ(rc.top, c.rc.top) << c.nID;
        if (c.rc.right)
        {
            EXPECT_EQ(rc.right, c.rc.right) << c.nID;
        }
        EXPECT_EQ(CWnd::FromHandlePermanent(hControl)->IsWindowVisible() != FALSE, c.bVisible) << c.nID;
    }
}

// The value the real object page shows beside a caption in its attribute list; null if absent.
static std::optional<CString> PageAttribute(HWND hPage, const char* pszCaption)
{
    // Null covers both a missing control and one of another class, since dynamic_cast passes a
    // null pointer through.
    auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hPage, 1102)));
    if (!pList)
        return std::nullopt;
    // Column 0 holds the caption and column 1 the value; the first matching row wins. A caption
    // with an empty value still returns a string, which keeps it apart from an absent attribute.
    for (int i = 0; i < pList->GetItemCount(); ++i)
        if (pList->GetItemText(i, 0) == pszCaption)
            return pList->GetItemText(i, 1);
    return std::nullopt;
}

TEST_F(ViewPlugin, HostsTheRealObjectPageWithItsOwnTemplate)
{
    // The page is part of this build; its absence is a failure, not a reason to skip.
    ASSERT_TRUE(RealPageBuilt()) << "the object page is not built in $QV_STAGE/Pdm";
    UsePage(CTestPageKind::Real);
    m_pInst->AddView("设计视图", "设计");
    m_pInst->AddItem("设计视图", "设计视图", "A");
    // An item below the top level names its parent by path, here "A\", while the top-level item A
    // carries the view's name in that place. The page is expected to show both forms below.
    m_pInst->AddItem("设计视图", "A\\", "B");
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    ASSERT_NE(pView->m_hPageWnd, nullptr);
    EXPECT_EQ(GetParent(pView->m_hPageWnd), hView);
    // Both modules have a template 11000; each window was built from its own.
    EXPECT_NE(GetDlgItem(hView, 11002), nullptr);
    // Control 11002, the splitter bar, belongs to the view's template. Finding it in the page
    // would mean that the page was built from the view's resources.
    EXPECT_EQ(GetDlgItem(pView->m_hPageWnd, 11002), nullptr);
    const HTREEITEM hB = FindPath(pView->m_tree, {"设计", "A", "B"});
    ASSERT_NE(hB, nullptr);
    pView->m_tree.SelectItem(hB);
    EXPECT_EQ(pView->m_strCurPath, "A\\");
    const HWND hPage = pView->m_hPageWnd;
    // What the page shows is the row that the record named.
    EXPECT_EQ(PageAttribute(hPage, "视图名称"), CString("设计视图"));
    EXPECT_EQ(PageAttribute(hPage, "路径名称"), CString("A\\"));
    EXPECT_EQ(PageAttribute(hPage, "代号"), CString("B"));
    pView->m_tree.SelectItem(FindPath(pView->m_tree, {"设计", "A"}));
    EXPECT_EQ(PageAttribute(hPage, "路径名称"), CString("设计视图"));
    EXPECT_EQ(PageAttribute(hPage, "代号"), CString("A"));
    pView->m_tree.SelectItem(pView->m_rootItem);
    EXPECT_EQ(PageAttribute(hPage, "对象类型"), CString("工程资源"));
    // The comparison with nullopt holds only when the caption is missing; a leftover or empty
    // value from the item selected before would fail it.
    EXPECT_EQ(PageAttribute(hPage, "代号"), std::nullopt) << "the root item names no row";
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    DeleteView(hView);
    EXPECT_FALSE(IsWindow(hPage));
}

// Labels that GBK cannot hold (an emoji, a letter outside GBK) keep their own items, children
// and rows: each is shown as itself and the page finds the row it names.
TEST_F(ViewPlugin, LabelsOutsideGbkKeepTheirOwnItemsAndRows)
{
    ASSERT_TRUE(RealPageBuilt()) << "the object page is not built in $QV_STAGE/Pdm";
    UsePage(CTestPageKind::Real);
    // Spelled as UTF-8 bytes. F0 9F 98 80 is U+1F600, which lies beyond the 16-bit range and needs
    // two UTF-16 units, so it also tests the surrogate pair in the label check below.
    const CString strEmoji = CString::FromUtf8("\xF0\x9F\x98\x80");
    const CString strMacron = CString::FromUtf8("\xC4\x80"); // U+0100
    m_pInst->AddView("设计视图", "设计");
    m_pInst->AddItem("设计视图", "设计视图", strEmoji);
    m_pInst->AddItem("设计视图", "设计视图", strMacron);
    m_pInst->AddItem("设计视图", strEmoji + "\\", "E1");
    m_pInst->AddItem("设计视图", strMacron + "\\", "M1");
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    const std::string emoji = strEmoji.ToStdString(), macron = strMacron.ToStdString();
    std::vector<std::string> expected = {"设计", "设计/" + emoji, "设计/" + emoji + "/E1", "设计/" + macron,
                                         "设计/" + macron + "/M1"};
    std::vector<std::string> paths = TreePaths(pView->m_tree);
    // Sibling order is not under test, so both lists are sorted and compared as sets of full
    // paths. A merged pair of items or a child under the wrong parent would still change a path or
    // the count.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    const HTREEITEM hEmoji = FindPath(pView->m_tree, {"设计", emoji.c_str()});
    ASSERT_NE(hEmoji, nullptr);
    EXPECT_EQ(pView->m_tree.GetItemText(hEmoji).ToUtf16(), u"\U0001F600");

    const HWND hPage = pView->m_hPageWnd;
    for (const CString& strLabel : {strEmoji, strMacron})
    {
        const HTREEITEM hItem = FindPath(pView->m_tree, {"设计", strLabel.GetString()});
        ASSERT_NE(hItem, nullptr);
        pView->m_tree.SelectItem(hItem);
        EXPECT_EQ(PageAttribute(hPage, "代号"), strLabel);
        EXPECT_TRUE(PageAttribute(hPage, "项目编号").has_value()) << "the page found the row";
        const HTREEITEM hChild = pView->m_tree.GetChildItem(hItem);
        ASSERT_NE(hChild, nullptr);
        pView->m_tree.SelectItem(hChild);
        EXPECT_EQ(PageAttribute(hPage, "路径名称"), strLabel + "\\");
        EXPECT_TRUE(PageAttribute(hPage, "项目编号").has_value()) << "the page found the child's row";
    }
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    DeleteView(hView);
}

// Labels that another program stored as bytes that are no UTF-8 at all: each is shown with the
// replacement character, keeps its own item and child, and its row is found with its own bytes.
TEST_F(ViewPlugin, BrokenStoredLabelsStayDistinctAndFindTheirRows)
{
    ASSERT_TRUE(RealPageBuilt()) << "the object page is not built in $QV_STAGE/Pdm";
    UsePage(CTestPageKind::Real);
    m_pInst->AddView("设计视图", "设计");
    const char* const hex[] = {"C3", "FF", "EDA080"}; // cut short, never valid, a surrogate
    for (int i = 0; i < 3; ++i)
    {
        // The rows are first stored under plain codes B0 to B2, which gives the updates below a
        // readable key to find them by.
        const CString strCode = CString::Formatted("B%d", i);
        m_pInst->AddItem("设计视图", "设计视图", strCode);
        m_pInst->AddItem("设计视图", strCode + "\\", CString::Formatted("child%d", i));
        // SQLite's CAST of a blob to TEXT keeps the bytes without checking them, which is how
        // invalid UTF-8 gets into the column.
        const CString strBytes = CString::Formatted("CAST(X'%s' AS TEXT)", hex[i]);
        m_pInst->Execute(CSqlStatement("UPDATE QvresAll_View SET Code = " + strBytes + " WHERE Code = ?", {strCode}));
        // The child's path must change along with its parent's code, or the two no longer match.
        // For i = 0 the code becomes the byte C3 and the child's path C3 followed by one
        // backslash; the doubled backslash is C++ escaping.
        m_pInst->Execute(CSqlStatement("UPDATE QvresAll_View SET PathName = " + strBytes + " || '\\' WHERE PathName = ?",
                                       {strCode + "\\"}));
    }
    GrantBrowsing();
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    const HWND hPage = pView->m_hPageWnd;
    std::vector<CString> labels;
    for (HTREEITEM hItem = pView->m_tree.GetChildItem(pView->m_rootItem); hItem;
         hItem = pView->m_tree.GetNextSiblingItem(hItem))
    {
        const CString strLabel = pView->m_tree.GetItemText(hItem);
        EXPECT_NE(strLabel.ToUtf16().find(u'\uFFFD'), std::u16string::npos);
        // Counted before the label is added, so it is not compared with itself. The labels must
        // differ although each contains the replacement character.
        EXPECT_EQ(std::count(labels.begin(), labels.end(), strLabel), 0) << "two items with one label";
        labels.push_back(strLabel);
        const HTREEITEM hChild = pView->m_tree.GetChildItem(hItem);
        ASSERT_NE(hChild, nullptr);
        EXPECT_EQ(pView->m_tree.GetNextSiblingItem(hChild), nullptr) << "one child each";
        pView->m_tree.SelectItem(hItem);
        EXPECT_TRUE(PageAttribute(hPage, "项目编号").has_value()) << "the page found the row";
        pView->m_tree.SelectItem(hChild);
        EXPECT_TRUE(PageAttribute(hPage, "项目编号").has_value()) << "the page found the child's row";
    }
    // Without this count the loop's checks would pass on an empty tree; it also shows that none of
    // the three items was dropped or merged.
    EXPECT_EQ(labels.size(), 3u);
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    DeleteView(hView);
}

TEST_F(ViewPlugin, DraggingTheBarResizesTheTreeAndMovesThePage)
{
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    ASSERT_NE(pView->m_hPageWnd, nullptr);
    CRect rcWindow;
    GetWindowRect(hView, &rcWindow);

    // Drives the splitter directly, with no mouse messages; 300 is the bar's new left edge in the
    // view's client coordinates.
    pView->m_splitter.MoveBarTo(300);

    const CRect rcBar = RectIn(GetDlgItem(hView, 11002), hView);
    const CRect rcTree = RectIn(pView->m_tree.GetSafeHwnd(), hView);
    const CRect rcCombo = RectIn(pView->m_comboView.GetSafeHwnd(), hView);
    const CRect rcPlace = RectIn(pView->m_staticPage.GetSafeHwnd(), hView);
    const CRect rcPage = RectIn(pView->m_hPageWnd, hView);
    EXPECT_EQ(rcBar.left, 300);
    EXPECT_EQ(rcTree.right, 300);
    EXPECT_EQ(rcCombo.right, 300);
    EXPECT_EQ(rcPlace.left, rcBar.right);
    EXPECT_EQ(rcPage.TopLeft(), rcPlace.TopLeft()) << "the page follows its placeholder";
    // Same formula as after a resize. If the tree still starts at 5 it is now 295 wide, so a
    // window 800 wide would leave 800 - 295 - 15 = 490 for the page.
    EXPECT_EQ(rcPage.Width(), rcWindow.Width() - rcTree.Width() - 15);
}
