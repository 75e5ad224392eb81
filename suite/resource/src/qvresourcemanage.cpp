/*
 * Runs the rights dialog modally for one view, ignoring its result.
 */
#include "resource/qvresourcemanage.h"

#include "resource/qvresourcemanagedlg.h"

void CQVResourceManage::ManagerRight(const CString& strViewName)
{
    CQVResourceManageDlg dlg(strViewName);
    dlg.DoModal();
}
