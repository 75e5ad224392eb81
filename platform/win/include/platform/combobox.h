// Combo box; a drop-down list when created with CBS_DROPDOWNLIST. Sends CBN_SELCHANGE to its parent
// when the user chooses an entry (not when the program selects one).
#pragma once

#include "platform/wnd.h"

constexpr int CB_ERR = -1;

class CComboBox : public CWnd
{
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int AddString(LPCTSTR lpszString); // appended when not sorted; result its index
    int InsertString(int nIndex, LPCTSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect); // -1 clears the selection; CB_ERR for an index out of range
    void GetLBText(int nIndex, CString& rString) const;
    CString GetLBText(int nIndex) const;
    int GetLBTextLen(int nIndex) const;
    // First entry equal to the text ignoring letter case, searching after nStartAfter (-1: from the top).
    int FindStringExact(int nStartAfter, LPCTSTR lpszString) const;
    // First entry that starts with the text ignoring letter case.
    int FindString(int nStartAfter, LPCTSTR lpszString) const;
    int SelectString(int nStartAfter, LPCTSTR lpszString);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    // As a user's choice: selects and sends CBN_SELCHANGE.
    void ChooseEntry(int nIndex);
};
