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
