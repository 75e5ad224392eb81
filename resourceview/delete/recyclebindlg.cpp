#include "recyclebindlg.h"

#include "resource.h"

#include "platform/ftp.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/viewpaths.h"
#include "ui/noticecaption.h"
#include "user/user.h"

namespace
{
constexpr const char* kNoFileServer = "不能正常连接文件服务器...";
constexpr const char* kCaption = "回收站 - 视图 ";
constexpr const char* kNoBin = "回收站未启用 (保留期为 0): 删除的数据不可恢复。";
constexpr const char* kReadFailed = "读取回收站失败:\n";
constexpr const char* kNoneSelected = "请先在列表中选择一个条目...";
constexpr const char* kNotMaintainer = "只有能维护本视图的用户才能恢复回收站中的数据...";
constexpr const char* kNotAdmin = "只有 admin 才能提前清除回收站中的数据 (过期的数据在下次删除时自动清除)...";
constexpr const char* kConfirmRestore = "恢复 %s (%d 项, %d 个文档) 到原来的位置?";
constexpr const char* kPlaceGone = "原来的位置 %s 已不存在。恢复到 %s 之下?";
constexpr const char* kLabelTaken = "原来的位置已有名为 %s 的视图项。以新名称 %s 恢复?";
constexpr const char* kGone = "该条目已由其他用户恢复或清除...";
constexpr const char* kFailed = "恢复失败, 没有改变任何数据:\n";
constexpr const char* kConfirmPurge = "清除后 %s (%d 项, %d 个文档) 将不可再恢复, 是否真的要清除?";
constexpr const char* kPurgeFailed = "清除失败, 没有改变任何数据:\n";
constexpr const char* kNotMoved =
    "以下文件夹未能移动 (下次删除时或由管理员运行 qvpdm-admin check --repair 完成):";
constexpr const char* kTopLevel = "视图的顶层";

struct CColumn
{
    const char* pszHeader;
    int nWidth;
};
constexpr CColumn kColumns[] = {{"删除人", 70}, {"删除时间", 120}, {"路径", 200},
                                {"视图项", 50}, {"文档", 50},      {"剩余天数", 60}};

CString Where(const CRecycleBin::CEntry& entry)
{
    return CViewPaths::IsTopLevelPath(entry.strView, entry.strPath) ? entry.strCode
                                                                    : entry.strPath + entry.strCode;
}
} // namespace

BEGIN_MESSAGE_MAP(CRecycleBinDlg, CDialog)
ON_BN_CLICKED(IDC_BIN_RESTORE, OnRestore)
ON_BN_CLICKED(IDC_BIN_PURGE, OnPurge)
END_MESSAGE_MAP()

CRecycleBinDlg::CRecycleBinDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

CRecycleBinDlg::~CRecycleBinDlg() = default;

void CRecycleBinDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BIN_LIST, m_listEntries);
}

void CRecycleBinDlg::PostNcDestroy()
{
    m_pBin.reset();
    m_pSaveFile.reset();
    CDialog::PostNcDestroy();
}

BOOL CRecycleBinDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pDBConnect = CQVDBConnect::GetCurDBConnect();
    m_pSaveFile = std::make_unique<CQVSaveFileToFTP>();
    if (!m_pDBConnect || !m_pSaveFile->InitQVPDMFTP())
    {
        MessageBox(kNoFileServer, kNoticeCaption, MB_ICONWARNING | MB_OK);
        EndDialog(IDCANCEL);
        return FALSE;
    }
    m_pBin =
        std::make_unique<CRecycleBin>(m_pDBConnect, m_pSaveFile->GetCurrentFtp(), m_pSaveFile->GetFtpRoot());
    SetWindowText(kCaption + m_strViewName);
    m_listEntries.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_listEntries.InsertColumn(i, kColumns[i].pszHeader, LVCFMT_LEFT, kColumns[i].nWidth);
    ListEntries();
    return TRUE;
}

void CRecycleBinDlg::ListEntries()
{
    m_listEntries.DeleteAllItems();
    m_nRetention = CRecycleBin::ReadRetention(m_pDBConnect);
    CString strError;
    if (!m_pBin->ReadEntries(m_strViewName, m_entries, strError))
    {
        MessageBox(kReadFailed + strError, kNoticeCaption, MB_ICONWARNING | MB_OK);
        return;
    }
    SetDlgItemText(IDC_BIN_NOTE, m_nRetention > 0 ? CString::Formatted("删除的数据保留 %d 天。", m_nRetention)
                                                  : CString(kNoBin));
    const CString strNow = m_pDBConnect->FetchServerTime(0);
    int nRow = 0;
    for (const CRecycleBin::CEntry& entry : m_entries)
    {
        m_listEntries.InsertItem(nRow, entry.strBy);
        m_listEntries.SetItemText(nRow, 1, entry.strAt);
        m_listEntries.SetItemText(nRow, 2, Where(entry));
        m_listEntries.SetItemText(nRow, 3, CString::Formatted("%d", entry.nItems));
        m_listEntries.SetItemText(nRow, 4, CString::Formatted("%d", entry.nDocuments));
        m_listEntries.SetItemText(
            nRow, 5, CString::Formatted("%d", CRecycleBin::DaysLeft(entry, m_nRetention, strNow)));
        ++nRow;
    }
}

const CRecycleBin::CEntry* CRecycleBinDlg::SelectedEntry() const
{
    const int nRow = m_listEntries.GetNextItem(-1, LVNI_SELECTED);
    return nRow >= 0 && nRow < static_cast<int>(m_entries.size()) ? &m_entries[static_cast<size_t>(nRow)]
                                                                  : nullptr;
}

// The old place first; when it is gone, the item selected in the tree (or the top level); when its
// label is taken there, the label with a number the place does not hold.
void CRecycleBinDlg::OnRestore()
{
    const CRecycleBin::CEntry* pSelected = SelectedEntry();
    if (!pSelected)
    {
        MessageBox(kNoneSelected, kNoticeCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    const CRecycleBin::CEntry entry = *pSelected;
    if (!CRecycleBin::MayRestore(m_pDBConnect, GetCurrentUser(), entry.strView))
    {
        MessageBox(kNotMaintainer, kNoticeCaption, MB_ICONWARNING | MB_OK);
        return;
    }
    if (MessageBox(
            CString::Formatted(kConfirmRestore, Where(entry).GetString(), entry.nItems, entry.nDocuments),
            kNoticeCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    CString strPath, strCode, strError;
    for (int nTry = 0; nTry < 100; ++nTry)
    {
        CWaitCursor wait;
        const CRecycleBin::EResult result = m_pBin->Restore(entry.strId, strPath, strCode, strError);
        if (result == CRecycleBin::BIN_DONE)
        {
            m_bRestored = true;
            ReportLeft(*m_pBin);
            break;
        }
        if (result == CRecycleBin::BIN_ENTRY_GONE)
        {
            MessageBox(kGone, kNoticeCaption, MB_ICONWARNING | MB_OK);
            break;
        }
        if (result == CRecycleBin::BIN_FAILED)
        {
            MessageBox(kFailed + strError, kNoticeCaption, MB_ICONWARNING | MB_OK);
            break;
        }
        if (result == CRecycleBin::BIN_PLACE_GONE)
        {
            const CString strPlace = m_strSelectedPlace.IsEmpty() || !strPath.IsEmpty()
                                         ? CString(entry.strView)
                                         : m_strSelectedPlace;
            const CString strPlaceText =
                CViewPaths::IsTopLevelPath(entry.strView, strPlace) ? CString(kTopLevel) : strPlace;
            if (MessageBox(
                    CString::Formatted(kPlaceGone, entry.strPath.GetString(), strPlaceText.GetString()),
                    kNoticeCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
                break;
            strPath = strPlace;
            continue;
        }
        // BIN_LABEL_TAKEN: the next number after the label.
        const CString strNew = CString::Formatted("%s(%d)", entry.strCode.GetString(), nTry + 2);
        if (MessageBox(CString::Formatted(kLabelTaken,
                                          (strCode.IsEmpty() ? entry.strCode : strCode).GetString(),
                                          strNew.GetString()),
                       kNoticeCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
            break;
        strCode = strNew;
    }
    ListEntries();
}

void CRecycleBinDlg::OnPurge()
{
    const CRecycleBin::CEntry* pSelected = SelectedEntry();
    if (!pSelected)
    {
        MessageBox(kNoneSelected, kNoticeCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    const CRecycleBin::CEntry entry = *pSelected;
    const CString strNow = m_pDBConnect->FetchServerTime(0);
    if (CRecycleBin::DaysLeft(entry, m_nRetention, strNow) > 0 && !CRecycleBin::IsAdmin(GetCurrentUser()))
    {
        MessageBox(kNotAdmin, kNoticeCaption, MB_ICONWARNING | MB_OK);
        return;
    }
    if (MessageBox(
            CString::Formatted(kConfirmPurge, Where(entry).GetString(), entry.nItems, entry.nDocuments),
            kNoticeCaption, MB_ICONWARNING | MB_YESNO) != IDYES)
        return;
    CString strError;
    CWaitCursor wait;
    switch (m_pBin->Purge(entry.strId, strError))
    {
    case CRecycleBin::BIN_DONE:
        ReportLeft(*m_pBin);
        break;
    case CRecycleBin::BIN_ENTRY_GONE:
        MessageBox(kGone, kNoticeCaption, MB_ICONWARNING | MB_OK);
        break;
    default:
        MessageBox(kPurgeFailed + strError, kNoticeCaption, MB_ICONWARNING | MB_OK);
        break;
    }
    ListEntries();
}

void CRecycleBinDlg::ReportLeft(const CRecycleBin& bin)
{
    if (bin.LastLeft().empty())
        return;
    CString strText = kNotMoved;
    int nNamed = 0;
    for (const CRecycleBin::CLeft& left : bin.LastLeft())
        if (nNamed++ < 20)
            strText += "\n    " + left.strUpCode + (left.strWhy.IsEmpty() ? CString() : "：" + left.strWhy);
    if (nNamed > 20)
        strText += CString::Formatted("\n    ……等，共 %d 项", nNamed);
    MessageBox(strText, kNoticeCaption, MB_ICONWARNING | MB_OK);
}
