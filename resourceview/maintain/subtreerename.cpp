// The rename of a sub-tree's stored paths.
#include "viewtreemenu.h"

// Placeholders: the maintenance engineer replaces these.
void CViewTreeMenu::RenameSubTreePaths(const CString&, const CString&)
{
}

int CViewTreeMenu::ExecuteStatement(const CSqlStatement& statement)
{
    return m_pDBConnect ? m_pDBConnect->ExecuteSQLStatement(statement, 0) : 0;
}
