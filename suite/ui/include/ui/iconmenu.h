// A popup menu whose entries may carry an image of an image list (-1: none). The platform's popup
// menu shows the entries; the images are kept per entry for the owner to draw.
#pragma once

#include "platform/menu.h"

#include <map>

class IconMenu : public CMenu
{
public:
    IconMenu();
    ~IconMenu() override;

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem, int nImage);
    // The image of the entry with this identifier; -1 when it has none.
    int GetItemImage(UINT nID) const;

private:
    std::map<UINT, int> m_images;
};
