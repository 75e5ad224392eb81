// The four exports of a view plug-in. Handles from outside are only looked up in the table of
// pages this module made, never dereferenced.
#include "objectpage/objectpage.h"
#include "objectpage/objectpageresources.h"
#include "platform/module.h"

#include <map>
#include <memory>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::map<HWND, std::unique_ptr<CObjectPage>>& Pages()
{
    static std::map<HWND, std::unique_ptr<CObjectPage>> s_pages;
    return s_pages;
}

CObjectPage* FindPage(HWND hPage)
{
    if (!hPage)
        return nullptr;
    auto it = Pages().find(hPage);
    return it == Pages().end() ? nullptr : it->second.get();
}

// Registers the resources as soon as the library is loaded.
const bool s_bModuleReady = (ObjectPageModule(), true);
} // namespace

QV_EXPORT HWND CreateDLLWindow(HWND hParent)
{
    AFX_MANAGE_STATE(&ObjectPageModule());
    CWnd* pParent = CWnd::FromHandlePermanent(hParent);
    if (!pParent)
        return nullptr;
    auto pPage = std::make_unique<CObjectPage>();
    if (!pPage->CreatePage(pParent))
        return nullptr;
    pPage->ShowWindow(SW_SHOW);
    const HWND hPage = pPage->GetSafeHwnd();
    Pages()[hPage] = std::move(pPage);
    return hPage;
}

QV_EXPORT void DeleteDLLWindow(HWND hPage)
{
    AFX_MANAGE_STATE(&ObjectPageModule());
    auto it = Pages().find(hPage);
    if (!hPage || it == Pages().end())
        return;
    std::unique_ptr<CObjectPage> pPage = std::move(it->second);
    Pages().erase(it);
    if (IsWindow(pPage->GetSafeHwnd()))
        pPage->DestroyWindow();
}

QV_EXPORT CCommandBase* GetCommandBase(HWND hPage)
{
    AFX_MANAGE_STATE(&ObjectPageModule());
    CObjectPage* pPage = FindPage(hPage);
    return pPage && IsWindow(hPage) ? pPage : nullptr;
}

// The page has no use for the site value.
QV_EXPORT void SetViewSite(HWND hPage, int nSite)
{
    AFX_MANAGE_STATE(&ObjectPageModule());
    (void)FindPage(hPage);
    (void)nSite;
}
