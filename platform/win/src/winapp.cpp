/*
 * Registers an application object in a module state, from which AfxGetApp reads it; its destructor
 * clears the entry.
 */
#include "platform/winapp.h"

#include "platform/module.h"

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {}

CWinApp::~CWinApp()
{
    // Another application may have been attached since; its entry must stay.
    if (m_pModuleState && m_pModuleState->m_pCurrentWinApp == this)
        m_pModuleState->m_pCurrentWinApp = nullptr;
}

void CWinApp::AttachToModule(CModuleState* pModuleState)
{
    m_pModuleState = pModuleState;
    if (pModuleState)
        pModuleState->m_pCurrentWinApp = this;
}

CWinApp* AfxGetApp()
{
    return AfxGetModuleState()->m_pCurrentWinApp;
}

void AfxEnableControlContainer() {}
