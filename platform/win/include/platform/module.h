// Modules and their numbered resources.
//
// Each module (the host, each plug-in) has one CModuleState holding its dialog templates, bitmaps and
// strings by number. Numbered lookups search the current module first, then every other module in
// the order they registered. Every entry point of a plug-in takes the guard, so the plug-in finds its
// own template 11000 even when another module has one too:
//
//   CModuleState g_thisModule("ZMyPlugin");            // one per module, a static object
//   static const bool s_registered = [] {
//       g_thisModule.AddDialogTemplate(kMainTemplate);   // CDialogTemplate data
//       g_thisModule.AddBitmapFile(349, "/path/tree.bmp"); // or AddBitmapData(349, bytes, size)
//       g_thisModule.AddString(57344, "...");
//       return true;
//   }();
//
//   extern "C" HWND CreateDLLWindow(HWND hParent) {
//       AFX_MANAGE_STATE(&g_thisModule);                 // restored on return and on exceptions
//       ...
//   }
#pragma once

#include "platform/cstring.h"
#include "platform/dlgtemplate.h"

#include <map>
#include <vector>

class CWinApp;

class CModuleState
{
public:
    explicit CModuleState(const char* pszName);
    ~CModuleState(); // leaves the resource chain
    CModuleState(const CModuleState&) = delete;
    CModuleState& operator=(const CModuleState&) = delete;

    const CString& GetName() const { return m_strName; }

    // Registering a number again replaces the earlier entry of this module.
    void AddDialogTemplate(const CDialogTemplate& dlgTemplate);
    void AddBitmapFile(UINT nID, const char* pszPath);                           // PNG or BMP; path in GBK
    void AddBitmapData(UINT nID, const unsigned char* pData, std::size_t nSize); // file bytes, copied
    void AddString(UINT nID, const char* pszText);

    // This module's own entries only; null / FALSE when missing.
    const CDialogTemplate* FindDialogTemplate(UINT nID) const;
    const std::vector<unsigned char>* FindBitmap(UINT nID) const; // file bytes
    BOOL FindString(UINT nID, CString& rString) const;

    CWinApp* m_pCurrentWinApp = nullptr;

private:
    CString m_strName;
    std::map<UINT, CDialogTemplate> m_templates;
    std::map<UINT, std::vector<unsigned char>> m_bitmaps;
    std::map<UINT, CString> m_strings;
};

// The current module: the one the innermost guard switched to, else the process's default module.
CModuleState* AfxGetModuleState();
// The process's default module (the host's resources).
CModuleState* AfxGetAppModuleState();
// Switches the current module for the guard's scope; the destructor restores the caller's.
class CModuleStateGuard
{
public:
    explicit CModuleStateGuard(CModuleState* pModuleState);
    ~CModuleStateGuard();
    CModuleStateGuard(const CModuleStateGuard&) = delete;
    CModuleStateGuard& operator=(const CModuleStateGuard&) = delete;

private:
    CModuleState* m_pPrevious;
};
#define AFX_MANAGE_STATE(p) CModuleStateGuard _afxModuleStateGuard(p)

// Lookups along the chain, current module first.
const CDialogTemplate* AfxFindDialogTemplate(UINT nID);
const std::vector<unsigned char>* AfxFindBitmap(UINT nID);
BOOL AfxLoadString(UINT nID, CString& rString);
CString AfxLoadString(UINT nID);

constexpr UINT AFX_IDS_APP_TITLE = 57344;

// Shared libraries on dlopen. The path is GBK. Null when the library cannot be loaded.
HMODULE LoadLibrary(LPCTSTR lpszLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpszProcName);
BOOL FreeLibrary(HMODULE hModule);
// The loader's message for the last failure of LoadLibrary on this thread (GBK).
CString AfxGetLoadLibraryError();
