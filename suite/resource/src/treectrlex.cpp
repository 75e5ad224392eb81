/*
 * Wraps the handles that CTreeCtrl returns into cursors that also carry this tree. A null handle
 * gives a null cursor that still knows its tree.
 */
#include "resource/treectrlex.h"

CTreeCursor CTreeCtrlEx::GetRootItem()
{
    return {CTreeCtrl::GetRootItem(), this};
}

CTreeCursor CTreeCtrlEx::GetChildItem(HTREEITEM hItem)
{
    return {CTreeCtrl::GetChildItem(hItem), this};
}

CTreeCursor CTreeCtrlEx::GetSelectedItem()
{
    return {CTreeCtrl::GetSelectedItem(), this};
}

CTreeCursor CTreeCtrlEx::HitTest(CPoint pt, UINT* pFlags)
{
    return {CTreeCtrl::HitTest(pt, pFlags), this};
}

void CTreeCtrlEx::RemoveAllItems()
{
    DeleteAllItems();
}
