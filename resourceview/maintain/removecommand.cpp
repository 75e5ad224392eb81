// Delete: the confirmation dialog, then the tree, the row lists and the log.
#include "viewtreemenu.h"

#include "datadeletedlg.h"
#include "recyclebindlg.h"
#include "resourcemainview.h"

#include "common/logcontrol.h"
#include "storage/viewpaths.h"

// The confirmation dialog comes first; anything but IDOK leaves tree, row lists and log untouched.
void CViewTreeMenu::RemoveViewItem()
{
    if (!m_pView)
        return;
    // Label and path are copied now because the row lists and the log need them after the tree
    // item is gone.
    const CString strLabel = m_curItem.GetText();
    const CString strPath = m_pView->m_strCurPath;
    CDataDeleteDlg dlg;
    dlg.m_strCode = strLabel;
    dlg.m_strPathName = strPath;
    dlg.m_strViewName = m_pView->m_strViewName;
    if (dlg.DoModal() != IDOK)
        return;
    // Must be asked before TVM_DELETEITEM, which removes the children along with the item.
    const bool bHadChild = !m_pView->m_tree.GetChildItem(m_curItem.GetItem()).IsNull();
    m_pView->m_tree.SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(m_curItem.GetItem()));
    m_pView->RemoveRows(strPath, strLabel);
    CLogControl log;
    log.AddLogInformation("视图管理", "删除", strLabel, bHadChild ? "删除子视图" : "删除视图项");
}

// The bin of the view shown; what came back is read with the tree, which keeps what was open.
void CMaintainCommands::ShowRecycleBin(CResourceMainView& view)
{
    CResourceMainView::CCommandScope scope(view);
    CRecycleBinDlg dlg(&view);
    dlg.m_strViewName = view.m_strViewName;
    const CTreeCursor selected(view.m_tree.GetSelectedItem(), &view.m_tree);
    if (!selected.IsNull() && selected.GetItem() != view.m_rootItem.GetItem())
        dlg.m_strSelectedPlace =
            CViewPaths::ChildPrefix(view.m_strViewName, view.m_strCurPath, selected.GetText());
    dlg.DoModal();
    if (dlg.m_bRestored)
        view.ReloadKeepingState();
}
