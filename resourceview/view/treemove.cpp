// The user's ways of moving an item: a drag onto the new parent, or Ctrl+X on the item and Ctrl+V
// on the new parent. The move itself is a maintenance command.
#include "resourcemainview.h"

#include "platform/cursor.h"
#include "storage/viewpaths.h"

void CResourceMainView::OnEndDragTree(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* pDrag = reinterpret_cast<NMTREEVIEW*>(pNMHDR);
    const CTreeCursor item(pDrag->itemOld.hItem, &m_tree);
    const CTreeCursor target(pDrag->itemNew.hItem, &m_tree);
    if (item.IsNull() || target.IsNull() || m_bLoading)
        return; // dropped beside the items: nothing moves
    MoveItem(item, target);
}

void CResourceMainView::OnKeyDownTree(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* pKey = reinterpret_cast<NMTVKEYDOWN*>(pNMHDR);
    if (!(GetKeyState(VK_CONTROL) & 0x8000) || m_bLoading)
        return;
    const CTreeCursor selected(m_tree.GetSelectedItem(), &m_tree);
    if (pKey->wVKey == 'X' && !selected.IsNull() && !IsSameItem(selected, m_rootItem))
    {
        m_strCutPath = CViewPaths::ChildPrefix(m_strViewName, GetItemPathName(selected), selected.GetText());
        *pResult = 1;
    }
    else if (pKey->wVKey == 'V' && !m_strCutPath.IsEmpty() && !selected.IsNull())
    {
        const CTreeCursor item = FindItemByPath(m_rootItem, m_strCutPath);
        m_strCutPath.Empty();
        *pResult = 1;
        if (!item.IsNull())
            MoveItem(item, selected);
    }
}

void CResourceMainView::MoveItem(CTreeCursor item, CTreeCursor target)
{
    if (m_pTreeCommands)
    {
        const CCommandScope command(*this);
        m_pTreeCommands->MoveItem(*this, item, target);
    }
}
