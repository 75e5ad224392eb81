// The four exports by which a host drives the view. A handle from outside is only looked up in the
// platform's handle map, never dereferenced.
#include "resourceviewapp.h"
#include "resourceviewres.h"
#include "resourcemainview.h"
#include "viewtreemenu.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// The menu and move commands of every view; they keep no state between calls.
CMaintainCommands g_treeCommands;

CResourceMainView* FindView(HWND hView)
{
    return dynamic_cast<CResourceMainView*>(CWnd::FromHandlePermanent(hView));
}
} // namespace

QV_EXPORT HWND CreateDLLWindow(HWND hParent)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    CWnd* pParent = CWnd::FromHandlePermanent(hParent);
    auto* pView = new CResourceMainView();
    pView->m_pTreeCommands = &g_treeCommands;
    if (!pView->CreateView(pParent))
    {
        delete pView;
        return nullptr;
    }
    pView->ShowWindow(SW_SHOW);
    return pView->GetSafeHwnd();
}

QV_EXPORT CCommandBase* GetCommandBase(HWND hView)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    CResourceMainView* pView = FindView(hView);
    return pView ? static_cast<CCommandBase*>(pView) : nullptr;
}

QV_EXPORT void SetViewSite(HWND hView, int nSite)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    if (CResourceMainView* pView = FindView(hView))
        pView->m_nViewSite = nSite;
}

QV_EXPORT void DeleteDLLWindow(HWND hView)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    CResourceMainView* pView = FindView(hView);
    if (!pView)
        return;
    if (pView->GetSafeHwnd())
        pView->DestroyWindow();
    delete pView;
}
