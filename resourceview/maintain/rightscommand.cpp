// Rights management on the current view.
#include "viewtreemenu.h"

// Placeholder until the rights dialog of the resource library lands.
void CViewTreeMenu::ManageRights()
{
}
