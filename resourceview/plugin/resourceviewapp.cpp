#include "resourceviewapp.h"

#include "resourceviewres.h"

BEGIN_MESSAGE_MAP(CResourceViewApp, CWinApp)
END_MESSAGE_MAP()

CResourceViewApp::CResourceViewApp() : CWinApp(nullptr)
{
    AfxEnableControlContainer();
}

namespace
{
// Constructed in this order when the library is loaded, destroyed in reverse when it is unloaded.
CModuleState g_module("ZIREririvurEvidEzev");
CResourceViewApp theApp;

// Start: the resources join the registry and the application object its module. Stop: the
// application object ends; the module state leaves the resource chain after it.
struct CModuleLifetime
{
    CModuleLifetime()
    {
        RegisterResourceViewResources(g_module);
        theApp.AttachToModule(&g_module);
        CModuleStateGuard guard(&g_module);
        theApp.InitInstance();
    }
    ~CModuleLifetime()
    {
        CModuleStateGuard guard(&g_module);
        theApp.ExitInstance();
    }
} g_lifetime;
} // namespace

CModuleState& ResourceViewModule()
{
    return g_module;
}
