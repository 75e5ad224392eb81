// New and modify: the item editor, then the tree and the row lists.
#include "viewtreemenu.h"

#include "resource.h"
#include "resourcemainview.h"
#include "viewitemdlg.h"
#include "storage/viewpaths.h"

void CViewTreeMenu::NewViewItem(const CString& strPath)
{
    if (!m_pView)
        return;
    CViewItemDlg dlg;
    dlg.m_strViewName = m_pView->m_strViewName;
    dlg.m_strPathName = strPath;
    dlg.m_strCode.Empty();
    dlg.m_bNewItem = 1;
    if (dlg.DoModal() != IDOK)
        return;
    CTreeCtrlEx& tree = m_pView->m_tree;
    const bool bTopLevel = CViewPaths::IsTopLevelPath(m_pView->m_strViewName, strPath);
    const CTreeCursor item =
        m_curItem.AddTail(dlg.m_strCode, bTopLevel ? TREE_IMAGE_TOP_LEVEL : TREE_IMAGE_DEEPER);
    const bool bFromPart = dlg.m_nCreateWay != CViewItemDlg::CREATE_BY_HAND;
    tree.SetItemData(item, bFromPart ? 1 : 0);
    if (bFromPart)
        tree.SetItemImage(item, TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED);
    m_pView->AppendRow(strPath, dlg.m_strCode, dlg.m_strProductDwgCode, dlg.m_strPartCode,
                       CViewItemDlg::CreateWayCode(dlg.m_nCreateWay));
    // The new item shows; the selection stays where it was.
    tree.SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(m_curItem.GetItem()));
}

void CViewTreeMenu::ModifyViewItem()
{
    if (!m_pView)
        return;
    const CString strOldName = m_curItem.GetText();
    CViewItemDlg dlg;
    dlg.m_strViewName = m_pView->m_strViewName;
    dlg.m_strPathName = m_pView->m_strCurPath;
    dlg.m_strCode = strOldName;
    dlg.m_bNewItem = 0;
    // The editor saves the item, the paths below it and its documents in one transaction; a
    // failure keeps it open, so the tree changes only after everything was stored.
    if (dlg.DoModal() != IDOK)
        return;
    m_pView->m_tree.SetItemText(m_curItem, dlg.m_strCode);
    m_pView->UpdateRow(dlg.m_strPathName, strOldName, dlg.m_strCode, dlg.m_strProductDwgCode,
                       dlg.m_strPartCode, CViewItemDlg::CreateWayCode(dlg.m_nCreateWay));
    // The page names the item by its code: when it shows this item, it must hear of the new one.
    if (m_pView->IsSameItem(m_curItem, m_pView->m_tree.GetSelectedItem()))
        m_pView->UpdateObjectPage();
}
