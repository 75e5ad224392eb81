// New and modify: the item editor, then the tree and the row lists.
#include "viewtreemenu.h"

// Placeholders: the maintenance engineer replaces these.
void CViewTreeMenu::NewViewItem(const CString&)
{
}

void CViewTreeMenu::ModifyViewItem()
{
}
