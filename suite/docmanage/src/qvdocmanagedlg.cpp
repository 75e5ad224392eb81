#include "docmanage/qvdocmanagedlg.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/docfilechooser.h"
#include "platform/qtbridge.h"
#include "savefile/plainname.h"
#include "savefile/qvsavefiletoftp.h"
#include "ui/noticecaption.h"
#include "user/user.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace
{

// Shows the transfer in a progress window that keeps the user-interface thread's events going,
// so the windows stay painted; its cancel button stops the transfer.
class CTransferProgress
{
public:
    CTransferProgress(CWnd* pParent, const CString& strTitle) : m_dialog(AfxGetWidget(pParent->GetSafeHwnd()))
    {
        m_dialog.setWindowTitle(ToQString(strTitle));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setCancelButtonText(ToQString("取消"));
        // With no minimum duration the window appears at once, where Qt would otherwise wait to
        // see whether the work takes long.
        m_dialog.setMinimumDuration(0);
        m_dialog.setRange(0, 1000);
        // Without these two settings Qt would reset and hide the window as soon as the bar reaches
        // 1000. It stays up until this object is destroyed, which lets one window serve several
        // files in turn.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }

    void Start(const CString& strLabel)
    {
        m_dialog.setLabelText(ToQString(strLabel));
        m_dialog.setValue(0);
        m_dialog.show();
        // Lets the window paint before the transfer makes its first progress call.
        QCoreApplication::processEvents();
    }

    FtpProgress Callback()
    {
        // The returned function holds a pointer to this object, so it must not be used after the
        // object is gone. Its result is true to go on and false once the user has cancelled.
        return [this](long long nDone, long long nTotal)
        {
            // The bar counts in thousandths: 512 of 2048 bytes gives 250. With a total of zero the
            // division is skipped and the bar stands still, but events and the cancel button still
            // work.
            if (nTotal > 0)
                m_dialog.setValue(static_cast<int>(std::min<long long>(1000, nDone * 1000 / nTotal)));
            QCoreApplication::processEvents();
            return !m_dialog.wasCanceled();
        };
    }

    bool WasCanceled() const { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
};

// A new folder of this process for a document opened with the desktop; it stays for the program
// that opens it. Named by the system, never by a value from the database.
CString OpenFolder()
{
    const QString strBase = QDir(QDir::tempPath()).filePath(QString("qvpdm-docs-%1").arg(::getpid()));
    QDir().mkpath(strBase);
    // Qt replaces the six X characters with random ones and creates the folder, so each call gets
    // a folder of its own under the one named after the process id.
    QTemporaryDir folder(strBase + "/XXXXXX");
    if (!folder.isValid())
        return CString();
    // Otherwise the destructor would delete the folder on return, before the caller could download
    // into it.
    folder.setAutoRemove(false);
    return FromQString(folder.path());
}
} // namespace

BEGIN_MESSAGE_MAP(CQVDocManageDlg, CDialog)
ON_BN_CLICKED(IDC_DOC_ADD, OnAdd)
ON_BN_CLICKED(IDC_DOC_OPEN, OnOpen)
ON_BN_CLICKED(IDC_DOC_SAVE, OnSave)
ON_BN_CLICKED(IDC_DOC_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_DOC_CHECKOUT, OnCheckOut)
ON_BN_CLICKED(IDC_DOC_CHECKIN, OnCheckIn)
ON_BN_CLICKED(IDC_DOC_UNDO, OnUndoCheckOut)
ON_BN_CLICKED(IDC_DOC_BREAK, OnBreakCheckOut)
ON_BN_CLICKED(IDC_DOC_HISTORY, OnHistory)
ON_BN_CLICKED(IDC_DOC_OPEN_VERSION, OnOpenVersion)
ON_BN_CLICKED(IDC_DOC_BRING_BACK, OnBringBack)
END_MESSAGE_MAP()

CQVDocManageDlg::CQVDocManageDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

CQVDocManageDlg::~CQVDocManageDlg() = default;

void CQVDocManageDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DOC_LIST, m_listDocs);
    DDX_Control(pDX, IDC_DOC_VERSIONS, m_listVersions);
    DDX_Text(pDX, IDC_DOC_STATE, m_strState);
    DDX_Text(pDX, IDC_DOC_COMMENT, m_strComment);
    DDX_Text(pDX, IDC_DOC_ITEM, m_strItemText);
    DDX_Text(pDX, IDC_DOC_STATUS, m_strStatus);
}

void CQVDocManageDlg::Warn(const CString& strText)
{
    MessageBox(strText, kNoticeCaption, MB_OK | MB_ICONWARNING);
}

void CQVDocManageDlg::SetStatus(const CString& strText)
{
    // The member is kept equal to the window text because DDX_Text would write an outdated member
    // back at the next UpdateData(FALSE).
    m_strStatus = strText;
    if (CWnd* pStatus = GetDlgItem(IDC_DOC_STATUS))
        pStatus->SetWindowText(strText);
}

BOOL CQVDocManageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_listDocs.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_listDocs.InsertColumn(0, "序号", LVCFMT_LEFT, 36);
    m_listDocs.InsertColumn(1, "文档名称", LVCFMT_LEFT, 148);
    m_listDocs.InsertColumn(2, "文件名", LVCFMT_LEFT, 130);
    m_listDocs.InsertColumn(3, "创建人", LVCFMT_LEFT, 60);
    m_listDocs.InsertColumn(4, "创建日期", LVCFMT_LEFT, 70);
    m_listDocs.InsertColumn(5, "签出人", LVCFMT_LEFT, 56);
    m_listVersions.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_listVersions.InsertColumn(0, "版本", LVCFMT_LEFT, 36);
    m_listVersions.InsertColumn(1, "创建人", LVCFMT_LEFT, 50);
    m_listVersions.InsertColumn(2, "时间", LVCFMT_LEFT, 124);
    m_listVersions.InsertColumn(3, "大小", LVCFMT_RIGHT, 64);
    m_listVersions.InsertColumn(4, "说明", LVCFMT_LEFT, 150);
    if (!Prepare())
    {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_strItemText = CString("视图项: ") + m_strCode;
    if (!m_strProductDwgCode.IsEmpty() || !m_strPartCode.IsEmpty())
        m_strItemText += CString("    图号: ") + m_strProductDwgCode + "    零件: " + m_strPartCode;
    UpdateData(FALSE);
    if (m_nMode != 1)
    {
        for (int nId : {IDC_DOC_ADD, IDC_DOC_REMOVE, IDC_DOC_CHECKOUT, IDC_DOC_CHECKIN, IDC_DOC_UNDO,
                        IDC_DOC_BREAK, IDC_DOC_BRING_BACK})
            GetDlgItem(nId)->EnableWindow(FALSE);
    }
    else if (!IsAdministrator())
        GetDlgItem(IDC_DOC_BREAK)->EnableWindow(FALSE);
    ShowDocuments();
    return TRUE;
}

// The connection, the file server and the item's code; a message and FALSE when one is missing.
BOOL CQVDocManageDlg::Prepare()
{
    CWaitCursor wait;
    CString strError;
    m_pDBConnect = CQVDBConnect::ObtainPdmConnection(&strError);
    if (!m_pDBConnect)
    {
        Warn(CString("不能连接数据库: ") + strError);
        return FALSE;
    }
    m_pSaveFile = std::make_unique<CQVSaveFileToFTP>();
    if (!m_pSaveFile->InitQVPDMFTP() || !m_pSaveFile->GetCurrentFtp())
    {
        Warn("不能正常连接文件服务器...");
        return FALSE;
    }
    const CString strPath = m_strPathName.IsEmpty() ? m_strViewName : m_strPathName;
    m_strUpCode = m_pDBConnect->GetSelectItemData(
        CDocStatements::SelectItemUpCode(m_strViewName, strPath, m_strCode), "PDM");
    if (CString(m_strUpCode).Trim().IsEmpty())
    {
        Warn(CString("视图项不存在或没有编号, 不能管理它的文档: ") + m_strCode);
        return FALSE;
    }
    if (!IsPlainServerName(m_strUpCode))
    {
        Warn(CString("视图项编号不能用作文件服务器上的目录名, 不能管理它的文档: ") + m_strUpCode);
        return FALSE;
    }
    m_pDocuments = std::make_unique<CItemDocuments>(m_pDBConnect, m_pSaveFile->GetCurrentFtp(),
                                                    m_pSaveFile->GetFtpRoot(), m_strUpCode);
    m_pVersions = std::make_unique<CDocVersions>(m_pDBConnect, m_pSaveFile->GetCurrentFtp(),
                                                 m_pSaveFile->GetFtpRoot(), m_strUpCode);
    // A check-in cut short after its commit (a crash) is completed or undone before anything is shown.
    std::vector<CString> settled;
    if (!m_pVersions->SettlePending(&settled))
        Warn(CString("有文档版本尚未完成: ") + m_pVersions->GetLastError());
    return TRUE;
}

void CQVDocManageDlg::ShowDocuments()
{
    m_listDocs.DeleteAllItems();
    if (!m_pDocuments->Read(m_docs))
        Warn(CString("文档不能读出: ") + m_pDocuments->GetLastError());
    for (size_t i = 0; i < m_docs.size(); ++i)
    {
        const CDocRecord& doc = m_docs[i];
        const int nRow =
            m_listDocs.InsertItem(static_cast<int>(i), CString::Formatted("%d", static_cast<int>(i + 1)));
        m_listDocs.SetItemText(nRow, 1, doc.strDocName);
        m_listDocs.SetItemText(nRow, 2, doc.strFileName);
        m_listDocs.SetItemText(nRow, 3, doc.strCreateUser);
        m_listDocs.SetItemText(nRow, 4, doc.strCreateDate);
        m_listDocs.SetItemText(nRow, 5, doc.strCheckedOutBy);
    }
    // The history shown stays that of its document, read again.
    const int nHistory = HistoryDocument();
    ShowVersions(nHistory);
    ShowState(nHistory);
}

void CQVDocManageDlg::ShowState(int nDoc)
{
    if (nDoc < 0)
        m_strState.Empty();
    else if (m_docs[static_cast<size_t>(nDoc)].strCheckedOutBy.IsEmpty())
        m_strState = m_docs[static_cast<size_t>(nDoc)].strDocName + ": 未签出";
    else
    {
        const CDocRecord& doc = m_docs[static_cast<size_t>(nDoc)];
        m_strState = doc.strDocName + ": 已由 " + doc.strCheckedOutBy + " 于 " + doc.strCheckedOutAt +
                     " 在 " + doc.strCheckedOutOn + " 上签出";
    }
    if (CWnd* pState = GetDlgItem(IDC_DOC_STATE))
        pState->SetWindowText(m_strState);
}

void CQVDocManageDlg::ShowVersions(int nDoc)
{
    m_listVersions.DeleteAllItems();
    m_versions.clear();
    if (nDoc < 0)
    {
        m_strHistoryDocId.Empty();
        return;
    }
    const CDocRecord& doc = m_docs[static_cast<size_t>(nDoc)];
    m_strHistoryDocId = doc.strDocId;
    if (!m_pVersions->ReadVersions(doc, m_versions))
    {
        Warn(m_pVersions->GetLastError());
        return;
    }
    // Newest first, as one looks for it.
    for (size_t i = m_versions.size(); i-- > 0;)
    {
        const CVersionRecord& version = m_versions[i];
        const int nRow = m_listVersions.InsertItem(m_listVersions.GetItemCount(),
                                                   CString::Formatted("%d", version.nVersion));
        m_listVersions.SetItemText(nRow, 1, version.strCreatedBy);
        m_listVersions.SetItemText(nRow, 2, version.strCreatedAt);
        m_listVersions.SetItemText(nRow, 3,
                                   version.nSize < 0 ? CString() : CString::Formatted("%lld", version.nSize));
        m_listVersions.SetItemText(nRow, 4, version.strComment);
    }
}

int CQVDocManageDlg::SelectedVersion() const
{
    const int nRow = m_listVersions.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0 || nRow >= static_cast<int>(m_versions.size()))
        return 0;
    return m_versions[m_versions.size() - 1 - static_cast<size_t>(nRow)].nVersion;
}

bool CQVDocManageDlg::IsAdministrator() const
{
    CUser* pUser = GetCurrentUser();
    if (!pUser)
        return false;
    return pUser->GetLogName().CompareNoCase("admin") == 0 || pUser->HasedRight("视图管理");
}

void CQVDocManageDlg::AfterVersionWrite(int nDoc, CDocVersions::EOutcome outcome, const CString& strDone)
{
    const CString strError = m_pVersions->GetLastError();
    m_strHistoryDocId = m_docs[static_cast<size_t>(nDoc)].strDocId;
    ShowDocuments();
    if (outcome == CDocVersions::DONE)
    {
        ++m_nVersionChanges;
        SetStatus(strDone);
        return;
    }
    Warn(strError);
}

int CQVDocManageDlg::SelectedDocument() const
{
    const int nRow = m_listDocs.GetNextItem(-1, LVNI_SELECTED);
    // Gives -1 when no row is selected or the row has no record, so callers need to test just for
    // a negative value.
    return nRow >= 0 && nRow < static_cast<int>(m_docs.size()) ? nRow : -1;
}

void CQVDocManageDlg::OnAdd()
{
    if (m_nMode != 1)
        return;
    const std::vector<CString> files = CDocFileChooser::ChooseFilesToAttach(this);
    if (files.empty())
        return;
    CUser* pUser = GetCurrentUser();
    if (!pUser)
    {
        Warn("没有登录的用户, 不能添加文档。");
        return;
    }
    const CString strDate = m_pDBConnect->FetchServerDate(QVDS_PDM);
    if (strDate.IsEmpty())
    {
        Warn(CString("不能取得服务器日期, 文档未添加: ") + m_pDBConnect->GetLastError());
        return;
    }
    CString strFailures;
    int nAdded = 0;
    UpdateData(TRUE);
    {
        CTransferProgress progress(this, "添加文档");
        for (size_t i = 0; i < files.size(); ++i)
        {
            if (progress.WasCanceled())
            {
                strFailures += CString("\n") + files[i] + ": 已取消";
                continue;
            }
            progress.Start(CString::Formatted("正在上传 (%d/%d): ", static_cast<int>(i + 1),
                                              static_cast<int>(files.size())) +
                           CItemDocuments::StoredNameOf(files[i]));
            // A name the item has already: the user says whether the file is its new version.
            const CString strStored = CItemDocuments::StoredNameOf(files[i]);
            auto same =
                std::find_if(m_docs.begin(), m_docs.end(),
                             [&](const CDocRecord& doc) {
                                 return !strStored.IsEmpty() && doc.strDocName.CompareNoCase(strStored) == 0;
                             });
            if (same != m_docs.end() && m_nMode == 1)
            {
                const int nAnswer =
                    MessageBox(CString("已有同名文档“") + same->strDocName +
                                   "”。是否作为它的新版本上传?\n是: 新版本  否: 另作一个文档  取消: 不上传",
                               kNoticeCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
                if (nAnswer == IDCANCEL)
                    continue;
                if (nAnswer == IDYES)
                {
                    int nVersion = 0;
                    if (m_pVersions->AddVersion(*same, pUser->GetLogName(), files[i], m_strComment,
                                                progress.Callback(), &nVersion) == CDocVersions::DONE)
                        ++nAdded;
                    else
                        strFailures += CString("\n") + files[i] + ": " + m_pVersions->GetLastError();
                    continue;
                }
            }
            if (m_pDocuments->Attach(files[i], pUser->GetLogName(), strDate, m_strOther, progress.Callback()))
                ++nAdded;
            else
                strFailures += CString("\n") + files[i] + ": " + m_pDocuments->GetLastError();
        }
    }
    m_nAttached += nAdded;
    ShowDocuments();
    SetStatus(CString::Formatted("已添加 %d 个文档", nAdded));
    if (!strFailures.IsEmpty())
        Warn(CString("以下文件未能添加:") + strFailures);
}

void CQVDocManageDlg::OnOpen()
{
    const int nDoc = SelectedDocument();
    if (nDoc < 0)
    {
        Warn("请先选择文档。");
        return;
    }
    const CDocRecord& doc = m_docs[static_cast<size_t>(nDoc)];
    const CString strFolder = OpenFolder();
    if (strFolder.IsEmpty())
    {
        Warn("不能建立临时目录, 文档未打开。");
        return;
    }
    // The new folder lets the document keep its own file name without meeting an earlier copy of
    // the same name.
    const CString strLocal = strFolder + "/" + doc.strFileName;
    BOOL bFetched = FALSE;
    {
        CTransferProgress progress(this, "打开文档");
        progress.Start(CString("正在下载: ") + doc.strFileName);
        bFetched = m_pDocuments->Fetch(doc, strLocal, progress.Callback());
    }
    // The progress window is already closed here. A cancelled transfer has no branch of its own in
    // this handler; the outcome of Fetch decides.
    if (!bFetched)
    {
        Warn(CString("文档不能打开: ") + m_pDocuments->GetLastError());
        return;
    }
    m_strLastOpened = strLocal;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(strLocal))))
        Warn(CString("没有打开此类文档的程序: ") + strLocal);
}

void CQVDocManageDlg::OnSave()
{
    const int nDoc = SelectedDocument();
    if (nDoc < 0)
    {
        Warn("请先选择文档。");
        return;
    }
    const CDocRecord& doc = m_docs[static_cast<size_t>(nDoc)];
    const CString strTarget = CDocFileChooser::ChooseSaveTarget(this, doc.strFileName);
    // An empty target ends the command without a message.
    if (strTarget.IsEmpty())
        return;
    BOOL bFetched = FALSE;
    {
        CTransferProgress progress(this, "文档另存为");
        progress.Start(CString("正在下载: ") + doc.strFileName);
        bFetched = m_pDocuments->Fetch(doc, strTarget, progress.Callback());
    }
    if (!bFetched)
    {
        Warn(CString("文档不能保存: ") + m_pDocuments->GetLastError());
        return;
    }
    SetStatus(CString("已保存到 ") + strTarget);
}

void CQVDocManageDlg::OnRemove()
{
    if (m_nMode != 1)
        return;
    const int nDoc = SelectedDocument();
    if (nDoc < 0)
    {
        Warn("请先选择文档。");
        return;
    }
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    if (MessageBox(CString("删除文档“") + doc.strDocName + "”将不可再恢复, 是否真的要删除?", kNoticeCaption,
                   MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    const BOOL bRemoved = m_pDocuments->Remove(doc);
    const CString strError = m_pDocuments->GetLastError();
    ShowDocuments();
    if (!bRemoved)
    {
        Warn(m_pDocuments->ItemGone() ? strError : CString("文档未删除: ") + strError);
        return;
    }
    SetStatus(CString("已删除 ") + doc.strDocName);
    if (!strError.IsEmpty())
        Warn(strError);
}

int CQVDocManageDlg::HistoryDocument() const
{
    for (size_t i = 0; i < m_docs.size(); ++i)
        if (m_docs[i].strDocId == m_strHistoryDocId)
            return static_cast<int>(i);
    return -1;
}

bool CQVDocManageDlg::SelectedWithUser(const char* pszAction, int& nDoc, CUser*& pUser)
{
    if (m_nMode != 1)
        return false;
    nDoc = SelectedDocument();
    pUser = GetCurrentUser();
    if (nDoc >= 0 && pUser)
        return true;
    Warn(nDoc < 0 ? CString("请先选择文档。") : CString("没有登录的用户, 不能") + pszAction + "。");
    return false;
}

void CQVDocManageDlg::OnCheckOut()
{
    int nDoc = -1;
    CUser* pUser = nullptr;
    if (!SelectedWithUser("签出文档", nDoc, pUser))
        return;
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    CString strLocal;
    CDocVersions::EOutcome outcome;
    {
        CTransferProgress progress(this, "签出文档");
        progress.Start(CString("正在下载: ") + doc.strFileName);
        outcome = m_pVersions->CheckOut(doc, pUser->GetLogName(), &strLocal, progress.Callback());
    }
    AfterVersionWrite(nDoc, outcome, CString("已签出到 ") + strLocal);
    if (outcome != CDocVersions::DONE)
        return;
    m_strWorkingFile = strLocal;
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(strLocal)));
}

void CQVDocManageDlg::OnCheckIn()
{
    int nDoc = -1;
    CUser* pUser = nullptr;
    if (!SelectedWithUser("签入文档", nDoc, pUser))
        return;
    UpdateData(TRUE);
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    const CString strLocal = CDocVersions::WorkingFolder(m_strUpCode) + "/" + doc.strFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strLocal.ToUtf8(), ec))
    {
        Warn(CString("工作文件不存在, 不能签入: ") + strLocal);
        return;
    }
    int nVersion = 0;
    CDocVersions::EOutcome outcome;
    {
        CTransferProgress progress(this, "签入文档");
        progress.Start(CString("正在上传: ") + doc.strFileName);
        outcome = m_pVersions->CheckIn(doc, pUser->GetLogName(), strLocal, m_strComment, progress.Callback(),
                                       &nVersion);
    }
    if (outcome == CDocVersions::DONE)
        m_strComment.Empty();
    UpdateData(FALSE);
    AfterVersionWrite(nDoc, outcome, CString::Formatted("已签入为版本 %d", nVersion));
}

void CQVDocManageDlg::OnUndoCheckOut()
{
    int nDoc = -1;
    CUser* pUser = nullptr;
    if (!SelectedWithUser("撤销签出", nDoc, pUser))
        return;
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    AfterVersionWrite(nDoc, m_pVersions->UndoCheckOut(doc, pUser->GetLogName()), "已撤销签出");
}

void CQVDocManageDlg::OnBreakCheckOut()
{
    if (m_nMode != 1 || !IsAdministrator())
        return;
    const int nDoc = SelectedDocument();
    if (nDoc < 0)
    {
        Warn("请先选择文档。");
        return;
    }
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    if (doc.strCheckedOutBy.IsEmpty())
    {
        Warn("文档没有被签出。");
        return;
    }
    if (MessageBox(CString("解除 ") + doc.strCheckedOutBy + " 对“" + doc.strDocName +
                       "”的签出? 他尚未签入的修改不会保存为新版本。",
                   kNoticeCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    AfterVersionWrite(nDoc, m_pVersions->BreakCheckOut(doc), "已解除签出");
}

void CQVDocManageDlg::OnHistory()
{
    const int nDoc = SelectedDocument();
    if (nDoc < 0)
    {
        Warn("请先选择文档。");
        return;
    }
    ShowVersions(nDoc);
    ShowState(nDoc);
}

void CQVDocManageDlg::OnOpenVersion()
{
    const int nVersion = SelectedVersion();
    const int nDoc = HistoryDocument();
    if (nVersion == 0 || nDoc < 0)
    {
        Warn("请先在历史中选择版本。");
        return;
    }
    const CDocRecord& doc = m_docs[static_cast<size_t>(nDoc)];
    const CString strFolder = OpenFolder();
    if (strFolder.IsEmpty())
    {
        Warn("不能建立临时目录, 文档未打开。");
        return;
    }
    const CString strLocal = strFolder + "/" + CString::Formatted("v%d_", nVersion) + doc.strFileName;
    BOOL bFetched = FALSE;
    {
        CTransferProgress progress(this, "打开版本");
        progress.Start(CString("正在下载: ") + doc.strFileName);
        bFetched = m_pVersions->FetchVersion(doc, nVersion, strLocal, progress.Callback());
    }
    if (!bFetched)
    {
        Warn(CString("版本不能打开: ") + m_pVersions->GetLastError());
        return;
    }
    // Read-only: a change to an old version is never saved anywhere.
    std::filesystem::permissions(strLocal.ToUtf8(), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
    m_strLastOpened = strLocal;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(strLocal))))
        Warn(CString("没有打开此类文档的程序: ") + strLocal);
}

void CQVDocManageDlg::OnBringBack()
{
    if (m_nMode != 1)
        return;
    const int nVersion = SelectedVersion();
    const int nDoc = HistoryDocument();
    CUser* pUser = GetCurrentUser();
    if (nVersion == 0 || nDoc < 0 || !pUser)
    {
        Warn(pUser ? "请先在历史中选择版本。" : "没有登录的用户, 不能恢复版本。");
        return;
    }
    UpdateData(TRUE);
    const CDocRecord doc = m_docs[static_cast<size_t>(nDoc)];
    int nNew = 0;
    CDocVersions::EOutcome outcome;
    {
        CTransferProgress progress(this, "恢复版本");
        progress.Start(CString("正在恢复: ") + doc.strFileName);
        outcome = m_pVersions->BringBack(doc, nVersion, pUser->GetLogName(), m_strComment,
                                         progress.Callback(), &nNew);
    }
    AfterVersionWrite(nDoc, outcome, CString::Formatted("版本 %d 已恢复为版本 %d", nVersion, nNew));
}
