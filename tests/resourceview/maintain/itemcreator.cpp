// A second client for the concurrency test: runs the real view module on the installation that
// QVPDM_INSTALL names and creates items under the top-level item "P" through the tree menu and the
// editor, as a user would, as fast as it can.
//
//     itemcreator <name prefix> <count> <contested count> <result file>
//
// First the contested names C0.. (which the other client tries too), then <prefix>0.. . The result
// file gets "saved <n> refused <m>"; the exit code is 0 when every own name was saved.
#include "testsupport/treeclick.h"
#include "resource.h"

#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"
#include "resource/commandbase.h"
#include "resource/treectrlex.h"
#include "resourcemainview.h"
#include "viewfixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
constexpr UINT kItemNew = 3;

// New under the item with this name: true when the editor saved it.
bool CreateItem(CTreeCtrl& tree, HTREEITEM hParent, const std::string& strName)
{
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::ChooseNextMenuItem(kItemNew);
    CAutomation::ScriptNextDialog(
        IDD_VIEW_ITEM, CDialogScript().SetText(IDC_ITEM_NAME, strName.c_str()).Press(IDOK).Press(IDCANCEL));
    RightClickTreeItem(tree, hParent);
    bool bSaved = false;
    for (const CDialogRecord& dialog : CAutomation::Dialogs())
        if (dialog.nTemplateID == IDD_VIEW_ITEM)
        {
            bSaved = dialog.nResult == IDOK;
            break;
        }
    // What the user was told goes to the log, so a failed run says why.
    if (!bSaved)
        for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
            std::fprintf(stderr, "%s: %s\n", strName.c_str(), box.strText.ToUtf8().c_str());
    return bSaved;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: itemcreator <name prefix> <count> <contested count> <result file>\n");
        return 2;
    }
    const std::string strPrefix = argv[1];
    const int nCount = std::atoi(argv[2]);
    const int nContested = std::atoi(argv[3]);
    CResourceMainView* pView = OpenViewInOwnHost();
    if (!pView)
        return 4;
    CTreeCtrl& tree = pView->m_tree;
    HTREEITEM hParent = tree.GetChildItem(pView->m_rootItem.GetItem());
    while (hParent && tree.GetItemText(hParent) != "P")
        hParent = tree.GetNextSiblingItem(hParent);
    if (!hParent)
        return 5;

    int nSaved = 0;
    int nRefused = 0;
    for (int i = 0; i < nContested; ++i)
        CreateItem(tree, hParent, "C" + std::to_string(i)) ? ++nSaved : ++nRefused;
    int nOwnSaved = 0;
    for (int i = 0; i < nCount; ++i)
        if (CreateItem(tree, hParent, strPrefix + std::to_string(i)))
            ++nOwnSaved;
    std::ofstream(argv[4]) << "saved " << nSaved << " refused " << nRefused << " own " << nOwnSaved << "\n";
    return nOwnSaved == nCount ? 0 : 1;
}
