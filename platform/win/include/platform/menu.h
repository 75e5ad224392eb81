// Popup menus. TrackPopupMenu with TPM_RETURNCMD returns the chosen entry's id or 0 when the menu
// was dismissed; without it the choice goes to the owner as WM_COMMAND. A grayed entry cannot be
// chosen. The automation can answer in place of the user (platform/automation.h).
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

class CWnd;

class CMenu
{
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    virtual ~CMenu(); // destroys an attached menu

    BOOL CreatePopupMenu();
    BOOL Attach(HMENU hMenu);
    HMENU Detach();
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    // nFlags: MF_STRING, MF_GRAYED (1), MF_DISABLED, MF_CHECKED, MF_SEPARATOR (0x800).
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    BOOL EnableMenuItem(UINT nIDItem, UINT nEnable);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;

    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);

    HMENU m_hMenu = nullptr;
};

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU hMenu);
BOOL AppendMenu(HMENU hMenu, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem);
BOOL TrackPopupMenu(HMENU hMenu, UINT nFlags, int x, int y, int nReserved, HWND hWnd, LPCRECT lpRect);
BOOL IsMenu(HMENU hMenu);
