// The tree control of the resource views, addressed through CTreeCursor values.
#pragma once

#include "platform/treectrl.h"
#include "resource/treecursor.h"

class CTreeCtrlEx : public CTreeCtrl
{
public:
    CTreeCursor GetRootItem();
    CTreeCursor GetChildItem(HTREEITEM hItem);
    CTreeCursor GetSelectedItem();
    // The item under a point relative to the tree window's top-left corner; flags are not used.
    CTreeCursor HitTest(CPoint pt, UINT* pFlags = nullptr);

    // Removes every item.
    virtual void RemoveAllItems();
};
