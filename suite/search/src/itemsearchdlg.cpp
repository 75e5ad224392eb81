#include "search/itemsearchdlg.h"

#include "dbconnect/qvdbconnect.h"
#include "search/qvpdmsearchfunction.h"
#include "storage/viewwritetransaction.h"
#include "ui/noticecaption.h"
#include "user/user.h"

namespace
{
constexpr UINT_PTR kSearchTimer = 1;
constexpr UINT_PTR kFollowTimer = 2;
// How often the window asks whether another client committed (SQLite; PostgreSQL tells it).
constexpr UINT kFollowMs = 250;
constexpr int kPage = 200;
constexpr int kCap = 10000;

// The tree load's rule: who may see which views. PostgreSQL applies it on the server.
CItemSearch::CScope UserScope(const _ConnectionPtr& pConnection, CQVDBConnect* pConnect)
{
    CUser* pUser = GetCurrentUser();
    if (!pUser)
        return {};
    const CString strLogin = pUser->GetLogName();
    return CItemSearch::ScopeOf(pConnection, strLogin, strLogin.CompareNoCase("admin") == 0,
                                pUser->HasedRight("视图管理") != 0, pUser->HasedRight("数据超级查看") != 0,
                                pConnect->FetchServerDate(0));
}
} // namespace

BEGIN_MESSAGE_MAP(CItemSearchDlg, CDialog)
ON_EN_CHANGE(IDC_ITEMSEARCH_TEXT, OnChangeText)
ON_NOTIFY(NM_DBLCLK, IDC_ITEMSEARCH_RESULTS, OnDblClkResults)
ON_BN_CLICKED(IDC_ITEMSEARCH_TREE, OnTreeFind)
ON_MESSAGE(WM_TIMER, OnTimer)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CItemSearchDlg::CItemSearchDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

void CItemSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ITEMSEARCH_RESULTS, m_listResults);
    DDX_Text(pDX, IDC_ITEMSEARCH_TEXT, m_strText);
}

BOOL CItemSearchDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_listResults.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_listResults.InsertColumn(0, "视图", LVCFMT_LEFT, 70);
    m_listResults.InsertColumn(1, "位置", LVCFMT_LEFT, 200);
    m_listResults.InsertColumn(2, "名称", LVCFMT_LEFT, 90);
    m_listResults.InsertColumn(3, "匹配", LVCFMT_LEFT, 200);
    if (CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect())
        m_pConnection = pConnect->GetPtrPDM();
    StartFollowing();
    ShowStatus("输入至少两个字: 搜索所有视图的名称、编号、零件代号、图号、备注和文档");
    return TRUE;
}

void CItemSearchDlg::StartFollowing()
{
    if (!m_pConnection)
        return;
    if (m_pConnection->GetDriver() == CAdoDriver::Postgres)
        m_nListener =
            m_pConnection->Listen(CViewWriteTransaction::ChangeChannel(), [this] { m_bChanged = true; });
    else
        m_nDataVersion = m_pConnection->DataVersion();
    SetTimer(kFollowTimer, kFollowMs);
}

void CItemSearchDlg::OnDestroy()
{
    KillTimer(kSearchTimer);
    KillTimer(kFollowTimer);
    if (m_nListener && m_pConnection)
        m_pConnection->StopListening(m_nListener);
    m_nListener = 0;
    CDialog::OnDestroy();
}

void CItemSearchDlg::OnChangeText()
{
    // Each key starts the pause again: the search for the text before it never runs.
    SetTimer(kSearchTimer, kTypingPauseMs);
}

LRESULT CItemSearchDlg::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kSearchTimer)
    {
        KillTimer(kSearchTimer);
        SearchNow();
    }
    else if (wParam == kFollowTimer && m_pConnection)
    {
        if (m_pConnection->GetDriver() == CAdoDriver::Sqlite)
        {
            const long long nVersion = m_pConnection->DataVersion();
            if (nVersion != m_nDataVersion)
                m_bChanged = true;
            m_nDataVersion = nVersion;
        }
        // Another client's commit: the results as they are now, once the typing is done.
        if (m_bChanged && !m_strSearched.IsEmpty())
        {
            m_bChanged = false;
            SearchNow();
        }
    }
    return 0;
}

void CItemSearchDlg::SearchNow()
{
    UpdateData(TRUE);
    const CString strText = CString(m_strText).Trim();
    if (CItemSearch::CharacterCount(strText) < CItemSearch::MinimumLength())
    {
        m_strSearched.Empty();
        ShowResults({});
        ShowStatus("输入至少两个字: 搜索所有视图的名称、编号、零件代号、图号、备注和文档");
        return;
    }
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    if (!m_pConnection || !pConnect)
    {
        ShowStatus("没有数据库连接, 不能搜索");
        return;
    }
    try
    {
        const CSearchResult result = CItemSearch::Run(
            m_pConnection, strText, UserScope(m_pConnection, pConnect), CString(), kPage, kCap);
        m_strSearched = strText;
        ShowResults(result);
        if (result.hits.empty())
            ShowStatus("没有找到");
        else if (result.bMore)
            ShowStatus(
                CString::Formatted("显示前 %d 条, 共超过 10,000 条", static_cast<int>(result.hits.size())));
        else if (result.nTotal > static_cast<long long>(result.hits.size()))
            ShowStatus(CString::Formatted("显示前 %d 条, 共 %lld 条", static_cast<int>(result.hits.size()),
                                          result.nTotal));
        else
            ShowStatus(CString::Formatted("共 %d 条", static_cast<int>(result.hits.size())));
    }
    catch (const _com_error& e)
    {
        ShowResults({});
        ShowStatus(CString("搜索失败: ") + e.Description());
    }
}

CString CItemSearchDlg::MarkedText(const CSearchHit& hit)
{
    CString strText = hit.strMatched;
    if (hit.nMatchAt >= 0)
        strText = strText.Left(hit.nMatchAt) + "【" + strText.Mid(hit.nMatchAt, hit.nMatchLength) + "】" +
                  strText.Mid(hit.nMatchAt + hit.nMatchLength);
    return CString(CSearchHit::FieldName(hit.field)) + ": " + strText;
}

void CItemSearchDlg::ShowResults(const CSearchResult& result)
{
    // The chosen result stays chosen when it is still there.
    const int nSelected = m_listResults.GetNextItem(-1, LVNI_SELECTED);
    const CSearchHit chosen =
        nSelected >= 0 && nSelected < static_cast<int>(m_hits.size()) ? m_hits[nSelected] : CSearchHit();
    m_hits = result.hits;
    m_listResults.DeleteAllItems();
    for (size_t i = 0; i < m_hits.size(); ++i)
    {
        const CSearchHit& hit = m_hits[i];
        const int nRow = m_listResults.InsertItem(static_cast<int>(i), hit.strView);
        m_listResults.SetItemText(nRow, 1, hit.LocatePath());
        m_listResults.SetItemText(nRow, 2, hit.strCode);
        m_listResults.SetItemText(nRow, 3, MarkedText(hit));
        if (nSelected >= 0 && hit.strView == chosen.strView && hit.LocatePath() == chosen.LocatePath() &&
            hit.field == chosen.field && hit.strMatched == chosen.strMatched)
            m_listResults.SetItemState(nRow, LVIS_SELECTED, LVIS_SELECTED);
    }
}

void CItemSearchDlg::ShowStatus(const CString& strText)
{
    if (CWnd* pStatus = GetDlgItem(IDC_ITEMSEARCH_STATUS))
        pStatus->SetWindowText(strText);
}

CString CItemSearchDlg::StatusText() const
{
    CString strText;
    if (CWnd* pStatus = GetDlgItem(IDC_ITEMSEARCH_STATUS))
        pStatus->GetWindowText(strText);
    return strText;
}

void CItemSearchDlg::OnOK()
{
    // Enter in the box before the pause ended searches first.
    if (UpdateData(TRUE) && CString(m_strText).Trim() != m_strSearched)
        SearchNow();
    int nRow = m_listResults.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0 && !m_hits.empty())
        nRow = 0;
    if (nRow < 0 || nRow >= static_cast<int>(m_hits.size()))
        return;
    const CSearchHit& hit = m_hits[nRow];
    if (CQVPDMSearchFunction::ShowResult(hit.strView, hit.LocatePath()))
    {
        EndDialog(IDOK);
        return;
    }
    MessageBox(CString("视图 ") + hit.strView + " 中没有找到 " + hit.LocatePath() + ", 请刷新视图再试",
               kNoticeCaption, MB_OK | MB_ICONWARNING);
}

void CItemSearchDlg::OnDblClkResults(NMHDR*, LRESULT* pResult)
{
    if (m_listResults.GetNextItem(-1, LVNI_SELECTED) >= 0)
        OnOK();
    if (pResult)
        *pResult = 0;
}

void CItemSearchDlg::OnTreeFind()
{
    if (CQVPDMSearchFunction::ShowTreeSearch() == IDOK)
        EndDialog(IDOK);
}
