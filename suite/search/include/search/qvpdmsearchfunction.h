// The search module's view of the resource tree: which tree a search runs in and where the user
// stands in it.
#pragma once

#include "resource/treecursor.h"
#include "resource/treectrlex.h"

class CQVPDMSearchFunction
{
public:
    // The tree that searches run in; set by a view on "SetTreeForSearch". Not owned.
    static CTreeCtrlEx* m_pTreeEx;

    // Records the item the user stands on (a copy; the item itself is not touched).
    static void SetCurTreeItem(CTreeCursor item);
    static CTreeCursor GetCurTreeItem();
    // How many times an item was recorded since the process started.
    static int GetCurTreeItemUpdates();

    // Opens the search window on m_pTreeEx below the current item; the result of the window
    // (IDOK when an item was located), or 0 when no tree was handed over.
    static int ShowSearchMain(int nMode);
};
