// The search module's view of the resource tree: which tree a search runs in and where the user
// stands in it.
#pragma once

#include "resource/treecursor.h"
#include "resource/treectrlex.h"

#include <functional>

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
    // Called after each item recorded (a click, a Locate, a find), for a host that shows what the
    // user's last action did; an empty function stops the calls.
    static void SetCurTreeItemListener(std::function<void()> listener);

    // Opens the search window on m_pTreeEx below the current item; the result of the window
    // (IDOK when an item was located), or 0 when no tree was handed over.
    static int ShowSearchMain(int nMode);
};
