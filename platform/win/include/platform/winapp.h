// The application object of a module: one static object per module, started and ended by the module.
#pragma once

#include "platform/cmdtarget.h"

class CModuleState;

class CWinApp : public CCmdTarget
{
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Joins the application object to its module (the module's AfxGetApp answers it).
    void AttachToModule(CModuleState* pModuleState);
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    const char* m_pszAppName;

    DECLARE_MESSAGE_MAP()

private:
    CModuleState* m_pModuleState = nullptr;
};

// The application object of the current module; null when it has none.
CWinApp* AfxGetApp();
// Hosting of embedded controls; nothing to set up here.
void AfxEnableControlContainer();
