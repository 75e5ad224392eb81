// The deletion behind the confirmation's OK. The database part holds the item against other
// writers, checks that its sub-tree is still what the list shows, deletes the documents and rows of
// exactly those items and records their folders as due for removal, all in one transaction; only
// then are the folders removed from the file server, each record going with its folder. Folders
// left by an earlier deletion (a crash, a server that was down) are tried again here, in the views
// the user may maintain, each under a hold of its number: a number is given again as soon as its
// record goes, so what the records said is decided again at the moment the folder would go.
#include "datadeletedlg.h"

#include "recyclebin/recyclebin.h"

#include "storage/viewwritetransaction.h"
#include "platform/ftp.h"
#include "platform/progresswnd.h"
#include "storage/viewpaths.h"
#include "storage/versionstatements.h"
#include "storage/viewstatements.h"
#include "savefile/itemfolderremover.h"
#include "savefile/plainname.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"
#include "ui/varianttostring.h"
#include "user/user.h"
#include "storage/itemrules.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <unistd.h>

namespace
{
constexpr const char* kConfirm = "删除将不可再恢复，是否真的要删除?";
constexpr const char* kConfirmBin = "删除的数据将放入回收站，保留 %d 天，其间可恢复。是否真的要删除?";
constexpr const char* kNotMovedHeading = "以下视图项在文件服务器上的文件夹未能移入回收站("
                                         "下次删除时将再次尝试, 或由管理员运行 qvpdm-admin check --repair):";
constexpr const char* kMovingFolders = "正在将文件夹移入回收站...";
constexpr const char* kListIncomplete =
    "删除列表未能完整读出，本次没有删除任何数据：未列出的视图项的文档和文件夹删除后将无从查找。\n"
    "请退出后重新删除...";
constexpr const char* kDatabaseFailed = "删除数据库中的数据失败，没有删除任何数据:\n";
constexpr const char* kListChanged =
    "删除列表打开后，其他用户修改了该视图项或其下的视图项，本次没有删除任何数据。\n"
    "列表已重新读出，请核对后再按\"确定\"...";
constexpr const char* kStillPendingHeading =
    "以下已删除视图项在文件服务器上的文件夹仍待删除(下次删除时将再次尝试, 或由管理员运行 qvpdm-admin check "
    "--repair):";
constexpr const char* kNotPlainHeading =
    "以下视图项的编号不是有效的文件夹名称，其文档和文件服务器上的文件夹未作处理:";
constexpr const char* kNotRemovedHeading = "以下视图项在文件服务器上的文件夹未能完全删除:";
constexpr const char* kRecordStays = "文件夹已删除，但其待删除记录未能清除：";
constexpr const char* kRecordNotCleared = "待删除记录未能清除：";
constexpr const char* kProgressCaption = "数据删除";
constexpr const char* kDeletingRows = "正在删除数据库中的数据...";
constexpr const char* kRemovingFolders = "正在删除文件服务器上的文件夹...";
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
    // Read again: the setting is the installation's, and may have changed since the list opened.
    m_nRetention = CRecycleBin::ReadRetention(m_pDBConnect);
    const CString strConfirm =
        m_nRetention > 0 ? CString::Formatted(kConfirmBin, m_nRetention) : CString(kConfirm);
    if (MessageBox(strConfirm, kNoticeCaption, MB_ICONWARNING | MB_YESNO) != IDYES)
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
        if (result == DELETE_DONE && m_nRetention > 0)
        {
            notRemoved = MoveFoldersToBin(rows, progress);
            stillPending = RetryPendingRemovals(notRemoved, progress);
        }
        else if (result == DELETE_DONE)
        {
            m_pRemover.reset(); // a fresh listing of the file server for this deletion
            notRemoved = RemoveItemFolders(rows, progress, stillPending);
            std::vector<CWorkRow> ownLeft = notRemoved;
            ownLeft.insert(ownLeft.end(), stillPending.begin(), stillPending.end());
            const std::vector<CWorkRow> retried = RetryPendingRemovals(ownLeft, progress);
            stillPending.insert(stillPending.end(), retried.begin(), retried.end());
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
                        m_listDelete.GetItemText(i, 3), CString()});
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
        listed.emplace_back(row.strUpCode.ToStdString(), row.strPath.ToStdString(),
                            row.strName.ToStdString());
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
    // Checked-out documents hold the deletion back: their holders' work would have nowhere to go.
    if (!ListCheckedOut(strPath, CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode), strError))
        return DELETE_FAILED;
    if (m_nRetention > 0)
    {
        const EDeleted moved = MoveToBin(rows, strError);
        if (moved != DELETE_DONE)
            return moved;
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DELETE, m_strViewName, strPath,
                                      m_strCode) ||
            !transaction.Commit())
        {
            strError = transaction.GetError();
            return DELETE_FAILED;
        }
        progress.SetPos(nStatements);
        return DELETE_DONE;
    }
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    int nDone = 1;
    BOOL bDone = TRUE;
    for (const CWorkRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        bDone = ExecuteSQL(CViewStatements::DeleteDocumentsOfItem(row.strUpCode)) &&
                ExecuteSQL(CVersionStatements::DeleteVersionsOfItem(row.strUpCode));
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

// FALSE with the list in strError when a document of the item or below it is checked out.
BOOL CDataDeleteDlg::ListCheckedOut(const CString& strPath, const CString& strPrefix, CString& strError)
{
    CString strList;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CVersionStatements::SelectCheckedOutOfSubTree(m_strViewName, strPath, m_strCode, strPrefix),
                         m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            strList += CString("\n") + pRecordset->GetText(0) + ": " + pRecordset->GetText(1) + " (" +
                       pRecordset->GetText(2) + ", " + pRecordset->GetText(3) + ", " + pRecordset->GetText(4) + ")";
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return FALSE;
    }
    if (strList.IsEmpty())
        return TRUE;
    strError = CString("以下文档已被签出, 请先签入、撤销签出或由管理员解除签出:") + strList;
    return FALSE;
}

// In the deletion's transaction, after its hold and check: the rows become one bin entry.
CDataDeleteDlg::EDeleted CDataDeleteDlg::MoveToBin(const std::vector<CWorkRow>& rows, CString& strError)
{
    CUser* pUser = GetCurrentUser();
    const CString strBy = pUser ? pUser->GetLogName() : CString();
    const CString strAt = m_pDBConnect->FetchServerTime(0);
    std::vector<CString> notPlain;
    for (const CWorkRow& row : rows)
        if (!row.bPlain && !row.strUpCode.IsEmpty())
            notPlain.push_back(row.strUpCode);
    m_pBin = std::make_unique<CRecycleBin>(m_pDBConnect, m_pFtpConnection, m_strFtpRoot);
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    return m_pBin->MoveRowsToBin(m_strViewName, strPath, m_strCode, notPlain, strBy, strAt, m_strEntry,
                                 strError)
               ? DELETE_DONE
               : DELETE_FAILED;
}

// After the commit: the entry's folders into the bin, then what earlier moves left, then the
// entries older than the retention. The rows whose folder stayed outside the bin, in list order.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::MoveFoldersToBin(const std::vector<CWorkRow>& rows,
                                                                       CProgressWnd& progress)
{
    progress.SetStage(kMovingFolders, 3);
    std::map<std::string, CString> left;
    for (const CRecycleBin::CLeft& one : m_pBin->CompleteMoves(m_strEntry))
        left[one.strUpCode.ToStdString()] = one.strWhy;
    progress.SetPos(1);
    m_pBin->CompleteMoves();
    progress.SetPos(2);
    CString strIgnored; // an entry not purged now is purged at a later deletion
    m_pBin->PurgeExpired(m_nRetention, strIgnored);
    progress.SetPos(3);
    std::vector<CWorkRow> notMoved;
    for (const CWorkRow& row : rows)
    {
        const auto it = left.find(row.strUpCode.ToStdString());
        if (row.bPlain && it != left.end())
        {
            CWorkRow stayed = row;
            stayed.strWhy = it->second;
            notMoved.push_back(std::move(stayed));
        }
    }
    return notMoved;
}

// In the deletion's transaction: a crash after the commit leaves the records, not silent folders.
// One statement for the whole sub-tree, then the few rows whose number is no folder name go again.
BOOL CDataDeleteDlg::RecordPendingRemovals(const std::vector<CWorkRow>& rows, CString& strError)
{
    CUser* pUser = GetCurrentUser();
    const CString strBy = pUser ? pUser->GetLogName() : CString();
    const CString strAt = m_pDBConnect->FetchServerTime(0);
    // Unique enough among the deletions of an installation: who, when, which process and dialog.
    m_strBatch = CString::Formatted("%s|%s|%d|%p", strBy.GetString(), strAt.GetString(),
                                    static_cast<int>(getpid()), static_cast<const void*>(this));
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    if (!ExecuteSQL(CViewStatements::InsertPendingRemovalsOfItem(m_strViewName, strPath, m_strCode, strPrefix,
                                                                 CItemRules::ItemsFolder(), strAt, strBy,
                                                                 m_strBatch)))
    {
        strError = m_pDBConnect->GetLastError();
        return FALSE;
    }
    for (const CWorkRow& row : rows)
        if (!row.bPlain && !row.strUpCode.IsEmpty() &&
            !ExecuteSQL(CViewStatements::DeletePendingRemoval(row.strUpCode)))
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

// The rows whose folder is still on the server afterwards, in list order. Their numbers stay
// held by their records, so no new item takes one of them meanwhile.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::RemoveItemFolders(const std::vector<CWorkRow>& rows,
                                                                        CProgressWnd& progress,
                                                                        std::vector<CWorkRow>& uncleared)
{
    std::set<std::string> present;
    const BOOL bListed = ReadItemFolders(present);
    int nTotal = 0;
    for (const CWorkRow& row : rows)
        nTotal += row.bPlain ? 1 : 0;
    progress.SetStage(kRemovingFolders, nTotal);
    std::vector<CWorkRow> notRemoved;
    std::vector<CWorkRow> removed;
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
            removed.push_back(row);
        progress.SetPos(++nDone);
    }
    CString strError;
    // Every folder of this deletion gone: its records go in one statement.
    if (notRemoved.empty() && !removed.empty())
    {
        if (!ExecuteSQL(CViewStatements::DeletePendingRemovalsOfBatch(m_strBatch)))
            strError = m_pDBConnect->GetLastError();
    }
    else
    {
        std::vector<CString> upCodes;
        for (const CWorkRow& row : removed)
            upCodes.push_back(row.strUpCode);
        strError = ClearPendingRemovals(upCodes);
    }
    if (!strError.IsEmpty())
        for (CWorkRow row : removed)
        {
            row.strWhy = kRecordStays + strError;
            uncleared.push_back(std::move(row));
        }
    return notRemoved;
}

// The records of folders that are gone, in one transaction.
CString CDataDeleteDlg::ClearPendingRemovals(const std::vector<CString>& upCodes)
{
    if (upCodes.empty())
        return CString();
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
        try
        {
            m_pConnection->RollbackTrans();
        }
        catch (const _com_error&)
        {
        }
        return CQVDBConnect::WriteFailureText(e);
    }
    return CString();
}

// The records the user may clear, as the tree load decides the right to maintain a view and the
// server's policies decide it too: the administrator, and a holder of "视图管理" with "数据超级查看",
// every view (also records that name none); another holder of "视图管理" the views of the "维护"
// grants that have not ended. Another view's records would only be refused, and with them the
// user's own in the same transaction.
BOOL CDataDeleteDlg::ReadRetryRecords(std::vector<std::vector<CWorkRow>>& views)
{
    CUser* pUser = GetCurrentUser();
    if (!pUser)
        return TRUE;
    const CString strLogin = pUser->GetLogName();
    const bool bAdmin = gbk::CompareNoCase(strLogin.View(), "admin") == 0;
    const bool bManager = pUser->HasedRight("视图管理") != 0;
    if (!bAdmin && !bManager)
        return TRUE;
    CSqlStatement statement = CViewStatements::SelectPendingRemovals();
    if (!bAdmin && !pUser->HasedRight("数据超级查看"))
    {
        // Without the server's date no dated grant counts.
        CString strDate = m_pDBConnect->FetchServerDate(0);
        if (strDate.IsEmpty())
            strDate = "99999999";
        statement = CViewStatements::SelectPendingRemovalsOfMaintainer(strLogin, strDate);
    }
    CString strView;
    return CRecordReader(m_pConnection, m_bCloseRecordset)
        .ReadAllOrReport(statement,
                         // UpCode, Code, ViewName, view by view
                         [&](ADORecordset& rs)
                         {
                             const CString strUpCode = VariantToString(rs.GetCollect(0));
                             const CString strRecordView = VariantToString(rs.GetCollect(2));
                             if (views.empty() || strRecordView != strView)
                                 views.emplace_back();
                             strView = strRecordView;
                             views.back().push_back({VariantToString(rs.GetCollect(1)), strUpCode,
                                                     IsPlainServerName(strUpCode), CString(), CString()});
                         });
}

// The folders earlier deletions left behind, except those whose folder or record this one just
// left; what is still left afterwards, view by view in the order of the numbers.
std::vector<CDataDeleteDlg::CWorkRow>
CDataDeleteDlg::RetryPendingRemovals(const std::vector<CWorkRow>& ownLeft, CProgressWnd& progress)
{
    std::set<std::string> skip;
    for (const CWorkRow& row : ownLeft)
        skip.insert(row.strUpCode.ToStdString());
    std::vector<std::vector<CWorkRow>> views;
    if (!ReadRetryRecords(views))
        return {};
    int nTotal = 0;
    for (std::vector<CWorkRow>& records : views)
    {
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const CWorkRow& row)
                                     { return skip.count(row.strUpCode.ToStdString()) > 0; }),
                      records.end());
        nTotal += static_cast<int>(records.size());
    }
    std::vector<CWorkRow> stillPending;
    if (nTotal == 0)
        return stillPending;
    // A fresh listing: which of the folders are there, and which are links.
    std::set<std::string> present;
    ReadItemFolders(present);
    progress.SetStage(kRemovingFolders, nTotal);
    // On SQLite the hold of a number is the database's one write lock, which every other writer
    // waits for only a few seconds: it is not kept over more than one folder's walk.
    const bool bRecordByRecord = m_pConnection->GetDriver() == CAdoDriver::Sqlite;
    int nDone = 0;
    for (const std::vector<CWorkRow>& records : views)
    {
        if (!bRecordByRecord)
            RetryViewRemovals(records, progress, nDone, stillPending);
        else
            for (const CWorkRow& record : records)
                RetryViewRemovals({record}, progress, nDone, stillPending);
    }
    return stillPending;
}

// One view's records in one transaction. Each number is held first (a new item takes the same
// hold before it inserts), then the record and the rows are read again: a record gone is another
// deletion's work, and a number borne again names the folder of the item that bears it. The
// record is deleted before its folder goes, so that a refused clear removes nothing, and comes
// back (to its savepoint) when the folder stays.
void CDataDeleteDlg::RetryViewRemovals(const std::vector<CWorkRow>& records, CProgressWnd& progress,
                                       int& nDone, std::vector<CWorkRow>& stillPending)
{
    if (records.empty())
        return;
    struct CCleared
    {
        const CWorkRow* pRecord;
        bool bFolderRemoved;
    };
    std::vector<CCleared> cleared; // records deleted in this transaction
    size_t nNext = 0;
    CString strFailure;
    const auto fail = [&](const CString& strWhy)
    {
        strFailure = strWhy;
        return false;
    };
    CViewWriteTransaction transaction(m_pDBConnect);
    bool bOpen = transaction.Begin() || fail(transaction.GetError());
    for (; bOpen && nNext < records.size(); ++nNext)
    {
        const CWorkRow& record = records[nNext];
        progress.SetPos(++nDone);
        const CViewWriteTransaction::EHold hold = transaction.HoldNumber(record.strUpCode);
        if (hold == CViewWriteTransaction::HOLD_FAILED)
        {
            bOpen = fail(transaction.GetError());
            break;
        }
        const int nRecord = LockPendingRecord(record.strUpCode, strFailure);
        if (nRecord < 0)
        {
            bOpen = false;
            break;
        }
        if (nRecord == 0)
            continue;
        const bool bRemove = hold == CViewWriteTransaction::HOLD_OK && record.bPlain;
        if ((bRemove && !ExecuteSQL(CSqlStatement("SAVEPOINT qv_retry"))) ||
            !ExecuteSQL(CViewStatements::DeletePendingRemoval(record.strUpCode)))
        {
            bOpen = fail(m_pDBConnect->GetLastError());
            break;
        }
        if (bRemove && !RemoveItemFolder(record.strUpCode))
        {
            CWorkRow left = record;
            left.strWhy = Remover().WhyLeft(record.strUpCode);
            stillPending.push_back(std::move(left));
            if (!ExecuteSQL(CSqlStatement("ROLLBACK TO SAVEPOINT qv_retry")))
            {
                ++nNext;
                bOpen = fail(m_pDBConnect->GetLastError());
                break;
            }
            continue;
        }
        cleared.push_back({&record, bRemove});
    }
    if (bOpen && !transaction.Commit())
        bOpen = fail(transaction.GetError());
    if (bOpen)
        return;
    transaction.Rollback();
    nDone += static_cast<int>(records.size() - nNext);
    // Nothing of the transaction stayed: every record it cleared, and every one it did not reach.
    for (const CCleared& done : cleared)
    {
        CWorkRow row = *done.pRecord;
        row.strWhy = (done.bFolderRemoved ? kRecordStays : kRecordNotCleared) + strFailure;
        stillPending.push_back(std::move(row));
    }
    for (; nNext < records.size(); ++nNext)
    {
        CWorkRow row = records[nNext];
        row.strWhy = kRecordNotCleared + strFailure;
        stillPending.push_back(std::move(row));
    }
}

// 1 when the record is there and now ours, 0 when it is gone or another deletion is clearing it,
// -1 when the read failed (strError says why).
int CDataDeleteDlg::LockPendingRecord(const CString& strUpCode, CString& strError)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::LockPendingRemoval(strUpCode, m_pConnection->GetDriver()),
                         m_pConnection);
        const bool bThere = !pRecordset->IsEOF();
        pRecordset->Close();
        return bThere ? 1 : 0;
    }
    catch (const _com_error& e)
    {
        strError = CQVDBConnect::WriteFailureText(e);
        return -1;
    }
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

void CDataDeleteDlg::ReportLeftBehind(const std::vector<CWorkRow>& rows,
                                      const std::vector<CWorkRow>& notRemoved,
                                      const std::vector<CWorkRow>& stillPending)
{
    std::vector<CString> notPlain;
    for (const CWorkRow& row : rows)
        if (!row.bPlain)
            notPlain.push_back(ItemText(row.strName, row.strUpCode));
    std::vector<CString> left;
    for (const CWorkRow& row : notRemoved)
    {
        const CString strWhy = m_nRetention > 0 ? row.strWhy : Remover().WhyLeft(row.strUpCode);
        left.push_back(ItemText(row.strName, row.strUpCode) + (strWhy.IsEmpty() ? CString() : "：" + strWhy));
    }
    CString strText;
    AppendItems(strText, kNotPlainHeading, notPlain);
    AppendItems(strText, m_nRetention > 0 ? kNotMovedHeading : kNotRemovedHeading, left);
    std::vector<CString> pending;
    for (const CWorkRow& row : stillPending)
        pending.push_back(ItemText(row.strName, row.strUpCode) +
                          (row.strWhy.IsEmpty() ? CString() : "：" + row.strWhy));
    AppendItems(strText, kStillPendingHeading, pending);
    if (!strText.IsEmpty())
        MessageBox(strText, kNoticeCaption, MB_ICONWARNING | MB_OK);
}
