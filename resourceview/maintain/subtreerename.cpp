// The rewrite of a sub-tree's stored paths after its item was renamed.
#include "viewitemdlg.h"

#include "storage/viewpaths.h"
#include "storage/viewstatements.h"

int CViewItemDlg::RenameSubTreePaths(CQVDBConnect* pDBConnect, const CString& strViewName,
                                     const CString& strPathName, const CString& strNewName,
                                     const CString& strOldName)
{
    // The database matches paths ignoring letter case: a change of case alone moves nothing.
    if (strNewName.CompareNoCase(strOldName) == 0)
        return 1;
    const CString strOldPrefix = CViewPaths::ChildPrefix(strViewName, strPathName, strOldName);
    const CString strNewPrefix = CViewPaths::ChildPrefix(strViewName, strPathName, strNewName);
    if (!pDBConnect || !pDBConnect->GetPtrPDM())
        return 0;
    return pDBConnect->ExecuteSQLStatement(
        CViewStatements::UpdateSubTreePaths(strViewName, strOldPrefix, strNewPrefix,
                                            pDBConnect->GetPtrPDM()->GetDriver()),
        0);
}
