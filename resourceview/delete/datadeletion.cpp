// The deletion behind the confirmation's OK. The database part holds the item against other
// writers, checks that its sub-tree is still what the list shows, deletes the documents and rows of
// exactly those items and records their folders as due for removal, all in one transaction; only
// then are the folders removed from the file server, each record going with its folder. Folders
// left by an earlier deletion (a crash, a server that was down) are tried again here.
#include "datadeletedlg.h"

#include "storage/viewwritetransaction.h"
#include "platform/ftp.h"
#include "platform/progresswnd.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "savefile/itemfolderremover.h"
#include "savefile/plainname.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"
#include "ui/varianttostring.h"
#include "user/user.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <unistd.h>

namespace
{
constexpr const char* kConfirm = "删除将不可再恢复，是否真的要删除?";
constexpr const char* kListIncomplete =
    "删除列表未能完整读出，本次没有删除任何数据：未列出的视图项的文档和文件夹删除后将无从查找。\n"
    "请退出后重新删除...";
constexpr const char* kDatabaseFailed = "删除数据库中的数据失败，没有删除任何数据:\n";
constexpr const char* kListChanged =
    "删除列表打开后，其他用户修改了该视图项或其下的视图项，本次没有删除任何数据。\n"
    "列表已重新读出，请核对后再按\"确定\"...";
constexpr const char* kStillPendingHeading =
    "以下已删除视图项在文件服务器上的文件夹仍待删除(下次删除时将再次尝试, 或由管理员运行 qvpdm-admin check --repair):";
constexpr const char* kNotPlainHeading =
    "以下视图项的编号不是有效的文件夹名称，其文档和文件服务器上的文件夹未作处理:";
constexpr const char* kNotRemovedHeading = "以下视图项在文件服务器上的文件夹未能完全删除:";
constexpr const char* kProgressCaption = "数据删除";
constexpr const char* kDeletingRows = "正在删除数据库中的数据...";
constexpr const char* kRemovingFolders = "正在删除文件服务器上的文件夹...";
constexpr const char* kResourceFolder = "/Qv/Resource/";
// A report names this many items and counts the rest.
constexpr int kMaxNamed = 20;
} // namespace

void CDataDeleteDlg::OnOK()
{
    if (DeleteViewItemData())
        CDialog::OnOK();
}

int CDataDeleteDlg::DeleteViewItemData()
{
    if (!m_bListComplete)
    {
        MessageBox(kListIncomplete, kNoticeCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    if (MessageBox(kConfirm, kNoticeCaption, MB_ICONWARNING | MB_YESNO) != IDYES)
        return 0;
    CWaitCursor wait;
    const std::vector<CWorkRow> rows = ReadWorkList();
    std::vector<CWorkRow> notRemoved;
    std::vector<CWorkRow> stillPending;
    CString strError;
    EDeleted result = DELETE_FAILED;
    {
        CProgressWnd progress(this, kProgressCaption);
        result = DeleteFromDatabase(rows, progress, strError);
        if (result == DELETE_DONE)
        {
            m_pRemover.reset(); // a fresh listing of the file server for this deletion
            notRemoved = RemoveItemFolders(rows, progress, &m_strBatch);
            stillPending = RetryPendingRemovals(notRemoved, progress);
        }
    }
    if (result == DELETE_LIST_CHANGED)
    {
        MessageBox(kListChanged, kNoticeCaption, MB_ICONWARNING | MB_OK);
        RelistItems();
        return 0;
    }
    if (result != DELETE_DONE)
    {
        MessageBox(CString(kDatabaseFailed) + strError, kNoticeCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    ReportLeftBehind(rows, notRemoved, stillPending);
    return 1;
}

// Every row of the list, selected or not, in list order; columns 1 to 3 hold the label, the
// UpCode and the path.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::ReadWorkList() const
{
    std::vector<CWorkRow> rows;
    const int nCount = m_listDelete.GetItemCount();
    rows.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
    {
        const CString strUpCode = m_listDelete.GetItemText(i, 2);
        rows.push_back({m_listDelete.GetItemText(i, 1), strUpCode, IsPlainServerName(strUpCode),
                        m_listDelete.GetItemText(i, 3)});
    }
    return rows;
}

void CDataDeleteDlg::RelistItems()
{
    m_listDelete.DeleteAllItems();
    ListViewItemData();
    m_strDocCount.Format("%d", m_nDocCount);
    UpdateData(FALSE);
}

namespace
{
using CRowKey = std::tuple<std::string, std::string, std::string>;

std::vector<CRowKey> SortedKeys(std::vector<CRowKey> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}
} // namespace

// Whether the item and its sub-tree, read under the transaction's hold, are exactly the listed rows.
CDataDeleteDlg::EDeleted CDataDeleteDlg::CompareWithList(const std::vector<CWorkRow>& rows, CString& strError)
{
    std::vector<CRowKey> listed;
    for (const CWorkRow& row : rows)
        listed.emplace_back(row.strUpCode.ToStdString(), row.strPath.ToStdString(), row.strName.ToStdString());
    std::vector<CRowKey> stored;
    const auto read = [&](ADORecordset& rs)
    {
        // Code, UpCode, PathName, as the list shows them.
        stored.emplace_back(VariantToString(rs.GetCollect(1)).ToStdString(),
                            VariantToString(rs.GetCollect(2)).ToStdString(),
                            VariantToString(rs.GetCollect(0)).ToStdString());
    };
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    try
    {
        CRecordReader reader(m_pConnection, m_bCloseRecordset);
        reader.ReadAll(CViewStatements::SelectItem(m_strViewName, strPath, m_strCode), read);
        reader.ReadAll(CViewStatements::SelectSubTreeRows(m_strViewName, strPrefix), read);
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return DELETE_FAILED;
    }
    return SortedKeys(std::move(listed)) == SortedKeys(std::move(stored)) ? DELETE_DONE : DELETE_LIST_CHANGED;
}

// All or nothing; DELETE_DONE once committed, else nothing was deleted (the reason in strError).
CDataDeleteDlg::EDeleted CDataDeleteDlg::DeleteFromDatabase(const std::vector<CWorkRow>& rows,
                                                            CProgressWnd& progress, CString& strError)
{
    int nStatements = 3;
    for (const CWorkRow& row : rows)
        nStatements += row.bPlain ? 1 : 0;
    progress.SetStage(kDeletingRows, nStatements);
    CViewWriteTransaction transaction(m_pDBConnect);
    if (!transaction.Begin())
    {
        strError = transaction.GetError();
        return DELETE_FAILED;
    }
    switch (transaction.HoldItem(m_strViewName, m_strPathName, m_strCode, true))
    {
    case CViewWriteTransaction::HOLD_OK:
        break;
    case CViewWriteTransaction::HOLD_GONE:
        return DELETE_LIST_CHANGED;
    case CViewWriteTransaction::HOLD_FAILED:
        strError = transaction.GetError();
        return DELETE_FAILED;
    }
    const EDeleted compared = CompareWithList(rows, strError);
    if (compared != DELETE_DONE)
        return compared;
    progress.SetPos(1);
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    int nDone = 1;
    BOOL bDone = TRUE;
    for (const CWorkRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        bDone = ExecuteSQL(CViewStatements::DeleteDocumentsOfItem(row.strUpCode));
        if (!bDone)
            break;
        progress.SetPos(++nDone);
    }
    bDone = bDone && RecordPendingRemovals(rows, strError);
    bDone = bDone && ExecuteSQL(CViewStatements::DeleteItem(m_strViewName, strPath, m_strCode));
    bDone = bDone && ExecuteSQL(CViewStatements::DeleteSubTree(m_strViewName, strPrefix));
    if (!bDone)
    {
        if (strError.IsEmpty())
            strError = m_pDBConnect->GetLastError();
        return DELETE_FAILED;
    }
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DELETE, m_strViewName, strPath, m_strCode) ||
        !transaction.Commit())
    {
        strError = transaction.GetError();
        return DELETE_FAILED;
    }
    progress.SetPos(nStatements);
    return DELETE_DONE;
}

// In the deletion's transaction: a crash after the commit leaves the records, not silent folders.
// One statement for the whole sub-tree, then the few rows whose number is no folder name go again.
BOOL CDataDeleteDlg::RecordPendingRemovals(const std::vector<CWorkRow>& rows, CString& strError)
{
    CUser* pUser = GetCurrentUser();
    const CString strBy = pUser ? pUser->GetLogName() : CString();
    const CString strAt = m_pDBConnect->FetchServerTime(0);
    // Unique enough among the deletions of an installation: who, when, which process and dialog.
    m_strBatch = CString::Formatted("%s|%s|%d|%p", strBy.GetString(), strAt.GetString(), static_cast<int>(getpid()),
                                    static_cast<const void*>(this));
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    if (!ExecuteSQL(CViewStatements::InsertPendingRemovalsOfItem(m_strViewName, strPath, m_strCode, strPrefix,
                                                                 kResourceFolder, strAt, strBy, m_strBatch)))
    {
        strError = m_pDBConnect->GetLastError();
        return FALSE;
    }
    for (const CWorkRow& row : rows)
        if (!row.bPlain && !row.strUpCode.IsEmpty() && !ExecuteSQL(CViewStatements::DeletePendingRemoval(row.strUpCode)))
        {
            strError = m_pDBConnect->GetLastError();
            return FALSE;
        }
    return TRUE;
}

int CDataDeleteDlg::ExecuteSQL(const CSqlStatement& statement)
{
    return m_pDBConnect->ExecuteSQLStatement(statement, "PDM");
}

// The rows whose folder is still on the server afterwards, in list order.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::RemoveItemFolders(const std::vector<CWorkRow>& rows,
                                                                        CProgressWnd& progress,
                                                                        const CString* pstrBatch)
{
    std::set<std::string> present;
    const BOOL bListed = ReadItemFolders(present);
    int nTotal = 0;
    for (const CWorkRow& row : rows)
        nTotal += row.bPlain ? 1 : 0;
    progress.SetStage(kRemovingFolders, nTotal);
    std::vector<CWorkRow> notRemoved;
    std::vector<CString> removed;
    int nDone = 0;
    for (const CWorkRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        // An item without a folder has nothing to remove; without a listing each one is tried.
        const bool bPresent = !bListed || present.count(row.strUpCode.ToStdString()) > 0;
        if (bPresent && !RemoveItemFolder(row.strUpCode))
            notRemoved.push_back(row);
        else
            removed.push_back(row.strUpCode);
        progress.SetPos(++nDone);
    }
    // Every folder of this deletion gone: its records go in one statement.
    if (pstrBatch && notRemoved.empty())
    {
        if (!ExecuteSQL(CViewStatements::DeletePendingRemovalsOfBatch(*pstrBatch)))
            std::fprintf(stderr, "delete: removal records not cleared: %s\n",
                         m_pDBConnect->GetLastError().ToUtf8().c_str());
    }
    else
        ClearPendingRemovals(removed);
    return notRemoved;
}

// The records of folders that are gone. A record that cannot be cleared only means one more try
// later: the folder is gone already.
void CDataDeleteDlg::ClearPendingRemovals(const std::vector<CString>& upCodes)
{
    if (upCodes.empty())
        return;
    size_t nNext = 0;
    try
    {
        m_pConnection->BeginTrans();
        m_pConnection->ExecuteMany(CViewStatements::DeletePendingRemoval({}).strText,
                                   [&](std::vector<CString>& values)
                                   {
                                       if (nNext == upCodes.size())
                                           return false;
                                       values = {upCodes[nNext++]};
                                       return true;
                                   });
        m_pConnection->CommitTrans();
    }
    catch (const _com_error& e)
    {
        std::fprintf(stderr, "delete: removal records not cleared: %s\n", e.Description().ToUtf8().c_str());
        try
        {
            m_pConnection->RollbackTrans();
        }
        catch (const _com_error&)
        {
        }
    }
}

// The folders earlier deletions left behind, except those this one just failed on; what is still
// left afterwards, in the order of the records.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::RetryPendingRemovals(const std::vector<CWorkRow>& justFailed,
                                                                          CProgressWnd& progress)
{
    std::set<std::string> skip;
    for (const CWorkRow& row : justFailed)
        skip.insert(row.strUpCode.ToStdString());
    std::vector<CWorkRow> pending;
    std::vector<CString> cleared;
    (void)progress;
    const BOOL bRead = CRecordReader(m_pConnection, m_bCloseRecordset)
                           .ReadAllOrReport(CViewStatements::SelectPendingRemovals(),
                                            // UpCode, Code, whether a row still bears the number
                                            [&](ADORecordset& rs)
                                            {
                                                const CString strUpCode = VariantToString(rs.GetCollect(0));
                                                if (skip.count(strUpCode.ToStdString()))
                                                    return;
                                                // A live item bears the number again: the folder is its own.
                                                if (rs.GetCollect(2).ToInt64() > 0 ||
                                                    !IsPlainServerName(strUpCode))
                                                    cleared.push_back(strUpCode);
                                                else
                                                    pending.push_back({VariantToString(rs.GetCollect(1)), strUpCode,
                                                                       true, CString()});
                                            });
    if (!bRead)
        return {};
    ClearPendingRemovals(cleared);
    return RemoveItemFolders(pending, progress);
}

// One remover per deletion: its listing of /Qv/Resource/ (which entries are links, whether it could
// be read) serves every item of it.
CItemFolderRemover& CDataDeleteDlg::Remover()
{
    if (!m_pRemover)
        m_pRemover = std::make_unique<CItemFolderRemover>(m_pFtpConnection, m_strFtpRoot);
    return *m_pRemover;
}

BOOL CDataDeleteDlg::ReadItemFolders(std::set<std::string>& folders)
{
    return Remover().ReadItemFolders(folders);
}

BOOL CDataDeleteDlg::RemoveItemFolder(const CString& strUpCode)
{
    return Remover().RemoveItemFolder(strUpCode);
}

namespace
{
void AppendItems(CString& strText, const char* pszHeading, const std::vector<CString>& items)
{
    if (items.empty())
        return;
    if (!strText.IsEmpty())
        strText += "\n\n";
    strText += pszHeading;
    const int nItems = static_cast<int>(items.size());
    for (int i = 0; i < nItems && i < kMaxNamed; ++i)
        strText += "\n    " + items[static_cast<size_t>(i)];
    if (nItems > kMaxNamed)
        strText += CString::Formatted("\n    ……等，共 %d 项", nItems);
}

CString ItemText(const CString& strName, const CString& strUpCode)
{
    return strName + "（编号: " + strUpCode + "）";
}
} // namespace

void CDataDeleteDlg::ReportLeftBehind(const std::vector<CWorkRow>& rows, const std::vector<CWorkRow>& notRemoved,
                                      const std::vector<CWorkRow>& stillPending)
{
    std::vector<CString> notPlain;
    for (const CWorkRow& row : rows)
        if (!row.bPlain)
            notPlain.push_back(ItemText(row.strName, row.strUpCode));
    std::vector<CString> left;
    for (const CWorkRow& row : notRemoved)
    {
        const CString strWhy = Remover().WhyLeft(row.strUpCode);
        left.push_back(ItemText(row.strName, row.strUpCode) + (strWhy.IsEmpty() ? CString() : "：" + strWhy));
    }
    CString strText;
    AppendItems(strText, kNotPlainHeading, notPlain);
    AppendItems(strText, kNotRemovedHeading, left);
    std::vector<CString> pending;
    for (const CWorkRow& row : stillPending)
        pending.push_back(ItemText(row.strName, row.strUpCode));
    AppendItems(strText, kStillPendingHeading, pending);
    if (!strText.IsEmpty())
        MessageBox(strText, kNoticeCaption, MB_ICONWARNING | MB_OK);
}
