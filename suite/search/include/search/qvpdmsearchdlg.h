// The search window: lists the items below the current item whose label contains a text and
// selects the chosen one in the tree, or steps to the next or previous such item of the whole tree
// from the current one on, wrapping at either end. Letter case is ignored.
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
        IDC_SEARCH_RESULTS = 5103,
        IDC_SEARCH_NEXT = 5104,
        IDC_SEARCH_PREV = 5105
    };

    // Searches pTree below startItem (the whole tree for a null item).
    CQVPDMSearchDlg(CTreeCtrlEx* pTree, CTreeCursor startItem, CWnd* pParent = nullptr);

    CString m_strText;
    CListCtrl m_listResults;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnFind();
    void OnFindNext();
    void OnFindPrevious();

    DECLARE_MESSAGE_MAP()

private:
    void Collect(HTREEITEM hItem, const CString& strPath);
    CString ParentPath(HTREEITEM hItem) const;
    void ShowFound();
    void Step(bool bForward);
    // The match after (or before) hStart in the order of the tree, wrapping; hStart itself last.
    HTREEITEM FindFrom(HTREEITEM hStart, bool bForward) const;
    // Items in depth-first order; null gives the first (the last) item of the tree.
    HTREEITEM NextInTree(HTREEITEM hItem) const;
    HTREEITEM PreviousInTree(HTREEITEM hItem) const;
    HTREEITEM LastBelow(HTREEITEM hItem) const;
    bool Matches(HTREEITEM hItem) const;

    CTreeCtrlEx* m_pTree;
    CTreeCursor m_startItem;
    // Where the next or previous search starts: the item it found last, at first the current item.
    HTREEITEM m_hPosition = nullptr;
    // The items found by the last search, in tree order.
    std::vector<HTREEITEM> m_found;
    std::vector<CString> m_foundPaths;
};
