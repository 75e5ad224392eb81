/*
 * Keeps popup menus as plain records in a table keyed by handle and builds a QMenu from them when
 * one is shown. The global functions work on the table, and CMenu owns one handle and destroys it
 * with itself. Tracking a menu takes the choice from queued automation, from the user, or in
 * strict mode from nobody, then records it and either returns it or sends it as WM_COMMAND.
 */
#include "platform/menu.h"

#include "platform/automation.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "pointerstate.h"
#include "wndmap.h"

#include <QAction>
#include <QMenu>

#include <unordered_map>

namespace
{
struct CMenuData
{
    std::vector<CMenuEntryRecord> entries;
};

std::unordered_map<std::uintptr_t, CMenuData>& Menus()
{
    // Allocated once and not deleted, so a CMenu with static lifetime can still destroy its handle
    // during program exit.
    static auto* s_menus = new std::unordered_map<std::uintptr_t, CMenuData>();
    return *s_menus;
}
std::uintptr_t s_nextMenu = 0x20000;

CMenuData* Lookup(HMENU hMenu)
{
    // Unknown, destroyed and null handles are simply not found, so callers get null rather than a
    // bad pointer.
    auto it = Menus().find(reinterpret_cast<std::uintptr_t>(hMenu));
    return it == Menus().end() ? nullptr : &it->second;
}

// Positions count separators, searches by ID skip them. If an ID occurs twice, the first entry is
// the one found.
CMenuEntryRecord* FindEntry(CMenuData* pMenu, UINT nItem, UINT nFlags)
{
    if (nFlags & MF_BYPOSITION)
        return nItem < pMenu->entries.size() ? &pMenu->entries[nItem] : nullptr;
    for (CMenuEntryRecord& entry : pMenu->entries)
    {
        if (!entry.IsSeparator() && entry.nID == nItem)
            return &entry;
    }
    return nullptr;
}

// The first entry with the ID decides, as in FindEntry.
bool CanChoose(const CMenuData& menu, UINT nID)
{
    for (const CMenuEntryRecord& entry : menu.entries)
    {
        if (!entry.IsSeparator() && entry.nID == nID)
            return !entry.IsGrayed();
    }
    return false;
}

UINT RunQtMenu(const CMenuData& menu, int x, int y, HWND hWnd)
{
    AfxEnsureApplication();
    QMenu qmenu(AfxGetWidget(hWnd));
    std::vector<std::pair<QAction*, UINT>> actions;
    for (const CMenuEntryRecord& entry : menu.entries)
    {
        if (entry.IsSeparator())
        {
            qmenu.addSeparator();
            continue;
        }
        QAction* pAction = qmenu.addAction(ToQString(entry.strText));
        pAction->setEnabled(!entry.IsGrayed());
        // An entry is checkable just when it is checked, because Qt ignores setChecked on an
        // action that is not checkable.
        pAction->setCheckable((entry.nFlags & MF_CHECKED) != 0);
        pAction->setChecked((entry.nFlags & MF_CHECKED) != 0);
        actions.emplace_back(pAction, entry.nID);
    }
    CUserTurnCursor cursor;
    QAction* pChosen = qmenu.exec(QPoint(x, y));
    // exec returns null when the menu is dismissed; that equals no stored action, so the result is
    // 0.
    for (const auto& [pAction, nID] : actions)
    {
        if (pAction == pChosen)
            return nID;
    }
    return 0;
}
} // namespace

HMENU CreatePopupMenu()
{
    // Handles are numbers, not addresses: the first is 0x20010, the next 0x20020. They are not
    // reused after DestroyMenu, so a stale handle does not find a newer menu.
    s_nextMenu += 0x10;
    Menus()[s_nextMenu] = CMenuData();
    return reinterpret_cast<HMENU>(s_nextMenu);
}

BOOL DestroyMenu(HMENU hMenu)
{
    return Menus().erase(reinterpret_cast<std::uintptr_t>(hMenu)) ? TRUE : FALSE;
}

BOOL IsMenu(HMENU hMenu)
{
    return Lookup(hMenu) != nullptr;
}

BOOL AppendMenu(HMENU hMenu, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    CMenuData* pMenu = Lookup(hMenu);
    if (!pMenu)
        return FALSE;
    CMenuEntryRecord entry;
    entry.nFlags = nFlags;
    entry.nID = static_cast<UINT>(nIDNewItem);
    if (!(nFlags & MF_SEPARATOR) && lpszNewItem)
        entry.strText = lpszNewItem;
    pMenu->entries.push_back(entry);
    return TRUE;
}

// A result of 0 means nothing was chosen, so an entry with ID 0 cannot be told apart from a
// dismissed menu.
BOOL TrackPopupMenu(HMENU hMenu, UINT nFlags, int x, int y, int, HWND hWnd, LPCRECT)
{
    CMenuData* pMenu = Lookup(hMenu);
    if (!pMenu)
        return FALSE;
    CMenuRecord record;
    // The entries are copied before the menu is shown, so the record keeps them as they were
    // offered.
    record.entries = pMenu->entries;
    record.pt = POINT{x, y};
    record.nFlags = nFlags;
    UINT nChosen = 0;
    if (CAutomation::TakeMenuAnswer(record.nRequested))
    {
        record.bAnswered = true;
        // As with the mouse: a grayed, missing or separator entry cannot be chosen.
        nChosen = CanChoose(*pMenu, record.nRequested) ? record.nRequested : 0;
    }
    else if (CAutomation::IsStrict())
        CAutomation::ReportUnanswered("popup menu", CString::Formatted("%zu entries", record.entries.size()));
    else
        nChosen = RunQtMenu(*pMenu, x, y, hWnd);
    record.nResult = nChosen;
    // Recorded before the command is sent, so the menu comes ahead of anything its handler
    // records, such as a dialog it opens.
    CAutomation::RecordMenu(record);
    if (nFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(nChosen);
    // The command carries the low 16 bits of the ID.
    if (nChosen)
        ::SendMessage(hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nChosen), 0), 0);
    return TRUE;
}

CMenu::~CMenu()
{
    DestroyMenu();
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

// Refuses to replace a handle already held, which would lose the old menu; Detach or destroy it
// first.
BOOL CMenu::Attach(HMENU hMenu)
{
    if (m_hMenu || !hMenu)
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

// The caller takes over the menu and must destroy it, as the destructor now has nothing to
// release.
HMENU CMenu::Detach()
{
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    const BOOL bResult = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return bResult;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

// nEnable does two jobs: MF_BYPOSITION selects how nIDItem is read, and the grayed and disabled
// bits become the new state. Other flags such as MF_CHECKED are kept. Returns the earlier two
// bits, or -1 if there is no such entry.
BOOL CMenu::EnableMenuItem(UINT nIDItem, UINT nEnable)
{
    CMenuData* pMenu = Lookup(m_hMenu);
    CMenuEntryRecord* pEntry = pMenu ? FindEntry(pMenu, nIDItem, nEnable) : nullptr;
    if (!pEntry)
        return -1;
    const UINT nOld = pEntry->nFlags & (MF_GRAYED | MF_DISABLED);
    pEntry->nFlags = (pEntry->nFlags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(nOld);
}

UINT CMenu::GetMenuItemCount() const
{
    CMenuData* pMenu = Lookup(m_hMenu);
    return pMenu ? static_cast<UINT>(pMenu->entries.size()) : static_cast<UINT>(-1);
}

// A negative position is rejected before the cast, which would turn it into a huge unsigned one.
UINT CMenu::GetMenuItemID(int nPos) const
{
    CMenuData* pMenu = Lookup(m_hMenu);
    CMenuEntryRecord* pEntry =
        pMenu && nPos >= 0 ? FindEntry(pMenu, static_cast<UINT>(nPos), MF_BYPOSITION) : nullptr;
    return pEntry ? pEntry->nID : static_cast<UINT>(-1);
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    CMenuData* pMenu = Lookup(m_hMenu);
    CMenuEntryRecord* pEntry = pMenu ? FindEntry(pMenu, nID, nFlags) : nullptr;
    return pEntry ? pEntry->nFlags : static_cast<UINT>(-1);
}

// A missing entry empties rString and returns 0, the same as an entry without text.
int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    CMenuData* pMenu = Lookup(m_hMenu);
    CMenuEntryRecord* pEntry = pMenu ? FindEntry(pMenu, nIDItem, nFlags) : nullptr;
    rString = pEntry ? pEntry->strText : CString();
    return rString.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->m_hWnd : nullptr, lpRect);
}
