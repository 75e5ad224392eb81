// Static text, frames and placeholders.
#pragma once

#include "platform/wnd.h"

class CStatic : public CWnd
{
public:
    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = IDC_STATIC);
};
