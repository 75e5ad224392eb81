/*
 * Finds the handler for a message in a chain of message maps and runs it. OnWndMsg starts at the
 * map that the virtual GetMessageMap returns, AfxFindMessageEntry walks from there towards the
 * base classes, and the entry found receives the raw parameters.
 */
#include "platform/cmdtarget.h"

#include "platform/cursor.h"

const CMessageMapEntry* AfxFindMessageEntry(const CMessageMap* pMap, UINT nMessage, WPARAM wParam,
                                            LPARAM lParam)
{
    // The starting map is searched before its bases, so a derived class's entry hides a base entry
    // for the same message.
    for (; pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr)
    {
        for (const CMessageMapEntry* e = pMap->lpEntries; e && e->kind != EMsgKind::End; ++e)
        {
            if (e->kind == EMsgKind::Message && e->nMessage == nMessage)
                return e;
            // For example, wParam 0x000103E9 fits an entry with ID 1001 and code 1.
            if (e->kind == EMsgKind::Command && nMessage == WM_COMMAND && e->nID == LOWORD(wParam) &&
                e->nCode == HIWORD(wParam))
                return e;
            if (e->kind == EMsgKind::Notify && nMessage == WM_NOTIFY && lParam)
            {
                const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
                if (e->nID == static_cast<UINT>(pHeader->idFrom) && e->nCode == pHeader->code)
                    return e;
            }
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const CMessageMapEntry* pEntry = AfxFindMessageEntry(GetMessageMap(), nMessage, wParam, lParam);
    // pResult stays unwritten here, so FALSE tells the caller that there is no result to use.
    if (!pEntry)
        return FALSE;
    const LRESULT result = pEntry->pfn(this, wParam, lParam);
    if (pResult)
        *pResult = result;
    return TRUE;
}

void CCmdTarget::BeginWaitCursor()
{
    AfxBeginWaitCursor();
}
void CCmdTarget::EndWaitCursor()
{
    AfxEndWaitCursor();
}

const CMessageMap* CCmdTarget::GetThisMessageMap()
{
    static const CMessageMapEntry s_entries[] = {{EMsgKind::End, 0, 0, 0, nullptr}};
    // The null base function ends the search in AfxFindMessageEntry.
    static const CMessageMap s_map = {nullptr, s_entries};
    return &s_map;
}

const CMessageMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}
