// A user's right click in a real tree control: the platform then sends NM_RCLICK with this
// position. Queue the menu's answer (CAutomation::ChooseNextMenuItem) first.
#pragma once

#include "platform/treectrl.h"

// On the item's label; a label wider than the tree is clicked where it shows, as a user would.
void RightClickTreeItem(CTreeCtrl& tree, HTREEITEM hItem);
// On the empty space under the last item.
void RightClickBelowTreeItems(CTreeCtrl& tree);
