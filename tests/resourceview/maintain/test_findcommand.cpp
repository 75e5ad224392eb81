// Find from the tree menu: next and previous select the match in the view's tree, and the view
// follows it to the object page as after a click.
#include "viewfixture.h"

#include "platform/automation.h"
#include "search/itemsearchdlg.h"
#include "search/qvpdmsearchdlg.h"

#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "设计视图";
constexpr const char* kPrompt = "设计";

std::string LastPageRecord(const std::vector<std::string>& log)
{
    // Searched from the newest entry back. The rfind at position 0 is a prefix test, and the
    // prefix is 20 characters long, so substr(20) leaves just the record.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("command SetPageData ", 0) == 0)
            return it->substr(20);
    // An empty string equals none of the expected records, so a page that was never set fails the
    // comparison.
    return {};
}
} // namespace

class FindCommand : public CViewFixture
{
};

TEST_F(FindCommand, NextAndPreviousSelectTheMatchAndThePageFollows)
{
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddItem(kView, kView, "A");
    m_pInst->AddItem(kView, "A\\", "B");
    m_pInst->AddItem(kView, kView, "X");
    m_pInst->AddItem(kView, "X\\", "b");
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    CommandBase(hView)->ExecuteCommand("SetTreeForSearch", nullptr); // as the host does
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr);

    CAutomation::Reset();
    std::vector<std::string> pages;
    std::vector<std::string> paths;
    const auto record = [&](CDialog*)
    {
        pages.push_back(LastPageRecord(PageLog()));
        paths.push_back(pView->m_strCurPath.ToStdString());
    };
    CAutomation::ChooseNextMenuItem(2);
    // 查找 opens the search window; its tree search steps through the tree.
    CAutomation::ScriptNextDialog(CItemSearchDlg::IDD,
                                  CDialogScript().Press(CItemSearchDlg::IDC_ITEMSEARCH_TREE).Press(IDCANCEL));
    CAutomation::ScriptNextDialog(CQVPDMSearchDlg::IDD, CDialogScript()
                                                            .SetText(CQVPDMSearchDlg::IDC_SEARCH_TEXT, "B")
                                                            .Press(CQVPDMSearchDlg::IDC_SEARCH_NEXT)
                                                            .Call(record)
                                                            .Press(CQVPDMSearchDlg::IDC_SEARCH_NEXT)
                                                            .Call(record)
                                                            .Press(CQVPDMSearchDlg::IDC_SEARCH_PREV)
                                                            .Call(record)
                                                            .Press(IDCANCEL));
    RightClickItem(pView->m_tree, hA);

    const std::vector<std::string> expectedPages{CString("工程资源|设计视图|A\\|B").ToStdString(),
                                                 CString("工程资源|设计视图|X\\|b").ToStdString(),
                                                 CString("工程资源|设计视图|A\\|B").ToStdString()};
    EXPECT_EQ(pages, expectedPages);
    EXPECT_EQ(paths, (std::vector<std::string>{"A\\", "X\\", "A\\"}));
    EXPECT_EQ(pView->m_curItem.GetItem(), FindPath(pView->m_tree, {kPrompt, "A", "B"}));
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
}
