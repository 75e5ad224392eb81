// Delete: the confirmation dialog, then the tree, the row lists and the log.
#include "viewtreemenu.h"

// Placeholder: the deletion engineer replaces this.
void CViewTreeMenu::RemoveViewItem()
{
}
