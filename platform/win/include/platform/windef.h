// Handles, message parameters, window styles, messages and the records that windows and controls
// exchange. Values the system passes literally keep theirs (WM_USER 0x400, MF_GRAYED 1,
// MF_SEPARATOR 0x800); the others only need to be distinct.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>

// Opaque handles: never dereferenced, only looked up in the platform's maps.
struct HWND__;
using HWND = HWND__*;
// Each handle kind points to its own struct type that is only declared, so passing an HMENU where
// an HWND is expected does not compile.
struct HMENU__;
using HMENU = HMENU__*;
struct HMODULE__;
using HMODULE = HMODULE__*;
using HINSTANCE = HMODULE;
struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LPCTSTR = const char*;
using LPTSTR = char*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using FARPROC = void (*)();

constexpr WORD LOWORD(DWORD_PTR v)
{
    return static_cast<WORD>(v & 0xFFFF);
}
// In WM_COMMAND this takes out the notification code: wParam 0x03000001 gives 0x0300, which is
// EN_CHANGE, while LOWORD gives the control id 1. Bits above the lowest 32 are dropped.
constexpr WORD HIWORD(DWORD_PTR v)
{
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi)
{
    // hi is widened before the shift. A bare WORD would be promoted to int, and 0x8000 << 16 does
    // not fit a signed 32-bit int.
    return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi)
{
    // The halves are joined as unsigned values, so a high word of 0x8000 or more gives a positive
    // LPARAM where that type has 64 bits. A negative coordinate packed here comes back from LOWORD
    // or HIWORD as a large WORD (-1 as 65535) and needs a cast to a signed 16-bit type.
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// Small value classes around the records.
class CPoint : public POINT
{
public:
    // Starts at 0, 0, whereas a plain local POINT declared without an initialiser holds
    // indeterminate values.
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(const POINT& p) : POINT(p) {}
    // Gives the address of this object, not of a copy, so a function that takes an LPPOINT writes
    // straight into the CPoint.
    operator POINT*() { return this; }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

// Adds no fields to SIZE, so copying a CSize into a plain SIZE loses nothing.
class CSize : public SIZE
{
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
};

class CRect : public RECT
{
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // right and bottom lie just outside the rectangle, so no 1 is added: left 10 and right 30 give
    // 20. The result is negative when the edges are swapped; nothing here puts them in order.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // The left and top edges count as inside, the right and bottom ones do not. In {0, 0, 10, 10}
    // the point (0, 0) is inside and (10, 5) is not, so two rectangles that share an edge never
    // both claim a point. An empty rectangle contains no point.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    // Both edges of each axis move by the same amount, so width and height stay as they are: {0,
    // 0, 10, 10} moved by 5, -2 becomes {5, -2, 15, 8}.
    void OffsetRect(int dx, int dy)
    {
        left += dx, right += dx;
        top += dy, bottom += dy;
    }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    // Compares edges, not areas: two empty rectangles at different places are unequal.
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// Equals WS_BORDER | WS_DLGFRAME. A test for a caption must compare the whole mask, (style &
// WS_CAPTION) == WS_CAPTION, because a nonzero result alone may come from a plain border.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;

constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;

constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;

constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_BLACKFRAME = 0x7;
constexpr DWORD SS_ETCHEDFRAME = 0x12;
// The static kinds are numbers, not flags: SS_BLACKFRAME (7) contains the bits of SS_CENTER and
// SS_RIGHT. Mask with this first, then compare for equality.
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_NOTIFY = 0x100;
constexpr DWORD SS_CENTERIMAGE = 0x200;
constexpr DWORD SS_SUNKEN = 0x1000;

constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_CENTER = 0x1;
constexpr DWORD ES_RIGHT = 0x2;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_AUTOVSCROLL = 0x40;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD ES_WANTRETURN = 0x1000;

constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// Button kinds are numbers too. BS_AUTOCHECKBOX (3) has the bit of BS_DEFPUSHBUTTON (1) set, so
// testing single bits would confuse the two.
constexpr DWORD BS_TYPEMASK = 0xF;

constexpr DWORD CBS_SIMPLE = 0x1;
constexpr DWORD CBS_DROPDOWN = 0x2;
// Has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so the kind has to be compared as the value of
// the low two bits.
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_SORT = 0x100;

constexpr DWORD TVS_HASBUTTONS = 0x1;
constexpr DWORD TVS_HASLINES = 0x2;
constexpr DWORD TVS_LINESATROOT = 0x4;
constexpr DWORD TVS_EDITLABELS = 0x8;
constexpr DWORD TVS_SHOWSELALWAYS = 0x20;

constexpr DWORD LVS_ICON = 0x0;
constexpr DWORD LVS_REPORT = 0x1;
constexpr DWORD LVS_SMALLICON = 0x2;
constexpr DWORD LVS_LIST = 0x3;
// Same value as LVS_LIST, since the four view kinds fill the low two bits. Compare the masked
// value: LVS_LIST also contains the LVS_REPORT bit.
constexpr DWORD LVS_TYPEMASK = 0x3;
constexpr DWORD LVS_SINGLESEL = 0x4;
constexpr DWORD LVS_SHOWSELALWAYS = 0x8;
constexpr DWORD LVS_EDITLABELS = 0x200;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles are numbered apart from the LVS_* ones (0x1 is LVS_REPORT there) and go through
// SetExtendedStyle. That call replaces the whole set, so to add one, combine it with
// GetExtendedStyle first.
constexpr DWORD LVS_EX_GRIDLINES = 0x1;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
// Private messages count up from here, but the tree's messages start at 0x1100: WM_USER + 0xD00
// sent to a tree would be TVM_INSERTITEM.
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds.
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Virtual keys the controls report.
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;

// Dialog results and standard control ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Shared by controls that nobody needs to find by id. An id taken from WM_COMMAND with LOWORD has
// only 16 bits, so this one would arrive as 0xFFFF and not compare equal.
constexpr UINT IDC_STATIC = static_cast<UINT>(-1);

// Message box types: buttons in the low nibble, the icon in the next one.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
// MB_YESNO | MB_ICONQUESTION is 0x24: this mask gives 4, the buttons, and MB_ICONMASK gives 0x20,
// the icon.
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
// Contains the bits of both MB_ICONHAND and MB_ICONQUESTION, so the icon must be masked out and
// compared as a whole.
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFMASK = 0xF00;

// Menus.
constexpr UINT MF_STRING = 0x0;
// Zero, so it cannot be tested with &. An entry is enabled when neither MF_GRAYED nor MF_DISABLED
// is set.
constexpr UINT MF_ENABLED = 0x0;
constexpr UINT MF_GRAYED = 0x1;
constexpr UINT MF_DISABLED = 0x2;
constexpr UINT MF_CHECKED = 0x8;
constexpr UINT MF_POPUP = 0x10;
constexpr UINT MF_SEPARATOR = 0x800;
constexpr UINT MF_BYCOMMAND = 0x0;
constexpr UINT MF_BYPOSITION = 0x400;

constexpr UINT TPM_LEFTALIGN = 0x0;
constexpr UINT TPM_LEFTBUTTON = 0x0;
constexpr UINT TPM_RIGHTBUTTON = 0x2;
constexpr UINT TPM_NONOTIFY = 0x80;
// Since 0 then stands for a dismissed menu, entries that can be chosen need nonzero ids.
constexpr UINT TPM_RETURNCMD = 0x100;

// System colours.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;

// Notifications carried by WM_COMMAND (high word of wParam).
constexpr WORD BN_CLICKED = 0;
// These codes are unique only within one kind of control, so a handler has to check the control id
// as well.
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD EN_CHANGE = 0x0300;

// Notifications carried by WM_NOTIFY.
constexpr UINT NM_FIRST = 0U;
// The subtraction wraps round in unsigned arithmetic, which is well defined: this is 0xFFFFFFFE
// with a 32-bit UINT. It matches NMHDR::code, also a UINT, without a signed comparison.
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RETURN = NM_FIRST - 4;
constexpr UINT NM_RCLICK = NM_FIRST - 5;

// Tree codes count down from -400 and list codes from -100, so the values defined here do not
// overlap. TVN_SELCHANGED is -402, or 0xFFFFFE6E as a 32-bit UINT.
constexpr UINT TVN_FIRST = 0U - 400U;
constexpr UINT TVN_SELCHANGING = TVN_FIRST - 1;
constexpr UINT TVN_SELCHANGED = TVN_FIRST - 2;
constexpr UINT TVN_ITEMEXPANDING = TVN_FIRST - 5;
constexpr UINT TVN_ITEMEXPANDED = TVN_FIRST - 6;
constexpr UINT TVN_DELETEITEM = TVN_FIRST - 9;
constexpr UINT TVN_BEGINDRAG = TVN_FIRST - 7;
constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
// The platform's own: the tree carries a drag itself (no image lists to move by hand) and tells
// where it ended: NMTREEVIEW itemOld is the dragged item, itemNew the item under the mouse (hItem
// null over no item). Escape before the release ends it without this notification.
constexpr UINT TVN_ENDDRAG = TVN_FIRST - 70;

constexpr UINT LVN_FIRST = 0U - 100U;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_BEGINLABELEDIT = LVN_FIRST - 5;
constexpr UINT LVN_ENDLABELEDIT = LVN_FIRST - 6;

// Stands first in each of the larger notification records below, so the lParam of WM_NOTIFY can be
// read as an NMHDR* before the kind is known. Check code, and where needed the sender, before
// casting to the larger record.
struct NMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// The sizes and positions run cy, cx, y, x. Initialising by position in the usual x, y, cx, cy
// order would compile and mix them up.
struct CREATESTRUCT
{
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCTSTR lpszName;
    LPCTSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// Tree control.
constexpr UINT TVIF_TEXT = 0x1;
constexpr UINT TVIF_IMAGE = 0x2;
constexpr UINT TVIF_PARAM = 0x4;
constexpr UINT TVIF_STATE = 0x8;
constexpr UINT TVIF_HANDLE = 0x10;
constexpr UINT TVIF_SELECTEDIMAGE = 0x20;
constexpr UINT TVIF_CHILDREN = 0x40;

constexpr UINT TVIS_SELECTED = 0x2;
constexpr UINT TVIS_EXPANDED = 0x20;

constexpr UINT TVGN_ROOT = 0x0;
constexpr UINT TVGN_NEXT = 0x1;
constexpr UINT TVGN_PREVIOUS = 0x2;
constexpr UINT TVGN_PARENT = 0x3;
constexpr UINT TVGN_CHILD = 0x4;
constexpr UINT TVGN_FIRSTVISIBLE = 0x5;
constexpr UINT TVGN_NEXTVISIBLE = 0x6;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x7;
constexpr UINT TVGN_DROPHILITE = 0x8;
// The selected item. TVGN_* values are consecutive numbers, not flags, and one call takes one of
// them.
constexpr UINT TVGN_CARET = 0x9;

constexpr UINT TVE_COLLAPSE = 0x1;
constexpr UINT TVE_EXPAND = 0x2;
// Equals TVE_COLLAPSE | TVE_EXPAND, so test the action with ==; a bit test for TVE_EXPAND would
// also match a toggle.
constexpr UINT TVE_TOGGLE = 0x3;

constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;

// How a selection change came about (NMTREEVIEW::action).
constexpr UINT TVC_UNKNOWN = 0x0;
constexpr UINT TVC_BYMOUSE = 0x1;
constexpr UINT TVC_BYKEYBOARD = 0x2;

constexpr UINT TVHT_NOWHERE = 0x1;
constexpr UINT TVHT_ONITEMICON = 0x2;
constexpr UINT TVHT_ONITEMLABEL = 0x4;
// Matches a hit on the icon or the label. The expand button (0x10), the indent and the space to
// the right give 0 under this mask, although they belong to an item's row.
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr UINT TVHT_ONITEMINDENT = 0x8;
constexpr UINT TVHT_ONITEMBUTTON = 0x10;
constexpr UINT TVHT_ONITEMRIGHT = 0x20;
constexpr UINT TVHT_BELOW = 0x200;

// Special insertion places.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
// The special places are small negative numbers cast to handles, each one above the last, starting
// from TVI_ROOT. They are markers to compare with, not items. The cast rules out constexpr, and
// inline keeps one definition across all files that include this.
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFD));

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEM = TV_FIRST + 0;  // lParam: TVINSERTSTRUCT*; result HTREEITEM
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;  // lParam: item (TVI_ROOT: all)
constexpr UINT TVM_EXPAND = TV_FIRST + 2;      // wParam: TVE_*, lParam: item
// The RECT serves both ways: the item handle is stored at its start before the call, and the
// rectangle overwrites it. Store the handle again before each call.
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4; // wParam: text only, lParam: RECT* holding the item
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;   // wParam: TVSIL_*
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;   // wParam: TVSIL_*, lParam: HIMAGELIST; result the old one
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;   // wParam: TVGN_*, lParam: item
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;    // wParam: TVGN_CARET, lParam: item
constexpr UINT TVM_GETITEM = TV_FIRST + 12;       // lParam: TVITEM*
constexpr UINT TVM_SETITEM = TV_FIRST + 13;       // lParam: TVITEM*
constexpr UINT TVM_HITTEST = TV_FIRST + 17;       // lParam: TVHITTESTINFO*
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20; // lParam: item

// mask (TVIF_*) names the fields that count in a call; the others are ignored when setting and
// need not be filled when reading.
struct TVITEM
{
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    // Names the bits of state that count. state 0 with stateMask TVIS_EXPANDED speaks of that bit
    // alone and leaves TVIS_SELECTED out of it.
    UINT stateMask;
    LPSTR pszText; // GBK; on reading, a buffer of cchTextMax bytes
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
using TV_ITEM = TVITEM;
using LPTVITEM = TVITEM*;

struct TVINSERTSTRUCT
{
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEM item;
};
using TV_INSERTSTRUCT = TVINSERTSTRUCT;
using LPTVINSERTSTRUCT = TVINSERTSTRUCT*;

// pt is filled in by the caller; flags (TVHT_*) and hItem are the answer.
struct TVHITTESTINFO
{
    POINT pt; // tree window coordinates
    UINT flags;
    HTREEITEM hItem;
};

struct NMTREEVIEW
{
    NMHDR hdr;
    UINT action; // TVC_*
    // Either item's hItem can be null, for instance itemNew after everything was deleted, so check
    // it before using its lParam.
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
using NM_TREEVIEW = NMTREEVIEW;

// TVN_KEYDOWN: the key's virtual key code (letters as their capitals).
struct NMTVKEYDOWN
{
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
using LPNMTVKEYDOWN = NMTVKEYDOWN*;
using LPNMTREEVIEW = NMTREEVIEW*;

// List control.
constexpr int LVCFMT_LEFT = 0x0;
// Right is 1 and centre is 2 here, the reverse of SS_* and ES_*, so alignment values cannot be
// passed from one to the other.
constexpr int LVCFMT_RIGHT = 0x1;
constexpr int LVCFMT_CENTER = 0x2;

constexpr UINT LVIF_TEXT = 0x1;
constexpr UINT LVIF_IMAGE = 0x2;
constexpr UINT LVIF_PARAM = 0x4;
constexpr UINT LVIF_STATE = 0x8;

constexpr UINT LVIS_FOCUSED = 0x1;
constexpr UINT LVIS_SELECTED = 0x2;

constexpr UINT LVNI_ALL = 0x0;
constexpr UINT LVNI_FOCUSED = 0x1;
constexpr UINT LVNI_SELECTED = 0x2;

// iItem is the row and iSubItem the column, both counted from 0; column 0 is the item's own label.
struct LVITEM
{
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using LV_ITEM = LVITEM;

struct NMLISTVIEW
{
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Set beside uOldState this shows what changed: a row has just been selected when
    // LVIS_SELECTED is set here and clear there.
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using NM_LISTVIEW = NMLISTVIEW;

// LVN_BEGINLABELEDIT / LVN_ENDLABELEDIT: item.pszText is the edited text (GBK), or null when the
// edit was cancelled. A nonzero result to LVN_ENDLABELEDIT accepts the text.
struct NMLVDISPINFO
{
    NMHDR hdr;
    // Check pszText for null before reading it; iItem and iSubItem tell which cell was edited.
    LVITEM item;
};
using LV_DISPINFO = NMLVDISPINFO;
