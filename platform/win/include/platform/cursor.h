// Mouse position and the wait cursor.
#pragma once

#include "platform/windef.h"

// Screen position of the mouse; inside a mouse notification (NM_RCLICK, ...) the position of that click.
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int x, int y);
// Whether a key is down (high bit set), for VK_CONTROL and VK_SHIFT: inside a key notification as
// that key event had them.
short GetKeyState(int nVirtKey);

// Shows the wait cursor while at least one exists (nests).
class CWaitCursor
{
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore(); // shows it again after something reset the cursor
};

void AfxBeginWaitCursor();
void AfxEndWaitCursor();
// How many wait cursors are active now (0: the normal cursor).
int AfxGetWaitCursorDepth();
