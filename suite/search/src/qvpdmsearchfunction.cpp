#include "search/qvpdmsearchfunction.h"

namespace
{
CTreeCursor g_curTreeItem;
int g_nCurTreeItemUpdates = 0;
} // namespace

CTreeCtrlEx* CQVPDMSearchFunction::m_pTreeEx = nullptr;

void CQVPDMSearchFunction::SetCurTreeItem(CTreeCursor item)
{
    g_curTreeItem = item;
    ++g_nCurTreeItemUpdates;
}

CTreeCursor CQVPDMSearchFunction::GetCurTreeItem()
{
    return g_curTreeItem;
}

int CQVPDMSearchFunction::GetCurTreeItemUpdates()
{
    return g_nCurTreeItemUpdates;
}
