// The process-wide map of window handles to their objects, and the widget helpers shared by the
// window classes.
#pragma once

#include "platform/wnd.h"

class QWidget;
class QString;

class CWndMap
{
public:
    // A handle never handed out before; handles are not reused, so a stale one stays unknown.
    static HWND Register(CWnd* pWnd);
    static void Rebind(HWND hWnd, CWnd* pWnd);
    static void Unregister(HWND hWnd);
    static CWnd* Lookup(HWND hWnd);
    // Handle stored on a widget (0 when none).
    static HWND HandleOf(const QWidget* pWidget);
    static void SetHandle(QWidget* pWidget, HWND hWnd);
    // Creation order of windows, for group and tab order.
    static unsigned long NextSequence();
};

// Makes the Qt widget of a control class (WC_*), or a plain window for null/unknown classes.
QWidget* QvCreateControlWidget(const char* pszClass, DWORD dwStyle, DWORD dwExStyle, const char* pszText,
                               QWidget* pParent);
// The object for a template control of that class.
CWnd* QvNewControlObject(const char* pszClass);
// Puts a radio button into the group of the radio created just before it, or starts a group.
void QvJoinRadioGroup(CWnd* pRadio, CWnd* pPrevious);
// Child windows of a window in creation order.
std::vector<CWnd*> QvChildWindows(const CWnd* pParent);

// Window text as the platform sees it (multi-line edits use "\r\n").
QString QvWidgetText(const QWidget* pWidget);
void QvSetWidgetText(QWidget* pWidget, const QString& text);
// The widget whose coordinates are the window's client coordinates (a scroll area's viewport).
QWidget* QvClientWidget(QWidget* pWidget);
bool QvIsOffscreen();
