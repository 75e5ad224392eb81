// The delete confirmation: connections, the list of the item and its sub-items, the count of
// their documents.
#include "datadeletedlg.h"

#include "recyclebin/recyclebin.h"

#include "pdmconnection.h"
#include "resource.h"

#include "platform/ftp.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "savefile/itemfolderremover.h"
#include "savefile/qvsavefiletoftp.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"
#include "ui/varianttostring.h"

#include <cstdio>

namespace
{
constexpr const char* kNoFileServer = "不能正常连接文件服务器...";
constexpr const char* kWindowCaption = "数据删除确认 - 视图";
constexpr const char* kWarning = "删除数据将不可再恢复，请谨慎处理...";
constexpr const char* kBinWarning = "删除的数据将放入回收站，保留 %d 天，其间可由视图维护者恢复...";
constexpr const char* kCountFailed = "统计涉及的文档数目失败:\n";

struct CColumn
{
    const char* pszHeader;
    int nWidth;
};
// The order is fixed by more than looks: ListRows fills cells 1 to 3 by index, and ReadWorkList
// reads label, UpCode and path back from those same indexes.
constexpr CColumn kColumns[] = {{"序号", 50}, {"名称", 120}, {"编号", 120}, {"路径", 180}};
} // namespace

CDataDeleteDlg::CDataDeleteDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_pDBConnect(nullptr), m_bCloseRecordset(0), m_pSaveFile(nullptr),
      m_pFtpConnection(nullptr), m_nDocCount(0), m_strFtpRoot("\\"), m_bListComplete(0)
{
}

// The connection object belongs to the connection library: never deleted here.
CDataDeleteDlg::~CDataDeleteDlg()
{
    m_pConnection.Release();
}

void CDataDeleteDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DELETE_LIST, m_listDelete);
    DDX_Text(pDX, IDC_DELETE_DOC_COUNT, m_strDocCount);
}

// The window is gone: so is the use of the file server.
void CDataDeleteDlg::PostNcDestroy()
{
    // The remover was built on m_pFtpConnection, which in turn was obtained from m_pSaveFile, so
    // they are let go in that order and only m_pSaveFile is deleted.
    m_pRemover.reset();
    m_pFtpConnection = nullptr;
    delete m_pSaveFile;
    m_pSaveFile = nullptr;
    CDialog::PostNcDestroy();
}

BOOL CDataDeleteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWaitCursor wait;
    // Fills both handles the dialog works with: counts and statements go through m_pDBConnect, row
    // reads through m_pConnection.
    if (!ObtainViewConnection(m_pDBConnect, m_pConnection, m_bCloseRecordset))
    {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    if (!ConnectFileServer())
    {
        MessageBox(kNoFileServer, kNoticeCaption, MB_ICONWARNING | MB_OK);
        EndDialog(IDCANCEL);
        return FALSE;
    }
    InsertColumns();
    ShowDeleteData();
    // ShowDeleteData has to run first, since it sets m_nDocCount; UpdateData(FALSE) then carries
    // the text to the control.
    m_strDocCount.Format("%d", m_nDocCount);
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDataDeleteDlg::ConnectFileServer()
{
    // Kept in the member before it is initialised, so a failed connection can still be asked for
    // its error and PostNcDestroy still frees it.
    m_pSaveFile = new CQVSaveFileToFTP();
    if (m_pSaveFile->InitQVPDMFTP())
    {
        m_pFtpConnection = m_pSaveFile->GetCurrentFtp();
        m_strFtpRoot = m_pSaveFile->GetFtpRoot();
    }
    // Catches both a failed initialisation and a successful one that yields no connection.
    if (!m_pFtpConnection)
        std::fprintf(stderr, "delete: no file server: %s\n", m_pSaveFile->GetLastError().ToUtf8().c_str());
    return m_pFtpConnection ? TRUE : FALSE;
}

void CDataDeleteDlg::InsertColumns()
{
    m_listDelete.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_listDelete.InsertColumn(i, kColumns[i].pszHeader, LVCFMT_LEFT, kColumns[i].nWidth);
}

void CDataDeleteDlg::ShowDeleteData()
{
    SetWindowText(kWindowCaption);
    ListViewItemData();
    m_nRetention = CRecycleBin::ReadRetention(m_pDBConnect);
    SetDlgItemText(IDC_DELETE_WARNING,
                   m_nRetention > 0 ? CString::Formatted(kBinWarning, m_nRetention) : CString(kWarning));
}

// The item's own row first, then every row below it, numbered on from 1; the documents of both.
void CDataDeleteDlg::ListViewItemData()
{
    CWaitCursor wait;
    // Cleared first, so that either early return below leaves it 0 and DeleteViewItemData refuses
    // to delete.
    m_bListComplete = 0;
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    int nRow = 0;
    // RelistItems calls this again on the same dialog, so the total restarts here; the rows
    // themselves are cleared by that caller.
    m_nDocCount = 0;
    BOOL bCounted =
        AddDocumentCount(CViewStatements::CountDocumentsOfItem(m_strViewName, strPath, m_strCode));
    if (!ListRows(CViewStatements::SelectItem(m_strViewName, strPath, m_strCode), nRow))
        return;
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    // The call stands left of && so that the sub-tree is counted even when the item's own count
    // failed. With 3 documents on the item and 12 below it, the total becomes 15.
    bCounted =
        AddDocumentCount(CViewStatements::CountDocumentsOfSubTree(m_strViewName, strPrefix)) && bCounted;
    if (!ListRows(CViewStatements::SelectSubTreeRows(m_strViewName, strPrefix), nRow))
        return;
    m_bListComplete = bCounted;
}

// A count that failed adds nothing (it is no number of documents) and leaves the list incomplete.
BOOL CDataDeleteDlg::AddDocumentCount(const CSqlStatement& statement)
{
    const int nCount = m_pDBConnect->GetRecordCount(statement, "PDM");
    if (nCount < 0)
    {
        MessageBox(CString(kCountFailed) + m_pDBConnect->GetLastError(), kNoticeCaption,
                   MB_ICONWARNING | MB_OK);
        return FALSE;
    }
    m_nDocCount += nCount;
    return TRUE;
}

// Appends at nRow and advances it for the caller, so the second call continues the first: the item
// takes index 0, shown as "1", and its first sub-item index 1, shown as "2". Rows inserted before
// a read fails stay in the list.
BOOL CDataDeleteDlg::ListRows(const CSqlStatement& statement, int& nRow)
{
    return CRecordReader(m_pConnection, m_bCloseRecordset)
        .ReadAllOrReport(statement,
                         // Code, UpCode, PathName, in the statement's order.
                         [&](ADORecordset& rs)
                         {
                             m_listDelete.InsertItem(nRow, CString::Formatted("%d", nRow + 1));
                             // CompareWithList later matches these texts exactly against a fresh
                             // read converted by the same VariantToString; formatting them
                             // differently here would make every deletion report a changed list.
                             m_listDelete.SetItemText(nRow, 1, VariantToString(rs.GetCollect(0)));
                             m_listDelete.SetItemText(nRow, 2, VariantToString(rs.GetCollect(1)));
                             m_listDelete.SetItemText(nRow, 3, VariantToString(rs.GetCollect(2)));
                             ++nRow;
                         });
}
