// While a mouse notification runs, GetCursorPos answers the position of that click.
#pragma once

#include <QPoint>

class CClickPosition
{
public:
    explicit CClickPosition(QPoint ptGlobal);
    ~CClickPosition();
    CClickPosition(const CClickPosition&) = delete;
    CClickPosition& operator=(const CClickPosition&) = delete;

private:
    bool m_bHadPrevious;
    QPoint m_ptPrevious;
};

// While the user answers a modal dialog, message box or menu, the pointer is the normal one even
// when a wait cursor is active around it.
class CUserTurnCursor
{
public:
    CUserTurnCursor();
    ~CUserTurnCursor();
    CUserTurnCursor(const CUserTurnCursor&) = delete;
    CUserTurnCursor& operator=(const CUserTurnCursor&) = delete;

private:
    bool m_bPushed;
};

// While a key notification is handled, GetKeyState answers with that key event's modifiers (the
// application's own state is not kept up to date by synthesized events).
class CKeyModifiers
{
public:
    explicit CKeyModifiers(Qt::KeyboardModifiers modifiers);
    ~CKeyModifiers();
    CKeyModifiers(const CKeyModifiers&) = delete;
    CKeyModifiers& operator=(const CKeyModifiers&) = delete;

private:
    bool m_bHadPrevious;
    Qt::KeyboardModifiers m_previous;
};
