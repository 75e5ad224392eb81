#include "search/qvpdmsearchdlg.h"

BEGIN_MESSAGE_MAP(CQVPDMSearchDlg, CDialog)
ON_BN_CLICKED(IDC_SEARCH_FIND, OnFind)
END_MESSAGE_MAP()

CQVPDMSearchDlg::CQVPDMSearchDlg(CTreeCtrlEx* pTree, CTreeCursor startItem, CWnd* pParent)
    : CDialog(IDD, pParent), m_pTree(pTree), m_startItem(startItem)
{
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
        Collect(m_startItem, CString());
    }
    ShowFound();
}

// Depth first, so the results keep the order of the tree.
void CQVPDMSearchDlg::Collect(HTREEITEM hItem, const CString& strPath)
{
    const CString strLabel = m_pTree->GetItemText(hItem);
    const CString strItemPath = strPath.IsEmpty() ? strLabel : strPath + "\\" + strLabel;
    if (gbk::Find(strLabel.View(), m_strText.View()) >= 0)
    {
        m_found.push_back(hItem);
        m_foundPaths.push_back(strItemPath);
    }
    for (HTREEITEM h = m_pTree->CTreeCtrl::GetChildItem(hItem); h; h = m_pTree->GetNextSiblingItem(h))
        Collect(h, strItemPath);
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
        MessageBox("请先选择要定位的视图项。", "操作提示", MB_OK | MB_ICONWARNING);
        return;
    }
    // The tree reports the selection to its view like a click would.
    m_pTree->SelectItem(m_found[static_cast<size_t>(nRow)]);
    m_pTree->EnsureVisible(m_found[static_cast<size_t>(nRow)]);
    EndDialog(IDOK);
}
