// Document management of the current item.
#include "viewtreemenu.h"

// Placeholder until the document library lands.
void CViewTreeMenu::ManageDocuments()
{
}
