// The search window: finds the items below the current item whose label contains a text, and
// selects the chosen one in the tree.
#pragma once

#include "platform/afxwin.h"
#include "resource/treectrlex.h"

#include <vector>

class CQVPDMSearchDlg : public CDialog
{
public:
    enum
    {
        IDD = 5100
    };
    enum
    {
        IDC_SEARCH_TEXT = 5101,
        IDC_SEARCH_FIND = 5102,
        IDC_SEARCH_RESULTS = 5103
    };

    // Searches pTree below startItem (the whole tree for a null item).
    CQVPDMSearchDlg(CTreeCtrlEx* pTree, CTreeCursor startItem, CWnd* pParent = nullptr);

    CString m_strText;
    CListCtrl m_listResults;

    // The items found by the last search, in tree order.
    const std::vector<HTREEITEM>& GetFound() const { return m_found; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnFind();

    DECLARE_MESSAGE_MAP()

private:
    void Collect(HTREEITEM hItem, const CString& strPath);
    void ShowFound();

    CTreeCtrlEx* m_pTree;
    CTreeCursor m_startItem;
    std::vector<HTREEITEM> m_found;
    std::vector<CString> m_foundPaths;
};
