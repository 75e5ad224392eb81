/*
 * Adds entries to the base menu and keeps each image index by entry identifier, so entries with
 * the same identifier share the image stored last.
 */
#include "ui/iconmenu.h"

IconMenu::IconMenu() = default;

IconMenu::~IconMenu() = default;

BOOL IconMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem, int nImage)
{
    if (!CMenu::AppendMenu(nFlags, nIDNewItem, lpszNewItem))
        return FALSE;
    if (nImage >= 0 && !(nFlags & MF_SEPARATOR))
        m_images[static_cast<UINT>(nIDNewItem)] = nImage;
    return TRUE;
}

int IconMenu::GetItemImage(UINT nID) const
{
    const auto it = m_images.find(nID);
    return it == m_images.end() ? -1 : it->second;
}
