// The command interface of a view plug-in, and the four exports every view plug-in offers.
//
//   HWND CreateDLLWindow(HWND parent);        the plug-in's child window, or null
//   void DeleteDLLWindow(HWND view);          destroys it; unknown handles do nothing
//   CCommandBase* GetCommandBase(HWND view);  its command interface, null for unknown handles
//   void SetViewSite(HWND view, int site);
#pragma once

#include "platform/windef.h"

class CCommandBase
{
public:
    // The window handle of the view that implements the interface.
    virtual HWND GetHwnd() = 0;
    // Runs a named command; the argument's meaning belongs to the command (a text, the address of
    // a record, ...). Null texts count as empty.
    virtual int ExecuteCommand(const char* pszName, const void* pArgument) = 0;

protected:
    // Not virtual: the interface has exactly the two operations above, and callers never delete
    // through it.
    ~CCommandBase() = default;
};

extern "C"
{
    using PFN_CREATEDLLWINDOW = HWND (*)(HWND parent);
    using PFN_DELETEDLLWINDOW = void (*)(HWND view);
    using PFN_GETCOMMANDBASE = CCommandBase* (*)(HWND view);
    using PFN_SETVIEWSITE = void (*)(HWND view, int site);
}

// Export names, as looked up with GetProcAddress.
inline constexpr const char* QV_EXPORT_CREATEDLLWINDOW = "CreateDLLWindow";
inline constexpr const char* QV_EXPORT_DELETEDLLWINDOW = "DeleteDLLWindow";
inline constexpr const char* QV_EXPORT_GETCOMMANDBASE = "GetCommandBase";
inline constexpr const char* QV_EXPORT_SETVIEWSITE = "SetViewSite";
