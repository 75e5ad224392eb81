// Push button, default push button, radio button, check box and group box (chosen by style).
#pragma once

#include "platform/wnd.h"

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

class CButton : public CWnd
{
public:
    BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetButtonStyle() const;
    // A user's click: nothing when disabled; otherwise checks a radio button and sends BN_CLICKED.
    void Click();
};
