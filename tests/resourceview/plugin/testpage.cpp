// A small object page for the view's tests. It writes what happens to it, one line each, into the
// file named by QV_TEST_PAGE_LOG: "create", "command <name> <kind>|<view>|<path>|<code>", "delete",
// "unload". Built in variants that lack an entry point or create no window.
#include "platform/afxwin.h"
#include "resource/commandbase.h"
#include "resource/pagedata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
void Log(const CString& strLine)
{
    const char* pszFile = std::getenv("QV_TEST_PAGE_LOG");
    if (!pszFile || !*pszFile)
        return;
    if (FILE* f = std::fopen(pszFile, "ab"))
    {
        std::fwrite(strLine.GetString(), 1, static_cast<size_t>(strLine.GetLength()), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

class CTestPage : public CWnd, public CCommandBase
{
public:
    HWND GetHwnd() override { return GetSafeHwnd(); }
    int ExecuteCommand(const char* pszName, const void* pArgument) override
    {
        CString strLine = CString("command ") + (pszName ? pszName : "");
        if (pszName && std::strcmp(pszName, "SetPageData") == 0 && pArgument)
        {
            const auto* pData = static_cast<const PageData*>(pArgument);
            strLine += " " + pData->strObjectKind + "|" + pData->strViewName + "|" + pData->strPathName +
                       "|" + pData->strCode;
        }
        Log(strLine);
        return 7; // the view passes the page's answer back
    }
};

CTestPage* FindPage(HWND hWnd)
{
    return dynamic_cast<CTestPage*>(CWnd::FromHandlePermanent(hWnd));
}

// Without DeleteDLLWindow the view can only destroy the window; the objects go with the library.
std::vector<CTestPage*> g_undeletedPages;

struct CUnloadLog
{
    ~CUnloadLog()
    {
        for (CTestPage* pPage : g_undeletedPages)
            delete pPage;
        Log("unload");
    }
} g_unloadLog;
} // namespace

#ifndef TESTPAGE_NO_CREATE
QV_EXPORT HWND CreateDLLWindow(HWND hParent)
{
    Log("create");
#ifdef TESTPAGE_NULL_WINDOW
    return nullptr;
#else
    auto* pPage = new CTestPage();
    if (!pPage->Create(nullptr, "page", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10),
                       CWnd::FromHandlePermanent(hParent), 4711))
    {
        delete pPage;
        return nullptr;
    }
#ifdef TESTPAGE_NO_DELETE
    g_undeletedPages.push_back(pPage);
#endif
    return pPage->GetSafeHwnd();
#endif
}
#endif

#ifndef TESTPAGE_NO_GETCOMMANDBASE
QV_EXPORT CCommandBase* GetCommandBase(HWND hPage)
{
    CTestPage* pPage = FindPage(hPage);
    return pPage ? static_cast<CCommandBase*>(pPage) : nullptr;
}
#endif

#ifndef TESTPAGE_NO_DELETE
QV_EXPORT void DeleteDLLWindow(HWND hPage)
{
    CTestPage* pPage = FindPage(hPage);
    if (!pPage)
        return;
    Log("delete");
    pPage->DestroyWindow();
    delete pPage;
}
#endif

QV_EXPORT void SetViewSite(HWND, int) {}
