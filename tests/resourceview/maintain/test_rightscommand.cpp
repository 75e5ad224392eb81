// Rights management from the root menu: the rights dialog of the current view, and a grant it
// makes is in the database while the tree stays as it was.
#include "viewfixture.h"

#include "platform/automation.h"
#include "resource/qvresourcemanagedlg.h"

#include <string>
#include <vector>

namespace
{
// The view's name doubles as the path of its top items, while the tree's root node shows the
// prompt: "A" is stored under kView but found as {kPrompt, "A"}.
constexpr const char* kView = "设计视图";
constexpr const char* kPrompt = "设计";
using Dlg = CQVResourceManageDlg;
} // namespace

class RightsCommand : public CViewFixture
{
};

TEST_F(RightsCommand, TheRootMenuOpensTheRightsOfTheCurrentViewAndLeavesTheTree)
{
    const CString strLogin = m_pInst->CurrentLogin();
    GrantBrowsing();
    m_pInst->AddUser("li", "李四");
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddView("工艺视图", "工艺");
    m_pInst->AddViewRight(kView, strLogin);
    m_pInst->AddItem(kView, kView, "A");
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    ASSERT_EQ(pView->m_strViewName, CString(kView));
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr);

    // Clears the records, so that the counts of one menu and one dialog below belong to the right
    // click alone.
    CAutomation::Reset();
    CString strShownView;
    // The menu choice and the dialog script are queued before the click, because menu and dialog
    // both run inside RightClickItem.
    CAutomation::ChooseNextMenuItem(4);
    CAutomation::ScriptNextDialog(Dlg::IDD,
                                  CDialogScript()
                                      .Call(
                                          [&strShownView](CDialog* p)
                                          {
                                              auto* pDlg = static_cast<Dlg*>(p);
                                              p->GetDlgItemText(Dlg::IDC_RIGHT_VIEW, strShownView);
                                              // Find returning 0 means the entry's text begins
                                              // with "li". The loop does not stop at a match, so
                                              // among several such entries the last one would be
                                              // chosen.
                                              for (int i = 0; i < pDlg->m_comboUser.GetCount(); ++i)
                                                  if (pDlg->m_comboUser.GetLBText(i).Find("li") == 0)
                                                      pDlg->m_comboUser.ChooseEntry(i);
                                          })
                                      .SetText(Dlg::IDC_RIGHT_DATE, "20301231")
                                      .Press(Dlg::IDC_RIGHT_GRANT)
                                      .Press(IDCANCEL));
    RightClickItem(pView->m_tree, pView->m_tree.GetRootItem());

    ASSERT_EQ(CAutomation::Menus().size(), 1u);
    // Separators count as entries: 1, line, 2, line, 3, line, 4 puts command 4 at index 6.
    EXPECT_FALSE(CAutomation::Menus()[0].entries[6].IsGrayed()) << "both rights: rights management enabled";
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    EXPECT_EQ(CAutomation::Dialogs()[0].nTemplateID, static_cast<UINT>(Dlg::IDD));
    EXPECT_EQ(strShownView, CString(kView));
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    // The grant is read back from the table, with the end date as the same eight digits that were
    // typed.
    EXPECT_EQ(m_pInst->QueryText(
                  {"SELECT EndDate FROM ViewRightManage WHERE ViewName = ? AND UserName = ?", {kView, "li"}}),
              CString("20301231"));
    // Compares the handle taken before the click, since a reloaded tree would show the same
    // labels.
    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), hA) << "not reloaded";
}
