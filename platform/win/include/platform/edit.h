// Edit control: single line, or multi-line (its text uses "\r\n" between lines, as the system expects).
#pragma once

#include "platform/wnd.h"

class CEdit : public CWnd
{
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    BOOL IsReadOnly() const;
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
    void SetLimitText(UINT nMax); // in bytes of GBK text; 0: no limit
    void LimitText(int nChars = 0) { SetLimitText(static_cast<UINT>(nChars)); }
};
