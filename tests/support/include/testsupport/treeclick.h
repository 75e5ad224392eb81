// A user's right click in a real tree control: the platform then sends NM_RCLICK with this
// position. Queue the menu's answer (CAutomation::ChooseNextMenuItem) first.
#pragma once

#include "platform/treectrl.h"

// On the item's label; a label wider than the tree is clicked where it shows, as a user would.
void RightClickTreeItem(CTreeCtrl& tree, HTREEITEM hItem);
// On the empty space under the last item.
void RightClickBelowTreeItems(CTreeCtrl& tree);
// A user's drag of one item onto another with the left button: press on the item, moves on the
// way, release on the target.
void DragTreeItem(CTreeCtrl& tree, HTREEITEM hItem, HTREEITEM hTarget);
// A key pressed while the tree has the focus, Ctrl held or not (letters as Qt::Key_A ...).
void PressTreeKey(CTreeCtrl& tree, int nQtKey, bool bControl);
