#include "resource/qvresourcemanagedlg.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/calendardate.h"
#include "storage/userstatements.h"
#include "storage/viewstatements.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"
#include "user/user.h"

namespace
{
// Must stay above g_bRegistered: statics of one file are initialised in the order of their
// definition, and the initialiser below already uses this object.
CModuleState g_resourceModule("ZUZIRResource");
const bool g_bRegistered = []
{
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
    // The combo box has no CBS_SORT and the list no sort style, because their indexes must match
    // m_userLogins and m_grants. The note alone lacks WS_VISIBLE: it starts hidden and
    // OnInitDialog shows it to read-only users.
    g_resourceModule.AddDialogTemplate(
        {CQVResourceManageDlg::IDD,
         "视图维护权限管理",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         300,
         206,
         "MS Sans Serif",
         8,
         {
             {WC_STATIC, IDC_STATIC, "视图:", kChild | SS_LEFT, 0, 7, 8, 26, 8},
             {WC_STATIC, CQVResourceManageDlg::IDC_RIGHT_VIEW, "", kChild | SS_LEFT, 0, 34, 8, 259, 8},
             {WC_LISTVIEW, CQVResourceManageDlg::IDC_RIGHT_LIST, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 20, 286,
              112},
             {WC_STATIC, IDC_STATIC, "用户:", kChild | SS_LEFT, 0, 7, 142, 24, 8},
             {WC_COMBOBOX, CQVResourceManageDlg::IDC_RIGHT_USER, "",
              kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 32, 140, 120, 100},
             {WC_STATIC, IDC_STATIC, "截止日期:", kChild | SS_LEFT, 0, 160, 142, 40, 8},
             {WC_EDIT, CQVResourceManageDlg::IDC_RIGHT_DATE, "",
              kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 202, 140, 60, 14},
             {WC_STATIC, IDC_STATIC, "(YYYYMMDD, 空为不限)", kChild | SS_LEFT, 0, 202, 156, 91, 8},
             {WC_BUTTON, CQVResourceManageDlg::IDC_RIGHT_GRANT, "授予(&G)", kButton, 0, 7, 168, 60, 14},
             {WC_BUTTON, CQVResourceManageDlg::IDC_RIGHT_CHANGE, "修改日期(&C)", kButton, 0, 72, 168, 60, 14},
             {WC_BUTTON, CQVResourceManageDlg::IDC_RIGHT_REVOKE, "收回(&R)", kButton, 0, 137, 168, 60, 14},
             {WC_BUTTON, IDCANCEL, "关闭", kButton, 0, 241, 168, 52, 14},
             {WC_STATIC, CQVResourceManageDlg::IDC_RIGHT_NOTE, "您没有视图管理权限, 只能查看。",
              WS_CHILD | SS_LEFT, 0, 7, 190, 286, 8},
         }});
    return true;
}();

} // namespace

BEGIN_MESSAGE_MAP(CQVResourceManageDlg, CDialog)
ON_BN_CLICKED(IDC_RIGHT_GRANT, OnGrant)
ON_BN_CLICKED(IDC_RIGHT_CHANGE, OnChangeDate)
ON_BN_CLICKED(IDC_RIGHT_REVOKE, OnRevoke)
ON_NOTIFY(NM_CLICK, IDC_RIGHT_LIST, OnClickList)
END_MESSAGE_MAP()

CQVResourceManageDlg::CQVResourceManageDlg(const CString& strViewName, CWnd* pParent)
    : CDialog(IDD, pParent), m_strViewName(strViewName)
{
}

int CQVResourceManageDlg::DoModal()
{
    // Makes this module's state current for the whole modal run, as the dialog template is
    // registered there and not with the caller's module.
    AFX_MANAGE_STATE(&g_resourceModule);
    return CDialog::DoModal();
}

bool CQVResourceManageDlg::IsValidEndDate(const CString& strDate)
{
    return strDate.IsEmpty() || IsCalendarDate(strDate.View());
}

void CQVResourceManageDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RIGHT_LIST, m_listRights);
    DDX_Control(pDX, IDC_RIGHT_USER, m_comboUser);
    DDX_Text(pDX, IDC_RIGHT_DATE, m_strEndDate);
}

BOOL CQVResourceManageDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_listRights and m_comboUser to their
    // windows, so it has to come before any use of them.
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_RIGHT_VIEW, m_strViewName);
    m_listRights.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_listRights.InsertColumn(0, "用户", LVCFMT_LEFT, 140);
    m_listRights.InsertColumn(1, "姓名", LVCFMT_LEFT, 140);
    m_listRights.InsertColumn(2, "截止日期", LVCFMT_LEFT, 120);
    CString strError;
    m_pDBConnect = CQVDBConnect::ObtainPdmConnection(&strError);
    if (!m_pDBConnect)
    {
        MessageBox(CString("不能连接数据库: ") + strError, kNoticeCaption, MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        // Stops before the loading below, which uses m_pDBConnect without testing it.
        return FALSE;
    }
    // Decided once per dialog; the loop below and the three button handlers rely on this value.
    m_bMayChange = DecideMayChange();
    LoadUsers();
    LoadGrants();
    // The empty login means that no row is selected at the start.
    ShowGrants(CString());
    // Read-only for everybody else: the controls that change anything are off.
    for (UINT nID : {IDC_RIGHT_USER, IDC_RIGHT_DATE, IDC_RIGHT_GRANT, IDC_RIGHT_CHANGE, IDC_RIGHT_REVOKE})
        GetDlgItem(nID)->EnableWindow(m_bMayChange);
    GetDlgItem(IDC_RIGHT_NOTE)->ShowWindow(m_bMayChange ? SW_HIDE : SW_SHOW);
    return TRUE;
}

BOOL CQVResourceManageDlg::DecideMayChange() const
{
    const CUser* pUser = GetCurrentUser();
    if (!pUser)
        return FALSE; // nobody logged in may change nothing
    // The comparison ignores case, so "Admin" passes as well, and this login does not need the
    // right checked below.
    if (gbk::CompareNoCase(pUser->GetLogName().View(), "admin") == 0)
        return TRUE;
    return pUser->HasedRight("视图管理") ? TRUE : FALSE;
}

void CQVResourceManageDlg::LoadUsers()
{
    m_comboUser.ResetContent();
    m_userLogins.clear();
    CRecordReader reader(m_pDBConnect->GetPtrPDM(), m_pDBConnect->CloseRecordsets);
    reader.ReadAllOrReport(CUserStatements::SelectUsers(),
                           [this](ADORecordset& rs)
                           {
                               const CString strLogin = rs.GetText(0);
                               const CString strName = rs.GetText(1);
                               const bool bNamed = !strName.IsEmpty() && strName != strLogin;
                               m_comboUser.AddString(bNamed ? strLogin + " (" + strName + ")" : strLogin);
                               m_userLogins.push_back(strLogin);
                           });
}

void CQVResourceManageDlg::LoadGrants()
{
    m_grants.clear();
    CRecordReader reader(m_pDBConnect->GetPtrPDM(), m_pDBConnect->CloseRecordsets);
    const CSqlStatement statement = CViewStatements::SelectMaintainGrants(m_strViewName);
    reader.ReadAllOrReport(statement,
                           [this](ADORecordset& rs) {
                               m_grants.push_back({rs.GetText(0), rs.GetText(1), rs.GetText(2)});
                           });
}

// Redraws the list from m_grants without touching the database, so LoadGrants must run first for
// the rows to be current. A non-empty login selects its row again, ignoring case.
void CQVResourceManageDlg::ShowGrants(const CString& strSelectLogin)
{
    m_listRights.DeleteAllItems();
    for (size_t i = 0; i < m_grants.size(); ++i)
    {
        const CGrant& grant = m_grants[i];
        const int nRow = m_listRights.InsertItem(static_cast<int>(i), grant.strLogin);
        // Users registered without a name have their login stored as one by older tools.
        m_listRights.SetItemText(nRow, 1, grant.strName == grant.strLogin ? CString() : grant.strName);
        // The words for "no limit" exist only in the list. m_grants keeps the empty text, so a
        // click on the row puts an empty date, not these words, into the edit box.
        m_listRights.SetItemText(nRow, 2, grant.strEndDate.IsEmpty() ? CString("不限") : grant.strEndDate);
        if (!strSelectLogin.IsEmpty() && grant.strLogin.CompareNoCase(strSelectLogin) == 0)
            m_listRights.SetItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

// The pointer leads into m_grants and is valid only until the next LoadGrants, which clears that
// vector.
const CQVResourceManageDlg::CGrant* CQVResourceManageDlg::SelectedGrant()
{
    const int nRow = m_listRights.GetNextItem(-1, LVNI_SELECTED);
    // GetNextItem gives -1 when no row is selected.
    if (nRow < 0 || nRow >= static_cast<int>(m_grants.size()))
    {
        MessageBox("请先在列表中选择一个用户...", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    return &m_grants[static_cast<size_t>(nRow)];
}

bool CQVResourceManageDlg::TakeEndDate(CString& strDate)
{
    // Copies the edit box into m_strEndDate, which otherwise still holds the text of the last
    // exchange or click.
    UpdateData(TRUE);
    strDate = m_strEndDate;
    // " 20261231 " is stored as "20261231", and a text of blanks only becomes empty, which means
    // no end date.
    strDate.Trim();
    if (IsValidEndDate(strDate))
        return true;
    MessageBox("截止日期应为 YYYYMMDD 形式的日期 (例如 20261231), 留空表示不限...", kNoticeCaption,
               MB_OK | MB_ICONWARNING);
    return false;
}

// Callers reload the grants only after true, so a failed write leaves the list and the typed
// values as they were.
bool CQVResourceManageDlg::Write(const CSqlStatement& statement)
{
    if (m_pDBConnect->ExecuteSQLStatement(statement, "PDM"))
        return true;
    MessageBox(CString("保存失败:\n") + m_pDBConnect->GetLastError(), kNoticeCaption, MB_OK | MB_ICONERROR);
    return false;
}

void CQVResourceManageDlg::OnGrant()
{
    if (!m_bMayChange)
        return;
    const int nUser = m_comboUser.GetCurSel();
    if (nUser < 0 || nUser >= static_cast<int>(m_userLogins.size()))
    {
        MessageBox("请先选择要授权的用户...", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    CString strDate;
    if (!TakeEndDate(strDate))
        return;
    const CString strLogin = m_userLogins[static_cast<size_t>(nUser)];
    // The unique key makes a second grant of the same right a change of its end date.
    const CSqlStatement grant = CViewStatements::GrantMaintain(m_strViewName, strLogin, strDate);
    if (!Write(grant))
        return;
    LoadGrants();
    ShowGrants(strLogin);
}

void CQVResourceManageDlg::OnChangeDate()
{
    if (!m_bMayChange)
        return;
    const CGrant* pGrant = SelectedGrant();
    if (!pGrant)
        return;
    CString strDate;
    if (!TakeEndDate(strDate))
        return;
    const CString strLogin = pGrant->strLogin;
    if (!Write(CViewStatements::UpdateMaintainEndDate(m_strViewName, strLogin, strDate)))
        return;
    LoadGrants();
    ShowGrants(strLogin);
}

void CQVResourceManageDlg::OnRevoke()
{
    if (!m_bMayChange)
        return;
    const CGrant* pGrant = SelectedGrant();
    if (!pGrant)
        return;
    const CString strLogin = pGrant->strLogin;
    const CString strAsk =
        CString::Formatted("确实要收回用户“%s”对本视图的维护权限吗?", strLogin.GetString());
    if (MessageBox(strAsk, kNoticeCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!Write(CViewStatements::DeleteMaintainGrant(m_strViewName, strLogin)))
        return;
    LoadGrants();
    ShowGrants(CString());
}

// Carries the clicked grant into the input fields, so that its date can be edited and sent with
// OnChangeDate. A click that leaves no row selected changes nothing.
void CQVResourceManageDlg::OnClickList(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    const int nRow = m_listRights.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0 || nRow >= static_cast<int>(m_grants.size()))
        return;
    const CGrant& grant = m_grants[static_cast<size_t>(nRow)];
    m_strEndDate = grant.strEndDate;
    // Written straight to the control, so the box and m_strEndDate agree without a full data
    // exchange.
    SetDlgItemText(IDC_RIGHT_DATE, m_strEndDate);
    for (size_t i = 0; i < m_userLogins.size(); ++i)
    {
        // Looks the login up in m_userLogins, since the combo box text may also contain the name.
        if (m_userLogins[i].CompareNoCase(grant.strLogin) == 0)
            m_comboUser.SetCurSel(static_cast<int>(i));
    }
}
