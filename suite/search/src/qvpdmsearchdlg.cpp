#include "search/qvpdmsearchdlg.h"

#include "ui/noticecaption.h"

namespace
{
// Contains, ignoring the letter case of single-byte letters.
bool ContainsNoCase(CString strText, CString strPart)
{
    return gbk::Find(strText.MakeUpper().View(), strPart.MakeUpper().View()) >= 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CQVPDMSearchDlg, CDialog)
ON_BN_CLICKED(IDC_SEARCH_FIND, OnFind)
ON_BN_CLICKED(IDC_SEARCH_NEXT, OnFindNext)
ON_BN_CLICKED(IDC_SEARCH_PREV, OnFindPrevious)
END_MESSAGE_MAP()

CQVPDMSearchDlg::CQVPDMSearchDlg(CTreeCtrlEx* pTree, CTreeCursor startItem, CWnd* pParent)
    : CDialog(IDD, pParent), m_pTree(pTree), m_startItem(startItem)
{
    m_hPosition = !startItem.IsNull() ? startItem.GetItem()
                  : pTree             ? pTree->CTreeCtrl::GetSelectedItem()
                                      : nullptr;
}

void CQVPDMSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEARCH_RESULTS, m_listResults);
    DDX_Text(pDX, IDC_SEARCH_TEXT, m_strText);
}

BOOL CQVPDMSearchDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_listResults.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_listResults.InsertColumn(0, "名称", LVCFMT_LEFT, 120);
    m_listResults.InsertColumn(1, "位置", LVCFMT_LEFT, 240);
    return TRUE;
}

void CQVPDMSearchDlg::OnFind()
{
    UpdateData(TRUE);
    m_found.clear();
    m_foundPaths.clear();
    if (!m_pTree || m_strText.IsEmpty())
    {
        ShowFound();
        return;
    }
    if (m_startItem.IsNull())
    {
        for (HTREEITEM h = m_pTree->CTreeCtrl::GetRootItem(); h; h = m_pTree->GetNextSiblingItem(h))
            Collect(h, CString());
    }
    else
    {
        Collect(m_startItem.GetItem(), ParentPath(m_startItem.GetItem()));
    }
    ShowFound();
}

// The path of hItem's parent as Locate takes it: the labels below the top item, each closed by a
// backslash (empty for the top item and its children).
CString CQVPDMSearchDlg::ParentPath(HTREEITEM hItem) const
{
    CString strPath;
    for (HTREEITEM h = m_pTree->GetParentItem(hItem); h && m_pTree->GetParentItem(h);
         h = m_pTree->GetParentItem(h))
        strPath = m_pTree->GetItemText(h) + "\\" + strPath;
    return strPath;
}

// Depth first, so the results keep the order of the tree. Each is listed by the path Locate takes,
// so that one can be pasted into the other; the top item is its own label and a backslash.
void CQVPDMSearchDlg::Collect(HTREEITEM hItem, const CString& strPath)
{
    const bool bTop = !m_pTree->GetParentItem(hItem);
    CString strLabel = m_pTree->GetItemText(hItem);
    const CString strItemPath = bTop ? strLabel.Trim() + "\\" : strPath + strLabel + "\\";
    if (Matches(hItem))
    {
        m_found.push_back(hItem);
        m_foundPaths.push_back(strItemPath);
    }
    for (HTREEITEM h = m_pTree->CTreeCtrl::GetChildItem(hItem); h; h = m_pTree->GetNextSiblingItem(h))
        Collect(h, bTop ? CString() : strItemPath);
}

void CQVPDMSearchDlg::ShowFound()
{
    m_listResults.DeleteAllItems();
    for (size_t i = 0; i < m_found.size(); ++i)
    {
        const int nRow = m_listResults.InsertItem(static_cast<int>(i), m_pTree->GetItemText(m_found[i]));
        m_listResults.SetItemText(nRow, 1, m_foundPaths[i]);
    }
}

void CQVPDMSearchDlg::OnOK()
{
    const int nRow = m_listResults.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0 || nRow >= static_cast<int>(m_found.size()))
    {
        MessageBox("请先选择要定位的视图项。", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // The tree reports the selection to its view like a click would.
    m_pTree->SelectItem(m_found[static_cast<size_t>(nRow)]);
    m_pTree->EnsureVisible(m_found[static_cast<size_t>(nRow)]);
    EndDialog(IDOK);
}

bool CQVPDMSearchDlg::Matches(HTREEITEM hItem) const
{
    return ContainsNoCase(m_pTree->GetItemText(hItem), m_strText);
}

void CQVPDMSearchDlg::OnFindNext()
{
    Step(true);
}

void CQVPDMSearchDlg::OnFindPrevious()
{
    Step(false);
}

void CQVPDMSearchDlg::Step(bool bForward)
{
    UpdateData(TRUE);
    if (!m_pTree || m_strText.IsEmpty())
        return;
    const HTREEITEM hFound = FindFrom(m_hPosition, bForward);
    if (!hFound)
    {
        MessageBox(CString::Formatted("未找到名称包含“%s”的视图项。", m_strText.GetString()), kNoticeCaption,
                   MB_OK | MB_ICONWARNING);
        return;
    }
    m_hPosition = hFound;
    // The tree reports the selection to its view like a click would.
    m_pTree->SelectItem(hFound);
    m_pTree->EnsureVisible(hFound);
}

HTREEITEM CQVPDMSearchDlg::FindFrom(HTREEITEM hStart, bool bForward) const
{
    // Every item once, then hStart again: the count bounds the walk also when hStart is gone.
    const UINT nCount = m_pTree->GetCount();
    HTREEITEM hItem = hStart;
    for (UINT i = 0; i <= nCount; ++i)
    {
        hItem = bForward ? NextInTree(hItem) : PreviousInTree(hItem);
        if (!hItem)
            hItem = bForward ? NextInTree(nullptr) : PreviousInTree(nullptr); // wrap
        if (!hItem)
            return nullptr;
        if (Matches(hItem))
            return hItem;
        if (hItem == hStart)
            return nullptr;
    }
    return nullptr;
}

HTREEITEM CQVPDMSearchDlg::NextInTree(HTREEITEM hItem) const
{
    if (!hItem)
        return m_pTree->CTreeCtrl::GetRootItem();
    if (const HTREEITEM hChild = m_pTree->CTreeCtrl::GetChildItem(hItem))
        return hChild;
    for (; hItem; hItem = m_pTree->GetParentItem(hItem))
    {
        if (const HTREEITEM hNext = m_pTree->GetNextSiblingItem(hItem))
            return hNext;
    }
    return nullptr;
}

HTREEITEM CQVPDMSearchDlg::PreviousInTree(HTREEITEM hItem) const
{
    if (!hItem)
    {
        HTREEITEM hLast = m_pTree->CTreeCtrl::GetRootItem();
        for (HTREEITEM h = hLast; h; h = m_pTree->GetNextSiblingItem(h))
            hLast = h;
        return hLast ? LastBelow(hLast) : nullptr;
    }
    if (const HTREEITEM hPrevious = m_pTree->GetPrevSiblingItem(hItem))
        return LastBelow(hPrevious);
    return m_pTree->GetParentItem(hItem);
}

// The last item of hItem's sub-tree in depth-first order (hItem itself when it has no children).
HTREEITEM CQVPDMSearchDlg::LastBelow(HTREEITEM hItem) const
{
    for (HTREEITEM hChild = m_pTree->CTreeCtrl::GetChildItem(hItem); hChild;
         hChild = m_pTree->CTreeCtrl::GetChildItem(hItem))
    {
        hItem = hChild;
        for (HTREEITEM h = m_pTree->GetNextSiblingItem(hItem); h; h = m_pTree->GetNextSiblingItem(h))
            hItem = h;
    }
    return hItem;
}
