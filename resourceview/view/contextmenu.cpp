// The right click on the tree: select the clicked item, then show its menu.
#include "resourcemainview.h"

#include "platform/cursor.h"

void CResourceMainView::OnRclickTree(NMHDR*, LRESULT* pResult)
{
    GetCursorPos(&m_ptRClick);
    CRect rect;
    m_tree.GetWindowRect(&rect);
    const CPoint ptHit(m_ptRClick.x - rect.left, m_ptRClick.y - rect.top - 2);
    const CTreeCursor hit = m_tree.HitTest(ptHit);
    if (hit.IsNull())
        return; // beside the items: no menu, the selection stays
    // The selection notification updates the current path name and the page before this returns.
    m_tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.GetItem()));
    m_curItem = hit;
    if (m_pTreeCommands)
    {
        const CCommandScope command(*this);
        m_pTreeCommands->ShowMenu(*this, m_ptRClick.x, m_ptRClick.y, m_curItem);
    }
    *pResult = 0;
}

// Depth first, each item before its children.
void CResourceMainView::ExpandAll(CTreeCursor item)
{
    m_tree.SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item.GetItem()));
    for (CTreeCursor child = item.GetChild(); !child.IsNull(); child = child.GetNextSibling())
        ExpandAll(child);
}
