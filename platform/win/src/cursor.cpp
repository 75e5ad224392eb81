/*
 * Answers questions about the pointer position and modifier keys, and manages the wait cursor.
 * CClickPosition and CKeyModifiers put a value in front of Qt's and restore the earlier one when
 * they go, so nested ones must end in reverse order. Wait cursor calls are counted, and just the
 * outermost pair touches Qt's stack of override cursors. The state is shared without locking.
 */
#include "platform/cursor.h"

#include "pointerstate.h"
#include "wndmap.h"

#include <QCursor>
#include <QGuiApplication>

#include <optional>

namespace
{
std::optional<QPoint> s_clickPosition;
std::optional<Qt::KeyboardModifiers> s_keyModifiers;
QPoint s_setPosition;
int s_nWaitDepth = 0;
// Tells whether a cursor was really pushed: without a Qt application the depth still counts, but
// there is nothing to pop.
bool s_bOverridePushed = false;
} // namespace

CClickPosition::CClickPosition(QPoint ptGlobal)
    : m_bHadPrevious(s_clickPosition.has_value()), m_ptPrevious(s_clickPosition.value_or(QPoint()))
{
    s_clickPosition = ptGlobal;
}

CClickPosition::~CClickPosition()
{
    if (m_bHadPrevious)
        s_clickPosition = m_ptPrevious;
    else
        s_clickPosition.reset();
}

CKeyModifiers::CKeyModifiers(Qt::KeyboardModifiers modifiers)
    : m_bHadPrevious(s_keyModifiers.has_value()), m_previous(s_keyModifiers.value_or(Qt::NoModifier))
{
    s_keyModifiers = modifiers;
}

CKeyModifiers::~CKeyModifiers()
{
    if (m_bHadPrevious)
        s_keyModifiers = m_previous;
    else
        s_keyModifiers.reset();
}

// Knows Ctrl and Shift; other keys read as up. A pressed key sets the top bit, which makes the
// short negative.
short GetKeyState(int nVirtKey)
{
    const Qt::KeyboardModifiers modifiers =
        s_keyModifiers ? *s_keyModifiers
                       : (QGuiApplication::instance() ? QGuiApplication::keyboardModifiers() : Qt::NoModifier);
    bool bDown = false;
    if (nVirtKey == static_cast<int>(VK_CONTROL))
        bDown = modifiers & Qt::ControlModifier;
    else if (nVirtKey == static_cast<int>(VK_SHIFT))
        bDown = modifiers & Qt::ShiftModifier;
    return bDown ? static_cast<short>(0x8000) : 0;
}

BOOL GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    // A scoped click position wins, then the real pointer, then the last position set.
    QPoint pt = s_setPosition;
    if (s_clickPosition)
        pt = *s_clickPosition;
    else if (QGuiApplication::instance() && !QvIsOffscreen())
        pt = QCursor::pos();
    *lpPoint = POINT{pt.x(), pt.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // Without a real pointer (offscreen) the position set here is the one reported.
    s_setPosition = QPoint(x, y);
    if (QGuiApplication::instance() && !QvIsOffscreen())
        QCursor::setPos(x, y);
    return TRUE;
}

void AfxBeginWaitCursor()
{
    if (s_nWaitDepth++ == 0 && QGuiApplication::instance())
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        s_bOverridePushed = true;
    }
}

void AfxEndWaitCursor()
{
    // An end without a begin is ignored, so the depth cannot go negative.
    if (s_nWaitDepth == 0)
        return;
    if (--s_nWaitDepth == 0 && s_bOverridePushed)
    {
        QGuiApplication::restoreOverrideCursor();
        s_bOverridePushed = false;
    }
}

int AfxGetWaitCursorDepth()
{
    return s_nWaitDepth;
}

CWaitCursor::CWaitCursor()
{
    AfxBeginWaitCursor();
}
CWaitCursor::~CWaitCursor()
{
    AfxEndWaitCursor();
}
void CWaitCursor::Restore()
{
    if (s_bOverridePushed)
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
}

// Lays an arrow over a wait cursor. The destructor pops whatever is on top, so wait cursor calls
// made in between must be balanced by then.
CUserTurnCursor::CUserTurnCursor() : m_bPushed(s_bOverridePushed && QGuiApplication::instance())
{
    if (m_bPushed)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

CUserTurnCursor::~CUserTurnCursor()
{
    if (m_bPushed)
        QGuiApplication::restoreOverrideCursor();
}
