// The rewrite of a sub-tree's stored paths after its item was renamed.
#include "viewtreemenu.h"

#include "resdata/viewpaths.h"
#include "resdata/viewstatements.h"

int CViewTreeMenu::RenameSubTreePaths(CQVDBConnect* pDBConnect, const CString& strViewName,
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
    return ExecuteStatement(pDBConnect, CViewStatements::UpdateSubTreePaths(strViewName, strOldPrefix, strNewPrefix,
                                                                            pDBConnect->GetPtrPDM()->GetDriver()));
}

int CViewTreeMenu::ExecuteStatement(CQVDBConnect* pDBConnect, const CSqlStatement& statement)
{
    return pDBConnect ? pDBConnect->ExecuteSQLStatement(statement, 0) : 0;
}
