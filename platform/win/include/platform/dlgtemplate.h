// A dialog template is data: the dialog's number, caption, style and size, and its controls, all
// positions in dialog units. Dialog units convert with fixed base units 6 x 13 pixels:
// x * 6 / 4 and y * 13 / 8, rounded (a control 118 units wide is 177 pixels).
//
//   const CDialogTemplate kDeleteDialog{305, "...", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
//       401, 267, "MS Sans Serif", 8, {
//       {WC_BUTTON, IDOK, "...", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 347, 4, 50, 14},
//       {WC_LISTVIEW, 1053, "List1", WS_VISIBLE | WS_BORDER | LVS_REPORT, 0, 4, 4, 338, 236},
//   }};
//   module.AddDialogTemplate(kDeleteDialog);
//
// Texts are GBK.
#pragma once

#include "platform/windef.h"

#include <vector>

// Control classes, as a template names them.
inline constexpr const char* WC_STATIC = "Static";
inline constexpr const char* WC_EDIT = "Edit";
inline constexpr const char* WC_BUTTON = "Button"; // push, default push, radio, check, group box by style
inline constexpr const char* WC_COMBOBOX = "ComboBox";
inline constexpr const char* WC_LISTVIEW = "SysListView32";
inline constexpr const char* WC_TREEVIEW = "SysTreeView32";

struct CDialogItemTemplate
{
    const char* pszClass;
    UINT nID;
    const char* pszText; // may be null
    DWORD dwStyle;
    DWORD dwExStyle;
    int x;
    int y;
    int cx;
    int cy; // for a combo box: the height of the open list
};

struct CDialogTemplate
{
    UINT nID;
    const char* pszCaption;
    DWORD dwStyle; // WS_CHILD for a dialog embedded in another window, WS_POPUP for a dialog of its own
    int cx;
    int cy;
    const char* pszFont;
    int nPointSize;
    std::vector<CDialogItemTemplate> items; // in tab and group order
};

// Dialog units to pixels with the fixed base units.
constexpr int DialogUnitsToPixelsX(int x)
{
    return x >= 0 ? (x * 6 + 2) / 4 : -((-x * 6 + 2) / 4);
}
constexpr int DialogUnitsToPixelsY(int y)
{
    return y >= 0 ? (y * 13 + 4) / 8 : -((-y * 13 + 4) / 8);
}
