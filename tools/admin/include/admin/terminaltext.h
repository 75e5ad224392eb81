// Texts of the database, and of files being imported, as the administrator's terminal shows them.
// Whoever may write a label could otherwise clear the screen, move the cursor or print a line of
// his own; a control character is shown as an escape instead.
#pragma once

#include "platform/cstring.h"

#include <string>

// UTF-8 for the terminal: the C0 controls (the tab and the line ends too) and DEL as \xNN, the C1
// controls as \u00NN, a byte that is not part of UTF-8 as \xNN; all else as it is. A backslash
// stays as it is: it closes each label of a path.
std::string TerminalText(const CString& strText);
