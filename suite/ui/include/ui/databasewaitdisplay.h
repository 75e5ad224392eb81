// While a statement waits for a database that another program holds locked, the user sees the
// wait cursor and a status text in the main window's status bar, instead of a frozen window.
#pragma once

#include "platform/cstring.h"

class CDatabaseWaitDisplay
{
public:
    // Hands the display to the database layer; done once when the library is loaded.
    static void Install();
    static void Uninstall();
    // The text shown while a wait lasts (GBK).
    static CString WaitText();
    static bool IsWaiting();
    // A text in the main window's status bar (GBK; empty clears it).
    static void ShowStatusText(const CString& strText);

private:
    static void OnBusyWait(bool bWaiting);
};
