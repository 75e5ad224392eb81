// Message boxes: text and caption in GBK, MB_ICON* and MB_* button flags, result IDOK/IDCANCEL/
// IDYES/IDNO. The automation can answer in place of the user (platform/automation.h).
#pragma once

#include "platform/windef.h"

// A null caption gives the current module's application title (string 57344), else empty.
int MessageBox(HWND hWnd, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType);
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
