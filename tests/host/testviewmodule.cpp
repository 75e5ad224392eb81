// A small view module for the host's tests: a plain child window with the four exports, writing
// every call it gets to the file named by QV_TEST_VIEW_LOG. Built twice: complete, and without
// GetCommandBase (TEST_VIEW_WITHOUT_COMMANDS).
#include "platform/wnd.h"
#include "resource/commandbase.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace
{
// The file is opened in append mode and closed again for each line, so a line is complete on disk
// before the call goes on, and lines keep the order of the calls. With the variable unset or
// empty, nothing is written.
void Log(const std::string& line)
{
    const char* pszFile = std::getenv("QV_TEST_VIEW_LOG");
    if (!pszFile || !*pszFile)
        return;
    if (FILE* f = std::fopen(pszFile, "a"))
    {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

class CTestView : public CWnd, public CCommandBase
{
public:
    HWND GetHwnd() override { return GetSafeHwnd(); }
    int ExecuteCommand(const char* pszName, const void* pArgument) override
    {
        std::string line = std::string("ExecuteCommand ") + (pszName ? pszName : "(null)");
        if (pArgument)
            line += std::string(" ") + static_cast<const char*>(pArgument); // GBK bytes, as sent
        Log(line);
        return 0;
    }
    void OnSize(UINT nType, int cx, int cy)
    {
        CWnd::OnSize(nType, cx, cy);
        Log("WM_SIZE " + std::to_string(cx) + " " + std::to_string(cy));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestView, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

std::map<HWND, std::unique_ptr<CTestView>>& Views()
{
    // The map owns the views, keyed by window handle; callers get plain pointers that last until
    // the entry is erased.
    static std::map<HWND, std::unique_ptr<CTestView>> views;
    return views;
}

// GetCommandBase is the one caller, so the build without it leaves this function unused; the
// attribute keeps the compiler quiet about that.
[[maybe_unused]] CTestView* Find(HWND hView)
{
    auto it = Views().find(hView);
    return it == Views().end() ? nullptr : it->second.get();
}
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) HWND CreateDLLWindow(HWND hParent)
    {
        Log("CreateDLLWindow");
        CWnd* pParent = CWnd::FromHandlePermanent(hParent);
        // The call is logged before this check, so a refused creation still shows in the log.
        if (!pParent || std::getenv("QV_TEST_VIEW_REFUSE"))
            return nullptr;
        auto pView = std::make_unique<CTestView>();
        if (!pView->Create(nullptr, "test view", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), pParent, 1))
            return nullptr;
        // The handle is read before the move, since pView is empty afterwards.
        HWND hView = pView->GetSafeHwnd();
        Views()[hView] = std::move(pView);
        return hView;
    }

    __attribute__((visibility("default"))) void DeleteDLLWindow(HWND hView)
    {
        Log("DeleteDLLWindow");
        // Erasing the entry destroys the view object; an unknown handle erases nothing.
        Views().erase(hView);
    }

#ifndef TEST_VIEW_WITHOUT_COMMANDS
    __attribute__((visibility("default"))) CCommandBase* GetCommandBase(HWND hView)
    {
        Log("GetCommandBase");
        // An unknown handle gives null. The map keeps ownership, so the pointer is dead once
        // DeleteDLLWindow has run for this handle.
        return Find(hView);
    }
#endif

    __attribute__((visibility("default"))) void SetViewSite(HWND hView, int nSite)
    {
        Log("SetViewSite " + std::to_string(nSite));
    }
}
