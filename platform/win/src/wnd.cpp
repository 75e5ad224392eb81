/*
 * Puts windows and their messages on top of Qt widgets. A CWnd holds a widget and a handle, and
 * CWndMap leads from the handle to the CWnd: AttachWidget makes that link, subclassing moves it to
 * another object, and destruction removes it. SendMessage runs through WindowProc to OnWndMsg and,
 * for a message not handled there, to DefWindowProc. A handler may destroy its own window, so
 * DestroyWindow, timers and posted messages keep the handle and look it up again. The free
 * functions near the end do the same work on handles.
 */
#include "platform/wnd.h"

#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "qvwindow.h"
#include "wndmap.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace
{
QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
RECT ToRect(const QRect& r)
{
    // Uses x() + width() because Qt's right() is the last pixel inside: x 10 and width 100 give
    // 110, where right() would give 109.
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
} // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (!m_hWnd)
        return;
    // The derived parts are gone: destroy the window without calling back into them.
    const HWND hWnd = m_hWnd;
    // Children go first, while their widgets still exist; deleting the parent's widget would take
    // them along without a WM_DESTROY.
    for (CWnd* pChild : QvChildWindows(this))
        pChild->DestroyWindow();
    // Taken out of the map before the widget is deleted: the handler of the destroyed signal then
    // finds no CWnd and does not run OnWidgetGone on this half-destroyed object.
    CWndMap::Unregister(hWnd);
    m_hWnd = nullptr;
    QWidget* pWidget = m_pWidget;
    m_pWidget = nullptr;
    delete pWidget;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    return CWndMap::Lookup(hWnd);
}
CWnd* CWnd::FromHandle(HWND hWnd)
{
    // No temporary object is made for an unknown handle, so callers must expect null.
    return CWndMap::Lookup(hWnd);
}

CWnd* CWnd::FromWidget(const QWidget* pWidget)
{
    return CWndMap::Lookup(CWndMap::HandleOf(pWidget));
}

void CWnd::AttachWidget(QWidget* pWidget, UINT nID, DWORD dwStyle, DWORD dwExStyle)
{
    m_pWidget = pWidget;
    m_nID = nID;
    m_dwStyle = dwStyle;
    m_dwExStyle = dwExStyle;
    m_hWnd = CWndMap::Register(this);
    CWndMap::SetHandle(pWidget, m_hWnd);
    // Numbers the windows in the order they were attached; QvChildWindows sorts by it.
    pWidget->setProperty("qvSeq", QVariant::fromValue(static_cast<qulonglong>(CWndMap::NextSequence())));
    // The handler keeps the handle and not this, because by the time the widget goes
    // SubclassWindow may have given it to another CWnd, or this one may be gone.
    const HWND hWnd = m_hWnd;
    QObject::connect(pWidget, &QObject::destroyed,
                     [hWnd]
                     {
                         if (CWnd* pWnd = CWndMap::Lookup(hWnd))
                             pWnd->OnWidgetGone();
                     });
}

void CWnd::OnWidgetGone()
{
    // Qt deleted the widget with its parent: the window is gone without a WM_DESTROY of its own.
    CWndMap::Unregister(m_hWnd);
    // The widget is already being destroyed and must not be deleted again. Clearing the handle
    // makes the destructor, run by delete this, return at once.
    m_hWnd = nullptr;
    m_pWidget = nullptr;
    if (m_bAutoDelete)
        delete this;
}

QWidget* CWnd::CreateWidget(LPCTSTR lpszClassName, DWORD dwStyle, QWidget* pParent)
{
    return QvCreateControlWidget(lpszClassName, dwStyle, 0, nullptr, pParent);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID)
{
    // One object holds one window at a time; it can be created again after DestroyWindow has
    // cleared the handle.
    if (m_hWnd)
        return FALSE;
    AfxEnsureApplication();
    QWidget* pParent = pParentWnd ? pParentWnd->m_pWidget : nullptr;
    // A child needs a parent that has a widget; other windows may do without.
    if ((dwStyle & WS_CHILD) && !pParent)
        return FALSE;
    QWidget* pWidget = CreateWidget(lpszClassName, dwStyle, pParent);
    if (lpszWindowName)
        QvSetWidgetText(pWidget, ToQString(lpszWindowName));
    pWidget->setGeometry(ToQRect(rect));
    // The starting size counts as reported already, so that showing the window at this size does
    // not send a WM_SIZE for it.
    if (auto* pWindow = qobject_cast<CQvWindow*>(pWidget))
        pWindow->SetReportedSize(pWidget->size());
    CWnd* pPrevious = nullptr;
    if (pParentWnd)
    {
        // Asked before AttachWidget, since afterwards the new window would itself be the last of
        // the list.
        const std::vector<CWnd*> siblings = QvChildWindows(pParentWnd);
        pPrevious = siblings.empty() ? nullptr : siblings.back();
    }
    // Must come before WM_CREATE: without a handle SendMessage returns 0 and no handler runs.
    AttachWidget(pWidget, nID, dwStyle, 0);
    QvJoinRadioGroup(this, pPrevious);
    // The structure names height before width and top before left, hence the order of the values.
    CREATESTRUCT cs{nullptr,
                    nullptr,
                    nullptr,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    rect.bottom - rect.top,
                    rect.right - rect.left,
                    rect.top,
                    rect.left,
                    static_cast<LONG>(dwStyle),
                    lpszWindowName,
                    lpszClassName,
                    0};
    // A handler refuses the window by returning -1. It is still hidden at this point, so a refused
    // window never shows up.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        DestroyWindow();
        return FALSE;
    }
    pWidget->setVisible((dwStyle & WS_VISIBLE) != 0);
    return TRUE;
}

// WM_DESTROY comes first, while widget and children can still be used; then the children are
// destroyed, then the widget, and PostNcDestroy comes last. A second call on the same object finds
// no handle and returns FALSE.
BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // Kept in a local variable because a WM_DESTROY handler may delete this object, after which no
    // member may be read.
    const HWND hWnd = m_hWnd;
    SendMessage(WM_DESTROY);
    if (!CWndMap::Lookup(hWnd))
        return TRUE; // a handler destroyed it already
    for (CWnd* pChild : QvChildWindows(this))
        pChild->DestroyWindow();
    // Before the delete for the same reason as in the destructor: the destroyed signal must find
    // no CWnd under this handle.
    CWndMap::Unregister(hWnd);
    m_hWnd = nullptr;
    QWidget* pWidget = m_pWidget;
    m_pWidget = nullptr;
    delete pWidget;
    PostNcDestroy(); // may delete this
    return TRUE;
}

void CWnd::PostNcDestroy()
{
    if (m_bAutoDelete)
        delete this;
}

// Moves handle, widget and styles from the object that has them now to this one. The window itself
// is not created anew and gets no message.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    CWnd* pOld = CWndMap::Lookup(hWnd);
    // Without an old owner, or if this object already has a window, nothing changes. The result is
    // TRUE only if the handle is this object's own.
    if (!pOld || m_hWnd)
        return pOld == this;
    m_hWnd = hWnd;
    m_pWidget = pOld->m_pWidget;
    m_nID = pOld->m_nID;
    m_dwStyle = pOld->m_dwStyle;
    m_dwExStyle = pOld->m_dwExStyle;
    // The old object is emptied before it may be deleted below; otherwise its destructor would
    // destroy the window just taken over.
    pOld->m_hWnd = nullptr;
    pOld->m_pWidget = nullptr;
    // The handle stays the same, so stored handles, running timers and posted messages reach the
    // new object from here on.
    CWndMap::Rebind(hWnd, this);
    if (pOld->m_bAutoDelete)
        delete pOld;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    CWnd* pItem = pParent ? pParent->GetDlgItem(static_cast<int>(nID)) : nullptr;
    return pItem ? SubclassWindow(pItem->m_hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    if (!m_hWnd)
        return nullptr;
    // A platform object takes the window back, so that it still has an owner.
    auto* pHolder = new CWnd();
    // Nobody else holds a pointer to this object; it deletes itself when the window is destroyed
    // or its widget goes.
    pHolder->m_bAutoDelete = TRUE;
    pHolder->m_hWnd = m_hWnd;
    pHolder->m_pWidget = m_pWidget;
    pHolder->m_nID = m_nID;
    pHolder->m_dwStyle = m_dwStyle;
    pHolder->m_dwExStyle = m_dwExStyle;
    CWndMap::Rebind(m_hWnd, pHolder);
    const HWND hWnd = m_hWnd;
    // From here on this object has no window, so it can be deleted without touching the widget, or
    // attached to another handle.
    m_hWnd = nullptr;
    m_pWidget = nullptr;
    return hWnd;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd)
        return 0;
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

namespace
{
QString TimerName(UINT_PTR nIDEvent)
{
    // The object name is the only record of the timer's id: id 5 becomes qv-timer-5, which
    // SetTimer and KillTimer look for.
    return QStringLiteral("qv-timer-%1").arg(static_cast<qulonglong>(nIDEvent));
}
} // namespace

// The timer is a child of the widget: it goes with the window, never firing on a dead one.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    if (!m_pWidget)
        return 0;
    // A timer that already has this id is started again with the new interval instead of getting a
    // twin. Only direct children count, so an equal id in a child window stays out of it.
    auto* pTimer = m_pWidget->findChild<QTimer*>(TimerName(nIDEvent), Qt::FindDirectChildrenOnly);
    if (!pTimer)
    {
        pTimer = new QTimer(m_pWidget);
        pTimer->setObjectName(TimerName(nIDEvent));
        const HWND hWnd = m_hWnd;
        // Sends by handle, so that after subclassing WM_TIMER reaches the window's present owner.
        QObject::connect(pTimer, &QTimer::timeout, pTimer,
                         [hWnd, nIDEvent] { ::SendMessage(hWnd, WM_TIMER, nIDEvent, 0); });
    }
    // A QTimer repeats by default, so WM_TIMER keeps coming until KillTimer.
    pTimer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    if (!m_pWidget)
        return FALSE;
    auto* pTimer = m_pWidget->findChild<QTimer*>(TimerName(nIDEvent), Qt::FindDirectChildrenOnly);
    if (!pTimer)
        return FALSE;
    // Possibly called from its own timeout: it goes once that returned.
    pTimer->stop();
    // The timer lives on until the event loop deletes it. Without its name, a SetTimer of the same
    // id in the meantime makes a new one instead of restarting this one, which is about to go.
    pTimer->setObjectName(QString());
    pTimer->deleteLater();
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The result counts only if the message was handled, so a handler's 0 is told apart from no
    // handler at all.
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Setting the text by message ends in the same call as SetWindowText. Other messages that
    // reach this point give 0.
    if (message == WM_SETTEXT)
    {
        SetWindowText(reinterpret_cast<LPCTSTR>(lParam));
        return TRUE;
    }
    return 0;
}

int CWnd::OnCreate(LPCREATESTRUCT)
{
    return 0;
}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnDestroy() {}

LRESULT CWnd::NotifyParentCommand(WORD nCode)
{
    CWnd* pParent = GetParent();
    if (!pParent)
        return 0;
    // The control's id is in the low word, the notification code in the high word, and the
    // control's handle in lParam.
    return pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), nCode),
                                reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CWnd::NotifyParent(NMHDR* pHeader)
{
    // Only the sender's fields are filled in here, the code is the caller's to set. The parent
    // gets the caller's own structure, so what a handler changes in it is there after the return.
    pHeader->hwndFrom = m_hWnd;
    pHeader->idFrom = m_nID;
    CWnd* pParent = GetParent();
    if (!pParent)
        return 0;
    return pParent->SendMessage(WM_NOTIFY, m_nID, reinterpret_cast<LPARAM>(pHeader));
}

CWnd* CWnd::GetParent() const
{
    if (!m_pWidget)
        return nullptr;
    // Climbs past widgets that have no CWnd, such as the viewport of a scroll area, up to the
    // nearest one that has.
    for (QWidget* p = m_pWidget->parentWidget(); p; p = p->parentWidget())
    {
        if (CWnd* pWnd = FromWidget(p))
            return pWnd;
    }
    return nullptr;
}

// Gives the direct children that have a CWnd. The list is a copy, so destroying the window at hand
// does not disturb a loop over it, as it would a loop over Qt's own child list.
std::vector<CWnd*> QvChildWindows(const CWnd* pParent)
{
    std::vector<std::pair<qulonglong, CWnd*>> found;
    QWidget* pWidget = pParent ? pParent->GetWidget() : nullptr;
    if (!pWidget)
        return {};
    for (QObject* pChild : pWidget->children())
    {
        auto* pChildWidget = qobject_cast<QWidget*>(pChild);
        if (CWnd* pWnd = pChildWidget ? CWnd::FromWidget(pChildWidget) : nullptr)
            found.emplace_back(pChildWidget->property("qvSeq").toULongLong(), pWnd);
    }
    // Qt reorders its child list when a widget is raised or lowered, so the attach number decides.
    // Create relies on this to find the previous sibling.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CWnd*> result;
    for (const auto& entry : found)
        result.push_back(entry.second);
    return result;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    // If several children share an id, the one attached first is found.
    for (CWnd* pChild : QvChildWindows(this))
    {
        if (static_cast<int>(pChild->m_nID) == nID)
            return pChild;
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    return static_cast<int>(m_nID);
}
void CWnd::SetDlgCtrlID(int nID)
{
    m_nID = static_cast<UINT>(nID);
}
DWORD CWnd::GetStyle() const
{
    // Qt knows whether the widget is shown and enabled, and the stored bits may be out of date.
    // They are masked out and set again from the widget.
    DWORD dwStyle = m_dwStyle & ~(WS_VISIBLE | WS_DISABLED);
    // isHidden() is about the widget itself: a child of a parent not yet shown still counts as
    // visible, as WS_VISIBLE does.
    if (m_pWidget && !m_pWidget->isHidden())
        dwStyle |= WS_VISIBLE;
    if (m_pWidget && !m_pWidget->isEnabled())
        dwStyle |= WS_DISABLED;
    return dwStyle;
}
DWORD CWnd::GetExStyle() const
{
    return m_dwExStyle;
}
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    if (!m_hWnd)
        return FALSE;
    // Removing comes before adding, so a bit named in both ends up set.
    m_dwStyle = (m_dwStyle & ~dwRemove) | dwAdd;
    return TRUE;
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    if (m_pWidget)
        QvSetWidgetText(m_pWidget, ToQString(lpszString));
}

void CWnd::GetWindowText(CString& rString) const
{
    rString = m_pWidget ? FromQString(QvWidgetText(m_pWidget)) : CString();
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
{
    if (!lpszStringBuf || nMaxCount <= 0)
        return 0;
    CString text;
    GetWindowText(text);
    // nMaxCount includes the terminator, so 1 leaves room for it alone. The number returned does
    // not count it.
    const int n = gbk::CutAtBoundary(text.View(), nMaxCount - 1);
    std::copy(text.GetString(), text.GetString() + n, lpszStringBuf);
    lpszStringBuf[n] = '\0';
    return n;
}

int CWnd::GetWindowTextLength() const
{
    // Measured on the converted CString and not on Qt's text, so that the length fits what
    // GetWindowText copies.
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (CWnd* pItem = GetDlgItem(nID))
        pItem->SetWindowText(lpszString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    // Emptied first, so that a missing item gives an empty text and 0 instead of what the caller
    // had there.
    rString.Empty();
    if (CWnd* pItem = GetDlgItem(nID))
        pItem->GetWindowText(rString);
    return rString.GetLength();
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    CWnd* pItem = GetDlgItem(nIDButton);
    auto* pButton = pItem ? qobject_cast<QAbstractButton*>(pItem->m_pWidget) : nullptr;
    if (pButton)
        pButton->setChecked(nCheck != 0);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    CWnd* pItem = GetDlgItem(nIDButton);
    auto* pButton = pItem ? qobject_cast<QAbstractButton*>(pItem->m_pWidget) : nullptr;
    return pButton && pButton->isChecked() ? 1 : 0;
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton)
{
    for (CWnd* pChild : QvChildWindows(this))
    {
        const int nID = static_cast<int>(pChild->m_nID);
        auto* pButton = qobject_cast<QAbstractButton*>(pChild->m_pWidget);
        if (!pButton || nID < nIDFirstButton || nID > nIDLastButton)
            continue;
        // Qt does not let the checked button of an exclusive group be unchecked; it loses its mark
        // when the chosen one is checked.
        pButton->setChecked(nID == nIDCheckButton);
    }
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    if (!m_pWidget)
        return FALSE;
    // The return value tells about the time before the call: TRUE if the window was disabled, not
    // whether the call worked.
    const BOOL bWasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(bEnable != FALSE);
    return bWasDisabled;
}

void CWnd::SetRedraw(BOOL bRedraw)
{
    if (m_pWidget)
        m_pWidget->setUpdatesEnabled(bRedraw != FALSE);
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_pWidget && m_pWidget->isEnabled();
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    if (!m_pWidget)
        return FALSE;
    const BOOL bWasVisible = !m_pWidget->isHidden();
    // Only SW_HIDE hides; every other command shows the window.
    m_pWidget->setVisible(nCmdShow != SW_HIDE);
    return bWasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    // Unlike GetStyle, this also takes the ancestors into account: a child of a hidden window is
    // not visible here.
    return m_pWidget && m_pWidget->isVisible();
}

CWnd* CWnd::SetFocus()
{
    // Read before the focus moves, since the caller gets the window that had it.
    CWnd* pOld = GetFocus();
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
    return pOld;
}

CWnd* CWnd::GetFocus()
{
    // The focus may be on an inner widget without a CWnd, so the search climbs to the nearest
    // window that has one.
    for (QWidget* p = QApplication::focusWidget(); p; p = p->parentWidget())
    {
        if (CWnd* pWnd = FromWidget(p))
            return pWnd;
    }
    return nullptr;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    if (!m_pWidget)
        return;
    // Negative sizes become 0: a width of -5 gives 0. If the resize event has already sent
    // WM_SIZE, ReportSize below finds the size unchanged and sends no second one.
    m_pWidget->setGeometry(x, y, std::max(0, nWidth), std::max(0, nHeight));
    // WM_SIZE arrives before MoveWindow returns, also for a hidden window.
    if (auto* pWindow = qobject_cast<CQvWindow*>(m_pWidget))
        pWindow->ReportSize();
    if (bRepaint)
        m_pWidget->update();
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    if (lpRect)
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                   bRepaint);
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    if (!lpRect)
        return;
    if (!m_pWidget)
    {
        *lpRect = RECT{0, 0, 0, 0};
        return;
    }
    const QPoint topLeft = m_pWidget->mapToGlobal(QPoint(0, 0));
    *lpRect = ToRect(QRect(topLeft, m_pWidget->size()));
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    if (!lpRect)
        return;
    // The client area may be an inner widget. Its rectangle starts at 0, 0, so right and bottom
    // are its width and height.
    QWidget* pClient = m_pWidget ? QvClientWidget(m_pWidget) : nullptr;
    *lpRect = pClient ? RECT{0, 0, pClient->width(), pClient->height()} : RECT{0, 0, 0, 0};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    if (!lpPoint || !m_pWidget)
        return;
    const QPoint p = QvClientWidget(m_pWidget)->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{p.x(), p.y()};
}

// Maps both corners of a rectangle with one point mapping of a window.
template <class MapPoint> static void MapRect(LPRECT lpRect, MapPoint map)
{
    if (!lpRect)
        return;
    POINT tl{lpRect->left, lpRect->top};
    POINT br{lpRect->right, lpRect->bottom};
    // A mapping that leaves its point alone, as happens without a widget, leaves the rectangle as
    // it was.
    map(&tl);
    map(&br);
    *lpRect = RECT{tl.x, tl.y, br.x, br.y};
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    MapRect(lpRect, [this](LPPOINT p) { ScreenToClient(p); });
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    if (!lpPoint || !m_pWidget)
        return;
    const QPoint p = QvClientWidget(m_pWidget)->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
    *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::ClientToScreen(LPRECT lpRect) const
{
    MapRect(lpRect, [this](LPPOINT p) { ClientToScreen(p); });
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    // Only for top-level windows: the position worked out below is in screen coordinates, while a
    // child's is relative to its parent.
    if (!m_pWidget || !m_pWidget->isWindow())
        return;
    // The given owner comes first, then the parent widget, then the free area of the screen. If
    // that is empty too, the window stays where it is.
    QWidget* pOwner = pAlternateOwner ? pAlternateOwner->m_pWidget : m_pWidget->parentWidget();
    QRect area = pOwner ? QRect(pOwner->mapToGlobal(QPoint(0, 0)), pOwner->size())
                        : (m_pWidget->screen() ? m_pWidget->screen()->availableGeometry() : QRect());
    if (area.isEmpty())
        return;
    // With the centre at 500, 400, a window of 200 by 100 goes to 400, 350.
    m_pWidget->move(area.center() - QPoint(m_pWidget->width() / 2, m_pWidget->height() / 2));
}

void CWnd::Invalidate(BOOL)
{
    // Only asks for a repaint, which the event loop does later and may merge with others;
    // UpdateWindow paints before it returns.
    if (m_pWidget)
        m_pWidget->update();
}

void CWnd::UpdateWindow()
{
    if (m_pWidget)
        m_pWidget->repaint();
}

BOOL CWnd::RedrawWindow()
{
    if (!m_pWidget)
        return FALSE;
    m_pWidget->update();
    return TRUE;
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
}

// The same on handles: unknown handles are looked up, never dereferenced.
namespace
{
// Runs f on the live window of the handle; FALSE for a handle that names none.
template <class F> BOOL OnLiveWindow(HWND hWnd, F&& f)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    if (!pWnd)
        return FALSE;
    // TRUE tells that the window exists, not that the call had an effect.
    f(*pWnd);
    return TRUE;
}
} // namespace

BOOL IsWindow(HWND hWnd)
{
    return CWndMap::Lookup(hWnd) != nullptr;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    return pWnd ? pWnd->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!CWndMap::Lookup(hWnd) || !QCoreApplication::instance())
        return FALSE;
    // The values are copied and the window is looked up only on delivery, so a message to a window
    // destroyed in between goes nowhere. What a pointer in lParam refers to must live until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [=] { ::SendMessage(hWnd, message, wParam, lParam); },
        Qt::QueuedConnection);
    return TRUE;
}

BOOL DestroyWindow(HWND hWnd)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    return pWnd ? pWnd->DestroyWindow() : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    return pWnd ? pWnd->ShowWindow(nCmdShow) : FALSE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.MoveWindow(x, y, nWidth, nHeight, bRepaint); });
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.GetWindowRect(lpRect); });
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.GetClientRect(lpRect); });
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.ScreenToClient(lpPoint); });
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.ClientToScreen(lpPoint); });
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    // FALSE may mean an unknown handle as well as a window that was enabled before.
    return pWnd ? pWnd->EnableWindow(bEnable) : FALSE;
}

BOOL SetWindowText(HWND hWnd, LPCTSTR lpszString)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.SetWindowText(lpszString); });
}

HWND GetParent(HWND hWnd)
{
    CWnd* pWnd = CWndMap::Lookup(hWnd);
    CWnd* pParent = pWnd ? pWnd->GetParent() : nullptr;
    return pParent ? pParent->m_hWnd : nullptr;
}

HWND GetDlgItem(HWND hDlg, int nID)
{
    CWnd* pWnd = CWndMap::Lookup(hDlg);
    CWnd* pItem = pWnd ? pWnd->GetDlgItem(nID) : nullptr;
    return pItem ? pItem->m_hWnd : nullptr;
}

BOOL InvalidateRect(HWND hWnd, LPCRECT, BOOL bErase)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.Invalidate(bErase); });
}

BOOL UpdateWindow(HWND hWnd)
{
    return OnLiveWindow(hWnd, [&](CWnd& wnd) { wnd.UpdateWindow(); });
}

COLORREF GetSysColor(int nIndex)
{
    QColor c;
    if (QApplication::instance())
    {
        const QPalette pal = QApplication::palette();
        // Indexes other than the two named here get the palette's Base colour.
        c = nIndex == COLOR_WINDOWTEXT ? pal.color(QPalette::WindowText)
            : nIndex == COLOR_BTNFACE  ? pal.color(QPalette::Button)
                                       : pal.color(QPalette::Base);
    }
    else
        c = nIndex == COLOR_WINDOWTEXT ? QColor(0, 0, 0) : QColor(255, 255, 255);
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
