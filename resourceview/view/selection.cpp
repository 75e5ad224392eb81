// The current item, its path name, and the object page that shows it.
#include "resourcemainview.h"

#include "resource/pagedata.h"
#include "search/qvpdmsearchfunction.h"

void CResourceMainView::OnSelChangedTree(NMHDR*, LRESULT* pResult)
{
    UpdateObjectPage();
    CQVPDMSearchFunction::SetCurTreeItem(m_curItem);
    *pResult = 0;
}

void CResourceMainView::UpdateObjectPage()
{
    if (m_bLoading)
        return;
    m_curItem = m_tree.GetSelectedItem();
    const CString strLabel = m_curItem.GetText();
    m_strCurPath = GetItemPathName(m_curItem);

    PageData data;
    data.strObjectKind = "工程资源";
    if (!IsSameItem(m_curItem, m_rootItem))
    {
        data.strViewName = m_strViewName;
        data.strPathName = m_strCurPath;
        data.strCode = strLabel;
    }
    SendPageCommand("SetPageData", &data);
}

// The labels of the ancestors below the root, each closed by a backslash; the view name for the
// root and the items directly under it.
CString CResourceMainView::GetItemPathName(CTreeCursor item)
{
    CString strPath;
    CTreeCursor node = item;
    while (!IsSameItem(node, m_rootItem))
    {
        const CTreeCursor parent = node.GetParent();
        if (parent.IsNull() || IsSameItem(parent, m_rootItem))
            break;
        strPath = parent.GetText() + "\\" + strPath;
        node = parent;
    }
    return strPath.IsEmpty() ? m_strViewName : strPath;
}
