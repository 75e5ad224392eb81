#include "common/selectpart.h"

#include "dbconnect/qvdbconnect.h"
#include "storage/partstatements.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"

#include <string_view>
#include <utility>

namespace
{
CModuleState g_commonModule("ZUZIRCommon");
// Runs during static initialisation, so the template is there before DoModal asks for it. It must
// stay below g_commonModule: these variables are initialised in the order they are defined.
const bool g_bRegistered = []
{
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    g_commonModule.AddDialogTemplate(
        {CSelectPart::IDD,
         "选择零部件",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         300,
         200,
         "MS Sans Serif",
         8,
         {
             {WC_STATIC, IDC_STATIC, "查找:", kChild | SS_LEFT, 0, 7, 9, 28, 8},
             {WC_EDIT, CSelectPart::IDC_PART_FILTER, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0,
              36, 7, 200, 14},
             {WC_LISTVIEW, CSelectPart::IDC_PART_LIST, "",
              kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 26, 286,
              146},
             {WC_STATIC, CSelectPart::IDC_PART_COUNT, "", kChild | SS_LEFT, 0, 7, 180, 160, 8},
             {WC_BUTTON, IDOK, "确定", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 183, 178, 52, 14},
             {WC_BUTTON, IDCANCEL, "取消", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 241, 178, 52, 14},
         }});
    return true;
}();

// Single-byte letters only; never the trail byte of a Chinese character.
CString Folded(CString strText)
{
    return strText.MakeUpper();
}
} // namespace

BEGIN_MESSAGE_MAP(CSelectPart, CDialog)
ON_EN_CHANGE(IDC_PART_FILTER, OnChangeFilter)
ON_NOTIFY(NM_DBLCLK, IDC_PART_LIST, OnDblClkList)
END_MESSAGE_MAP()

CSelectPart::CSelectPart(CWnd* pParent) : CDialog(IDD, pParent) {}

int CSelectPart::DoModal()
{
    // Makes this library's module state current for the call, because the template with IDD was
    // added to g_commonModule.
    AFX_MANAGE_STATE(&g_commonModule);
    return CDialog::DoModal();
}

void CSelectPart::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PART_LIST, m_listParts);
    DDX_Text(pDX, IDC_PART_FILTER, m_strFilter);
}

BOOL CSelectPart::OnInitDialog()
{
    // The base call runs DoDataExchange, which ties m_listParts to its window; the columns can be
    // added only after it.
    CDialog::OnInitDialog();
    m_listParts.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // 400 of the list's 429 pixels: the columns fit beside the vertical scroll bar.
    m_listParts.InsertColumn(0, "零部件代号", LVCFMT_LEFT, 140);
    m_listParts.InsertColumn(1, "产品代号", LVCFMT_LEFT, 110);
    m_listParts.InsertColumn(2, "名称", LVCFMT_LEFT, 150);
    if (!LoadParts())
    {
        // Without a connection the dialog ends at once and DoModal returns IDCANCEL; LoadParts has
        // already shown the reason.
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // m_strFilter may already hold text set before DoModal, which then narrows the first list too.
    ShowMatches();
    return TRUE;
}

BOOL CSelectPart::LoadParts()
{
    CString strError;
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection(&strError);
    if (!pConnect)
    {
        MessageBox(CString("不能连接数据库: ") + strError, kNoticeCaption, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    CWaitCursor wait;
    CRecordReader reader(pConnect->GetPtrPDM(), pConnect->CloseRecordsets);
    const CSqlStatement statement = CPartStatements::SelectParts();
    // A failed read is shown; the parts read before it can still be chosen.
    reader.ReadAllOrReport(statement,
                           [this](ADORecordset& rs)
                           {
                               CPart part{rs.GetText(0), rs.GetText(1), rs.GetText(2), {}, {}, {}};
                               part.strFoldedPartCode = Folded(part.strPartCode);
                               part.strFoldedProductCode = Folded(part.strProductCode);
                               part.strFoldedName = Folded(part.strName);
                               m_parts.push_back(std::move(part));
                           });
    return TRUE;
}

void CSelectPart::OnChangeFilter()
{
    UpdateData(TRUE);
    ShowMatches();
}

void CSelectPart::ShowMatches()
{
    m_listParts.DeleteAllItems();
    m_nMatches = 0;
    const CString strFilter = Folded(m_strFilter);
    for (size_t i = 0; i < m_parts.size(); ++i)
    {
        const CPart& part = m_parts[i];
        if (!Matches(part, strFilter))
            continue;
        // Counts on past the limit so that the count line gives the true total: with 1001 matches
        // the last one finds m_nMatches at 1000, is counted and gets no row.
        if (m_nMatches++ >= kMaxListed)
            continue;
        const int nRow = m_listParts.InsertItem(m_listParts.GetItemCount(), part.strPartCode);
        m_listParts.SetItemText(nRow, 1, part.strProductCode);
        m_listParts.SetItemText(nRow, 2, part.strName);
        // Row numbers differ from part indexes once the filter skips a part, so the row keeps the
        // index; it stays valid while the user filters because m_parts does not change then.
        m_listParts.SetItemData(nRow, i);
    }
    // A single match is selected for the user, so Enter, which presses the default button OK,
    // takes it straight away.
    if (m_nMatches == 1)
        m_listParts.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const CString strCount =
        m_nMatches > kMaxListed
            ? CString::Formatted("共 %d 项, 列出前 %d 项, 请输入更多文字", m_nMatches, kMaxListed)
            : CString::Formatted("共 %d 项", m_nMatches);
    SetDlgItemText(IDC_PART_COUNT, strCount);
}

bool CSelectPart::Matches(const CPart& part, const CString& strFoldedFilter)
{
    // Both sides are already folded, so typing ab12 finds AB12. An empty filter matches every
    // part.
    const std::string_view filter = strFoldedFilter.View();
    return filter.empty() || gbk::Find(part.strFoldedPartCode.View(), filter) >= 0 ||
           gbk::Find(part.strFoldedProductCode.View(), filter) >= 0 ||
           gbk::Find(part.strFoldedName.View(), filter) >= 0;
}

void CSelectPart::OnOK()
{
    const int nRow = m_listParts.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0)
    {
        MessageBox("请先选择一个零部件...", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const CPart& part = m_parts[m_listParts.GetItemData(nRow)];
    m_strPartCode = part.strPartCode;
    m_strProductCode = part.strProductCode;
    EndDialog(IDOK);
}

void CSelectPart::OnDblClkList(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    // The notification also comes for a double click beside the rows; with nothing selected it is
    // ignored instead of raising OnOK's message.
    if (m_listParts.GetNextItem(-1, LVNI_SELECTED) >= 0)
        OnOK();
}
