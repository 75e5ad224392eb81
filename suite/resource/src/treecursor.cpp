/*
 * Lets one tree item be walked and extended through its cursor, passing each step to the tree
 * control. Results keep the tree even when the item is null, so a step past the last sibling or
 * above the top level can be tested with IsNull.
 */
#include "resource/treecursor.h"

#include "resource/treectrlex.h"

CTreeCursor CTreeCursor::AddTail(const char* pszText, int nImage) const
{
    if (!m_pTree)
        return {};
    // TVI_ROOT makes the new item a top-level one.
    const HTREEITEM hParent = m_hTreeItem ? m_hTreeItem : TVI_ROOT;
    return {m_pTree->InsertItem(pszText, nImage, nImage, hParent, TVI_LAST), m_pTree};
}

CTreeCursor CTreeCursor::AddTail(const CString& strText, int nImage, int nSelectedImage, LPARAM lParam) const
{
    if (!m_pTree)
        return {};
    return {
        m_pTree->AppendItem(m_hTreeItem ? m_hTreeItem : TVI_ROOT, strText, nImage, nSelectedImage, lParam),
        m_pTree};
}

CTreeCursor CTreeCursor::GetChild() const
{
    if (!m_pTree || !m_hTreeItem)
        return {nullptr, m_pTree};
    // The qualified call gets the plain handle; CTreeCtrlEx hides this name with a version
    // returning a cursor.
    return {m_pTree->CTreeCtrl::GetChildItem(m_hTreeItem), m_pTree};
}

CTreeCursor CTreeCursor::GetNextSibling() const
{
    if (!m_pTree || !m_hTreeItem)
        return {nullptr, m_pTree};
    return {m_pTree->GetNextSiblingItem(m_hTreeItem), m_pTree};
}

CTreeCursor CTreeCursor::GetParent() const
{
    if (!m_pTree || !m_hTreeItem)
        return {nullptr, m_pTree};
    return {m_pTree->GetParentItem(m_hTreeItem), m_pTree};
}

CString CTreeCursor::GetText() const
{
    if (!m_pTree || !m_hTreeItem)
        return {};
    return m_pTree->GetItemText(m_hTreeItem);
}
