#include "search/qvpdmsearchfunction.h"

#include "search/itemsearchdlg.h"
#include "search/qvpdmsearchdlg.h"

#include <vector>

namespace
{
CTreeCursor g_curTreeItem;
int g_nCurTreeItemUpdates = 0;
std::function<void()> g_curTreeItemListener;

CModuleState g_searchModule("ZUZIRSearch");
const bool g_bRegistered = []
{
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    g_searchModule.AddDialogTemplate(
        {CQVPDMSearchDlg::IDD,
         "查找视图项",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         260,
         180,
         "MS Sans Serif",
         8,
         {
             {WC_STATIC, IDC_STATIC, "名称包含:", kChild | SS_LEFT, 0, 7, 9, 40, 8},
             {WC_EDIT, CQVPDMSearchDlg::IDC_SEARCH_TEXT, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
              0, 50, 7, 140, 14},
             {WC_BUTTON, CQVPDMSearchDlg::IDC_SEARCH_FIND, "查找(&F)", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
              197, 6, 56, 14},
             {WC_LISTVIEW, CQVPDMSearchDlg::IDC_SEARCH_RESULTS, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 26, 246,
              126},
             {WC_BUTTON, CQVPDMSearchDlg::IDC_SEARCH_NEXT, "下一个(&N)", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 7, 158, 56, 14},
             {WC_BUTTON, CQVPDMSearchDlg::IDC_SEARCH_PREV, "上一个(&P)", kChild | WS_TABSTOP | BS_PUSHBUTTON,
              0, 66, 158, 56, 14},
             {WC_BUTTON, IDOK, "定位", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 141, 158, 56, 14},
             {WC_BUTTON, IDCANCEL, "关闭", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 200, 158, 53, 14},
         }});
    g_searchModule.AddDialogTemplate(
        {CItemSearchDlg::IDD,
         "搜索",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         400,
         230,
         "MS Sans Serif",
         8,
         {
             {WC_STATIC, IDC_STATIC, "搜索:", kChild | SS_LEFT, 0, 7, 9, 26, 8},
             {WC_EDIT, CItemSearchDlg::IDC_ITEMSEARCH_TEXT, "",
              kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 36, 7, 357, 14},
             {WC_LISTVIEW, CItemSearchDlg::IDC_ITEMSEARCH_RESULTS, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 26, 386,
              166},
             {WC_STATIC, CItemSearchDlg::IDC_ITEMSEARCH_STATUS, "", kChild | SS_LEFT, 0, 7, 196, 386, 8},
             {WC_BUTTON, CItemSearchDlg::IDC_ITEMSEARCH_TREE, "树中查找(&T)...",
              kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 210, 70, 14},
             {WC_BUTTON, IDOK, "定位", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 278, 210, 56, 14},
             {WC_BUTTON, IDCANCEL, "关闭", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 337, 210, 56, 14},
         }});
    return true;
}();

CQVPDMSearchFunction::ResultShower g_resultShower;

// Compares hWanted by value with handles the tree itself supplies, so the handle of a deleted item
// is never passed to the control. The order of the walk does not matter for a yes or no.
bool IsItemOf(CTreeCtrl& tree, HTREEITEM hWanted)
{
    if (!hWanted)
        return false;
    std::vector<HTREEITEM> pending;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        pending.push_back(h);
    while (!pending.empty())
    {
        const HTREEITEM hItem = pending.back();
        pending.pop_back();
        if (hItem == hWanted)
            return true;
        for (HTREEITEM h = tree.GetChildItem(hItem); h; h = tree.GetNextSiblingItem(h))
            pending.push_back(h);
    }
    return false;
}
} // namespace

CTreeCtrlEx* CQVPDMSearchFunction::m_pTreeEx = nullptr;

void CQVPDMSearchFunction::SetCurTreeItem(CTreeCursor item)
{
    g_curTreeItem = item;
    ++g_nCurTreeItemUpdates;
    // Item and counter are already updated here, so a listener that reads them gets the new
    // values.
    if (g_curTreeItemListener)
        g_curTreeItemListener();
}

void CQVPDMSearchFunction::SetCurTreeItemListener(std::function<void()> listener)
{
    g_curTreeItemListener = std::move(listener);
}

CTreeCursor CQVPDMSearchFunction::GetCurTreeItem()
{
    return g_curTreeItem;
}

int CQVPDMSearchFunction::GetCurTreeItemUpdates()
{
    return g_nCurTreeItemUpdates;
}

int CQVPDMSearchFunction::ShowSearchMain(int)
{
    AFX_MANAGE_STATE(&g_searchModule);
    if (!m_pTreeEx || !m_pTreeEx->GetSafeHwnd())
        return 0;
    CItemSearchDlg dlg(m_pTreeEx->GetParent());
    return dlg.DoModal();
}

void CQVPDMSearchFunction::SetResultShower(ResultShower shower)
{
    g_resultShower = std::move(shower);
}

bool CQVPDMSearchFunction::ShowResult(const CString& strView, const CString& strLocatePath)
{
    return g_resultShower && g_resultShower(strView, strLocatePath);
}

int CQVPDMSearchFunction::ShowTreeSearch()
{
    AFX_MANAGE_STATE(&g_searchModule);
    if (!m_pTreeEx || !m_pTreeEx->GetSafeHwnd())
        return 0;
    // The current item counts only while it is an item of the tree searched: a reload deletes items
    // before the view names a new one.
    const bool bLive = g_curTreeItem.GetTree() == m_pTreeEx && IsItemOf(*m_pTreeEx, g_curTreeItem.GetItem());
    const CTreeCursor start = bLive ? g_curTreeItem : CTreeCursor();
    CQVPDMSearchDlg dlg(m_pTreeEx, start, m_pTreeEx->GetParent());
    return dlg.DoModal();
}
