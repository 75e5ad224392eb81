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

    // Opens the search window over every view (CItemSearchDlg); the result of the window (IDOK when
    // an item was shown), or 0 when no tree was handed over.
    static int ShowSearchMain(int nMode);
    // Opens the window that searches the labels of m_pTreeEx below the current item, steps to the
    // next and previous match; the result of the window (IDOK when an item was located), or 0 when
    // no tree was handed over.
    static int ShowTreeSearch();

    // How a result of the search window is shown: the view that owns the tree switches to the
    // result's view when it is another and locates the item (its path as Locate takes it); true
    // when it was found. Set by the view with its tree; an empty function when none.
    using ResultShower = std::function<bool(const CString& strView, const CString& strLocatePath)>;
    static void SetResultShower(ResultShower shower);
    static bool ShowResult(const CString& strView, const CString& strLocatePath);
};
