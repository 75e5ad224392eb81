// The maintenance commands the view starts from its tree: the menu of a right click and the move of
// an item. The view knows them only through this interface and builds without them; the module
// gives each view its implementation when it creates the view.
#pragma once

#include "resource/treecursor.h"

class CResourceMainView;

class CTreeCommands
{
public:
    virtual ~CTreeCommands() = default;
    // The menu of item (the root or an item) at the screen point x, y, and the chosen command.
    virtual void ShowMenu(CResourceMainView& view, int x, int y, CTreeCursor item) = 0;
    // Moves item with everything below it under target, after the checks and the user's yes.
    virtual void MoveItem(CResourceMainView& view, CTreeCursor item, CTreeCursor target) = 0;
    // The view's recycle bin dialog (the host's menu asks for it through the command interface).
    virtual void ShowRecycleBin(CResourceMainView& view) { (void)view; }
};
