// The search module's record of the tree and the item the user stands on.
#include "search/qvpdmsearchdlg.h"
#include "search/qvpdmsearchfunction.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// Tests the search over the tree, which works on static state of CQVPDMSearchFunction: the tree
// pointer and a copy of the current item. The fixture builds a small tree and sets the pointer;
// each test sets the current item or the selection it needs. A script for the dialog is queued
// before ShowSearchMain, which then runs it. Afterwards the tests compare the listed paths, the
// selected item, the result and the message boxes.
TEST(SearchFunction, RecordsTheLatestItemAsACopy)
{
    CTreeCtrlEx tree;
    // The counter is static and may have been advanced by earlier tests, so the check below uses
    // the difference.
    const int nBefore = CQVPDMSearchFunction::GetCurTreeItemUpdates();
    // Invented handles that belong to no item; the test just compares them.
    const auto hFirst = reinterpret_cast<HTREEITEM>(0x10);
    const auto hSecond = reinterpret_cast<HTREEITEM>(0x20);
    CTreeCursor cursor(hFirst, &tree);
    CQVPDMSearchFunction::SetCurTreeItem(cursor);
    // Changes handle and tree alike, so a module that kept a reference would now show 0x20 and a
    // null tree.
    cursor = CTreeCursor(hSecond, nullptr); // the module keeps its own copy
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hFirst);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetTree(), &tree);
    CQVPDMSearchFunction::SetCurTreeItem(cursor);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hSecond);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItemUpdates(), nBefore + 2);
}

namespace
{
// Builds one top item 视图 with the children A and C. A holds B1 and 机床B, and C holds B2, so a
// search for "B" has three matches on two branches.
class SearchWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        CAutomation::Reset();
        m_pHost = std::make_unique<QWidget>();
        m_pHost->resize(300, 400);
        ASSERT_TRUE(m_tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 400),
                                  CWnd::FromHandlePermanent(AfxWrapWidget(m_pHost.get())), 11000));
        m_root = CTreeCursor(nullptr, &m_tree).AddTail("视图", 0);
        m_a = m_root.AddTail("A", 2);
        m_b1 = m_a.AddTail("B1", 4);
        m_xb = m_a.AddTail("机床B", 4);
        m_c = m_root.AddTail("C", 2);
        m_b2 = m_c.AddTail("B2", 4);
        CQVPDMSearchFunction::m_pTreeEx = &m_tree;
    }
    void TearDown() override
    {
        // The static members outlive the fixture, so they are cleared before the tree they refer
        // to is destroyed.
        CQVPDMSearchFunction::m_pTreeEx = nullptr;
        CQVPDMSearchFunction::SetCurTreeItem(CTreeCursor());
        m_tree.DestroyWindow();
    }

    // Searches for the text, records what was listed and chooses row nRow (-1: none).
    void Script(const char* pszText, int nRow, std::vector<std::string>& listed)
    {
        // This queues the script without running it. The step inside fills listed by reference
        // during ShowSearchMain, so the vector must live until that call returns.
        CAutomation::ScriptNextDialog(CQVPDMSearchDlg::IDD,
                                      CDialogScript()
                                          .SetText(CQVPDMSearchDlg::IDC_SEARCH_TEXT, pszText)
                                          .Press(CQVPDMSearchDlg::IDC_SEARCH_FIND)
                                          .Call(
                                              [&listed, nRow](CDialog* pDialog)
                                              {
                                                  auto* pDlg = static_cast<CQVPDMSearchDlg*>(pDialog);
                                                  CListCtrl& list = pDlg->m_listResults;
                                                  // Column 1 holds the path of the match. The rows are
                                                  // read before one is chosen, as OK may close the
                                                  // dialog.
                                                  for (int i = 0; i < list.GetItemCount(); ++i)
                                                      listed.push_back(list.GetItemText(i, 1).ToStdString());
                                                  // With nRow at -1 no row is selected. OK then shows
                                                  // a message and leaves the dialog open, and the
                                                  // cancel after it ends the run.
                                                  if (nRow >= 0)
                                                      list.SetItemState(nRow, LVIS_SELECTED, LVIS_SELECTED);
                                              })
                                          .Press(IDOK)
                                          .Press(IDCANCEL));
    }

    std::unique_ptr<QWidget> m_pHost;
    CTreeCtrlEx m_tree;
    CTreeCursor m_root, m_a, m_b1, m_xb, m_c, m_b2;
};
} // namespace

TEST_F(SearchWindow, ListsMatchesBelowTheCurrentItemAndSelectsTheChosenOne)
{
    struct Case
    {
        const char* name;
        CTreeCursor* pCurrent;
        const char* pszText;
        int nRow;
        std::vector<std::string> listed;
        CTreeCursor* pSelected; // null: the selection stays
    };
    const Case cases[] = {
        // Listed by the path Locate takes: from below the top item, each label closed.
        {"whole view", &m_root, "B", 1, {"A\\B1\\", "A\\机床B\\", "C\\B2\\"}, &m_xb},
        {"below the current item", &m_c, "B", 0, {"C\\B2\\"}, &m_b2},
        {"deeper than the current item", &m_a, "B", 1, {"A\\B1\\", "A\\机床B\\"}, &m_xb},
        {"the current item itself", &m_c, "C", 0, {"C\\"}, &m_c},
        {"the top item", &m_root, "视", 0, {"视图\\"}, &m_root},
        {"Chinese text", &m_root, "机床", 0, {"A\\机床B\\"}, &m_xb},
        {"nothing chosen", &m_root, "B", -1, {"A\\B1\\", "A\\机床B\\", "C\\B2\\"}, nullptr},
        {"no match", &m_root, "Z", -1, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        m_tree.SelectItem(m_a);
        CQVPDMSearchFunction::SetCurTreeItem(*c.pCurrent);
        CAutomation::Reset();
        std::vector<std::string> listed;
        Script(c.pszText, c.nRow, listed);

        const int nResult = CQVPDMSearchFunction::ShowTreeSearch();

        EXPECT_EQ(listed, c.listed) << c.name;
        EXPECT_EQ(nResult, c.pSelected ? IDOK : IDCANCEL) << c.name;
        EXPECT_EQ(m_tree.GetSelectedItem().GetItem(), c.pSelected ? c.pSelected->GetItem() : m_a.GetItem())
            << c.name;
        EXPECT_EQ(CAutomation::MessageBoxes().size(), c.pSelected ? 0u : 1u) << c.name << ": asked to choose";
    }
}

TEST_F(SearchWindow, WithoutATreeNothingOpens)
{
    CQVPDMSearchFunction::m_pTreeEx = nullptr;
    EXPECT_EQ(CQVPDMSearchFunction::ShowTreeSearch(), 0);
    EXPECT_TRUE(CAutomation::Dialogs().empty());
}

TEST_F(SearchWindow, ADeletedCurrentItemMeansTheWholeTree)
{
    const CTreeCursor gone = m_c.AddTail("B9", 4);
    CQVPDMSearchFunction::SetCurTreeItem(gone);
    m_tree.DeleteItem(gone);
    std::vector<std::string> listed;
    Script("B", 0, listed);
    EXPECT_EQ(CQVPDMSearchFunction::ShowTreeSearch(), IDOK);
    EXPECT_EQ(listed, (std::vector<std::string>{"A\\B1\\", "A\\机床B\\", "C\\B2\\"}));
}

// Next and previous run through the whole tree in its order from the current item, wrap at either
// end, and select what they find.
TEST_F(SearchWindow, NextAndPreviousStepThroughTheMatchesAndWrap)
{
    struct Case
    {
        const char* name;
        CTreeCursor* pCurrent;
        const char* pszText;
        std::vector<UINT> presses;
        std::vector<CTreeCursor*> selected; // after each press
        size_t nMessages;
    };
    const UINT kNext = CQVPDMSearchDlg::IDC_SEARCH_NEXT;
    const UINT kPrev = CQVPDMSearchDlg::IDC_SEARCH_PREV;
    const Case cases[] = {
        {"forward, wrapping", &m_a, "b", {kNext, kNext, kNext, kNext}, {&m_b1, &m_xb, &m_b2, &m_b1}, 0},
        {"backward, wrapping", &m_a, "B", {kPrev, kPrev, kNext}, {&m_b2, &m_xb, &m_b2}, 0},
        {"the current item is the only match", &m_b2, "b2", {kNext, kPrev}, {&m_b2, &m_b2}, 0},
        {"Chinese text from the root", &m_root, "机床", {kNext}, {&m_xb}, 0},
        {"no match", &m_c, "Z", {kNext, kPrev}, {&m_c, &m_c}, 2},
    };
    for (const Case& c : cases)
    {
        m_tree.SelectItem(*c.pCurrent);
        CQVPDMSearchFunction::SetCurTreeItem(*c.pCurrent);
        CAutomation::Reset();
        std::vector<HTREEITEM> selected;
        CDialogScript script;
        script.SetText(CQVPDMSearchDlg::IDC_SEARCH_TEXT, c.pszText);
        for (const UINT nID : c.presses)
            script.Press(nID).Call([this, &selected](CDialog*)
                                   { selected.push_back(m_tree.GetSelectedItem().GetItem()); });
        script.Press(IDCANCEL);
        CAutomation::ScriptNextDialog(CQVPDMSearchDlg::IDD, script);

        EXPECT_EQ(CQVPDMSearchFunction::ShowTreeSearch(), IDCANCEL) << c.name;

        std::vector<HTREEITEM> expected;
        for (const CTreeCursor* pItem : c.selected)
            expected.push_back(pItem->GetItem());
        EXPECT_EQ(selected, expected) << c.name;
        ASSERT_EQ(CAutomation::MessageBoxes().size(), c.nMessages) << c.name;
        for (const auto& box : CAutomation::MessageBoxes())
            EXPECT_EQ(box.strCaption, CString("操作提示")) << c.name;
    }
}

TEST_F(SearchWindow, WithoutACurrentItemNextStartsAtTheSelection)
{
    CQVPDMSearchFunction::SetCurTreeItem(CTreeCursor());
    m_tree.SelectItem(m_xb);
    std::vector<HTREEITEM> selected;
    CAutomation::ScriptNextDialog(
        CQVPDMSearchDlg::IDD,
        CDialogScript()
            .SetText(CQVPDMSearchDlg::IDC_SEARCH_TEXT, "B")
            .Press(CQVPDMSearchDlg::IDC_SEARCH_NEXT)
            .Call([this, &selected](CDialog*) { selected.push_back(m_tree.GetSelectedItem().GetItem()); })
            .Press(IDCANCEL));
    CQVPDMSearchFunction::ShowTreeSearch();
    EXPECT_EQ(selected, std::vector<HTREEITEM>{m_b2.GetItem()});
}
