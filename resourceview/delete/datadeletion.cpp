// The deletion behind the confirmation's OK. The database part (every document row of the listed
// items, then the item's row and its sub-tree's rows) commits as one or not at all; only then are
// the items' folders removed from the file server, and what stays there is reported.
#include "datadeletedlg.h"

#include "platform/ftp.h"
#include "platform/progresswnd.h"
#include "resdata/viewpaths.h"
#include "resdata/viewstatements.h"

namespace
{
constexpr const char* kCaption = "操作提示";
constexpr const char* kConfirm = "删除将不可再恢复，是否真的要删除?";
constexpr const char* kListIncomplete =
    "删除列表未能完整读出，本次没有删除任何数据：未列出的视图项的文档和文件夹删除后将无从查找。\n"
    "请退出后重新删除...";
constexpr const char* kDatabaseFailed = "删除数据库中的数据失败，没有删除任何数据:\n";
constexpr const char* kNotPlainHeading =
    "以下视图项的编号不是有效的文件夹名称，其文档和文件服务器上的文件夹未作处理:";
constexpr const char* kNotRemovedHeading = "以下视图项在文件服务器上的文件夹未能完全删除:";
constexpr const char* kProgressCaption = "数据删除";
constexpr const char* kDeletingRows = "正在删除数据库中的数据...";
constexpr const char* kRemovingFolders = "正在删除文件服务器上的文件夹...";
constexpr const char* kResourceFolder = "/Qv/Resource/";
// What stayed of a folder, and why: after the place below the item's folder.
constexpr const char* kUnreadable = "无法读取文件夹的内容";
constexpr const char* kNotPlainEntry = "的名称不是单一的文件名，未作处理";
constexpr const char* kSeenBefore = "与已处理过的文件夹是同一个文件夹（链接），未再进入";
constexpr const char* kTooDeep = "所在的文件夹层次超过 64 层，未再深入";
constexpr const char* kCannotEnter = "无法进入";
constexpr const char* kNotRemoved = "未能删除";
constexpr const char* kLinkNotRemoved = "是链接，未跟随，但未能删除";
constexpr const char* kFolderNotRemoved = "文件夹未能删除";
constexpr const char* kStillThere = "服务器答复已删除，但文件夹仍然存在";
constexpr const char* kNoAnswer = "文件服务器没有响应";
constexpr const char* kResourceUnread = "无法读取 /Qv/Resource/ 的内容，未作处理";
// A removal enters at most this many levels below the item's folder: a server may show a tree
// without end.
constexpr int kMaxDepth = 64;
// A report names this many items and counts the rest.
constexpr int kMaxNamed = 20;

// Whether a text can stand for exactly one entry of a folder: no separator, not "." or "..", not
// blank. Anything else would lead a path somewhere else (up, or into another item's folder).
bool IsPlainName(const CString& strName)
{
    CString strTrimmed = strName;
    strTrimmed.Trim();
    if (strTrimmed.IsEmpty() || strTrimmed == "." || strTrimmed == "..")
        return false;
    return gbk::Find(strName.View(), "/") < 0 && gbk::Find(strName.View(), "\\") < 0;
}

// The non-empty parts between separators; a separator counts only where a character starts.
std::vector<CString> SplitPath(const CString& strPath, char chSeparator)
{
    std::vector<CString> parts;
    const std::string_view text = strPath.View();
    const int nLength = static_cast<int>(text.size());
    int nStart = 0;
    for (int i = 0; i < nLength;)
    {
        const int nChar = gbk::CharLength(text.data(), i, nLength);
        if (nChar == 1 && text[static_cast<size_t>(i)] == chSeparator)
        {
            if (i > nStart)
                parts.emplace_back(text.substr(static_cast<size_t>(nStart), static_cast<size_t>(i - nStart)));
            nStart = i + 1;
        }
        i += nChar;
    }
    if (nLength > nStart)
        parts.emplace_back(text.substr(static_cast<size_t>(nStart)));
    return parts;
}

// The server's reason for the last failure, as a parenthesis after a text.
CString ServerReason(const CFtpConnection* pFtp)
{
    if (pFtp->HasLostContact())
        return CString("（") + kNoAnswer + ": " + pFtp->GetLastErrorText() + "）";
    const CString& strError = pFtp->GetLastErrorText();
    return strError.IsEmpty() ? CString() : "（" + strError + "）";
}

// A path of many levels as its first and last two, so that a report stays readable.
CString ShortPath(const CString& strPath)
{
    const std::vector<CString> parts = SplitPath(strPath, '/');
    if (parts.size() <= 6)
        return strPath;
    return parts[0] + "/" + parts[1] + CString::Formatted("/…（%zu 层）…/", parts.size() - 4) +
           parts[parts.size() - 2] + "/" + parts.back();
}

// What one folder removal has seen: every folder entered (by the server's unique fact, so that a
// folder reached by a second name is not entered again), the first thing that stayed, and whether
// the server stopped answering, which ends the walk.
struct CFolderWalk
{
    explicit CFolderWalk(CFtpConnection* pConnection) : pFtp(pConnection) {}

    CFtpConnection* pFtp;
    std::set<std::string> entered;
    CString strLeft;
    bool bLost = false;

    // Something at strWhere stays; always FALSE.
    BOOL Leave(const CString& strWhere, const CString& strWhy)
    {
        if (strLeft.IsEmpty())
            strLeft = (strWhere.IsEmpty() ? CString() : ShortPath(strWhere) + " ") + strWhy;
        return FALSE;
    }
    // A request for strWhere failed: its reason, and the end of the walk when nobody answers.
    BOOL Failed(const CString& strWhere, const char* pszWhat)
    {
        bLost = bLost || pFtp->HasLostContact();
        return Leave(strWhere, CString(pszWhat) + ServerReason(pFtp));
    }
};

CString Below(const CString& strFolder, const CString& strName)
{
    return strFolder.IsEmpty() ? strName : strFolder + "/" + strName;
}

// Empties the current folder of the walk (strWhere below the item's folder, nDepth levels down),
// moving one level at a time: into a sub-folder and back, never again from the root, so that the
// cost follows the entries, not the depth squared. Links and files go as entries; a folder goes
// only once emptied. TRUE when nothing stayed.
BOOL EmptyCurrentFolder(CFolderWalk& walk, const CString& strWhere, int nDepth)
{
    CFtpFileFind find(walk.pFtp, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    if (find.GetListing() == EFtpListing::Failed)
    {
        walk.bLost = walk.bLost || walk.pFtp->HasLostContact();
        return walk.Leave(strWhere, CString(kUnreadable) + "（" + find.GetListingError() + "）");
    }
    BOOL bAllGone = TRUE;
    std::vector<CString> folders;
    while (bWorking && !walk.bLost)
    {
        bWorking = find.FindNextFile();
        const CString strName = find.GetFileName();
        if (find.IsDots())
            continue;
        if (!IsPlainName(strName))
            bAllGone = walk.Leave(Below(strWhere, strName), kNotPlainEntry);
        else if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) && !find.IsLink())
        {
            // A folder reached a second time (a link the server shows as a folder) is left alone.
            const std::string strUnique = find.GetUnique().ToStdString();
            if (strUnique.empty() || walk.entered.insert(strUnique).second)
                folders.push_back(strName);
            else
                bAllGone = walk.Leave(Below(strWhere, strName), kSeenBefore);
        }
        else if (!walk.pFtp->Remove(strName))
            bAllGone = walk.Failed(Below(strWhere, strName), find.IsLink() ? kLinkNotRemoved : kNotRemoved);
    }
    find.Close();
    for (const CString& strFolder : folders)
    {
        if (walk.bLost)
            return FALSE;
        const CString strBelow = Below(strWhere, strFolder);
        if (nDepth + 1 > kMaxDepth)
        {
            bAllGone = walk.Leave(strBelow, kTooDeep);
            continue;
        }
        if (!walk.pFtp->SetCurrentDirectory(strFolder))
        {
            bAllGone = walk.Failed(strBelow, kCannotEnter);
            continue;
        }
        const BOOL bEmptied = EmptyCurrentFolder(walk, strBelow, nDepth + 1);
        if (!walk.pFtp->SetCurrentDirectory(".."))
            return walk.Failed(strWhere, kCannotEnter);
        if (!bEmptied)
            bAllGone = FALSE; // it still holds something, so it cannot go
        else if (!walk.pFtp->RemoveDirectory(strFolder))
            bAllGone = walk.Failed(strBelow, kFolderNotRemoved);
    }
    return bAllGone && !walk.bLost;
}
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
        MessageBox(kListIncomplete, kCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    if (MessageBox(kConfirm, kCaption, MB_ICONWARNING | MB_YESNO) != IDYES)
        return 0;
    CWaitCursor wait;
    const std::vector<CWorkRow> rows = ReadWorkList();
    std::vector<CWorkRow> notRemoved;
    CString strError;
    BOOL bCommitted = FALSE;
    {
        CProgressWnd progress(this, kProgressCaption);
        bCommitted = DeleteFromDatabase(rows, progress, strError);
        if (bCommitted)
            notRemoved = RemoveItemFolders(rows, progress);
    }
    if (!bCommitted)
    {
        MessageBox(CString(kDatabaseFailed) + strError, kCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    ReportLeftBehind(rows, notRemoved);
    return 1;
}

// Every row of the list, selected or not, in list order; column 2 holds the UpCode.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::ReadWorkList() const
{
    std::vector<CWorkRow> rows;
    const int nCount = m_listDelete.GetItemCount();
    rows.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
    {
        const CString strUpCode = m_listDelete.GetItemText(i, 2);
        rows.push_back({m_listDelete.GetItemText(i, 1), strUpCode, IsPlainName(strUpCode)});
    }
    return rows;
}

// All or nothing; FALSE with the reason when nothing was deleted.
BOOL CDataDeleteDlg::DeleteFromDatabase(const std::vector<CWorkRow>& rows, CProgressWnd& progress,
                                        CString& strError)
{
    int nStatements = 2;
    for (const CWorkRow& row : rows)
        nStatements += row.bPlain ? 1 : 0;
    progress.SetStage(kDeletingRows, nStatements);
    try
    {
        m_pConnection->BeginTrans();
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return FALSE;
    }
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
    int nDone = 0;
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
    bDone = bDone && ExecuteSQL(CViewStatements::DeleteItem(m_strViewName, strPath, m_strCode));
    bDone = bDone && ExecuteSQL(CViewStatements::DeleteSubTree(m_strViewName, strPrefix));
    strError = m_pDBConnect->GetLastError();
    if (bDone)
    {
        try
        {
            m_pConnection->CommitTrans();
            progress.SetPos(nStatements);
            return TRUE;
        }
        catch (const _com_error& e)
        {
            strError = e.Description();
        }
    }
    try
    {
        m_pConnection->RollbackTrans();
    }
    catch (const _com_error&)
    {
        // The failed statement may have ended the transaction already; nothing was committed.
    }
    return FALSE;
}

int CDataDeleteDlg::ExecuteSQL(const CSqlStatement& statement)
{
    return m_pDBConnect->ExecuteSQLStatement(statement, "PDM");
}

// The rows whose folder is still on the server afterwards, in list order.
std::vector<CDataDeleteDlg::CWorkRow> CDataDeleteDlg::RemoveItemFolders(const std::vector<CWorkRow>& rows,
                                                                        CProgressWnd& progress)
{
    std::set<std::string> present;
    const BOOL bListed = ReadItemFolders(present);
    int nTotal = 0;
    for (const CWorkRow& row : rows)
        nTotal += row.bPlain ? 1 : 0;
    progress.SetStage(kRemovingFolders, nTotal);
    std::vector<CWorkRow> notRemoved;
    int nDone = 0;
    for (const CWorkRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        // An item without a folder has nothing to remove; without a listing each one is tried.
        const bool bPresent = !bListed || present.count(row.strUpCode.ToStdString()) > 0;
        if (bPresent && !RemoveItemFolder(row.strUpCode))
            notRemoved.push_back(row);
        progress.SetPos(++nDone);
    }
    return notRemoved;
}

// The item folders that exist, from one listing of "/Qv/Resource/". FALSE when the server could
// not say (it no longer answers, or the listing failed): an empty folder and a failed listing are
// never taken for one another. A link there is an item "folder" too, removed as the link it is.
BOOL CDataDeleteDlg::ReadItemFolders(std::set<std::string>& folders)
{
    m_setItemLinks.clear();
    m_mapFolderLeft.clear();
    m_strItemFoldersUnread.Empty();
    if (!EnterFtpFolder(kResourceFolder))
    {
        // Missing (there are none) or the server gone; only a server that answers can tell.
        if (!m_pFtpConnection->HasLostContact() && m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot))
            return TRUE;
        m_strItemFoldersUnread = CString(kResourceUnread) + ServerReason(m_pFtpConnection);
        return FALSE;
    }
    CFtpFileFind find(m_pFtpConnection, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    if (find.GetListing() == EFtpListing::Failed)
    {
        m_strItemFoldersUnread = CString(kResourceUnread) + "（" + find.GetListingError() + "）";
        return FALSE;
    }
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        const std::string strName = find.GetFileName().ToStdString();
        if (find.IsLink())
            m_setItemLinks.insert(strName);
        if (find.IsLink() || find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.insert(strName);
    }
    find.Close();
    return TRUE;
}

// Empties the item's folder and removes it; TRUE when it is gone. Why it stayed is kept for the
// report (m_mapFolderLeft).
BOOL CDataDeleteDlg::RemoveItemFolder(const CString& strUpCode)
{
    CString strLeft;
    const BOOL bRemoved = RemoveItemEntry(strUpCode, strLeft);
    if (!bRemoved)
        m_mapFolderLeft[strUpCode.ToStdString()] = strLeft;
    return bRemoved;
}

BOOL CDataDeleteDlg::RemoveItemEntry(const CString& strUpCode, CString& strLeft)
{
    // Without the listing an item's "folder" could be a link, which must never be entered.
    if (!m_strItemFoldersUnread.IsEmpty())
    {
        strLeft = m_strItemFoldersUnread;
        return FALSE;
    }
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (EnterFtpFolder(kResourceFolder) && m_pFtpConnection->Remove(strUpCode))
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ServerReason(m_pFtpConnection);
        return FALSE;
    }
    if (!RemoveFtpFolder(CString(kResourceFolder) + strUpCode, &strLeft))
        return FALSE; // a folder that still holds something cannot go
    if (!EnterFtpFolder(kResourceFolder) || !m_pFtpConnection->RemoveDirectory(strUpCode))
    {
        strLeft = CString(kFolderNotRemoved) + ServerReason(m_pFtpConnection);
        return FALSE;
    }
    // Some servers answer success and keep the folder: one more step tells.
    if (m_pFtpConnection->SetCurrentDirectory(strUpCode))
    {
        strLeft = kStillThere;
        return FALSE;
    }
    return TRUE;
}

BOOL CDataDeleteDlg::EnterFtpFolder(const CString& strPath)
{
    const char chSeparator = gbk::Find(strPath.View(), "\\") >= 0 ? '\\' : '/';
    std::vector<CString> parts = SplitPath(strPath, chSeparator);
    if (!parts.empty() && parts.back() == "/")
        parts.pop_back();
    // A server that does not answer would make every further step wait as long again.
    if (!m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot) && m_pFtpConnection->HasLostContact())
        return FALSE;
    for (const CString& strPart : parts)
    {
        if (!IsPlainName(strPart) || !m_pFtpConnection->SetCurrentDirectory(strPart))
            return FALSE;
    }
    return TRUE;
}

// Empties the folder, files first, then each sub-folder emptied and removed; the folder itself
// stays. TRUE when everything inside went; otherwise *pstrLeft says what stayed first and why.
BOOL CDataDeleteDlg::RemoveFtpFolder(const CString& strPath, CString* pstrLeft)
{
    CWaitCursor wait;
    CFolderWalk walk(m_pFtpConnection);
    const BOOL bEmptied =
        EnterFtpFolder(strPath) ? EmptyCurrentFolder(walk, CString(), 0) : walk.Failed(CString(), kCannotEnter);
    if (!bEmptied && pstrLeft)
        *pstrLeft = walk.strLeft;
    return bEmptied;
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
                                      const std::vector<CWorkRow>& notRemoved)
{
    std::vector<CString> notPlain;
    for (const CWorkRow& row : rows)
        if (!row.bPlain)
            notPlain.push_back(ItemText(row.strName, row.strUpCode));
    std::vector<CString> left;
    for (const CWorkRow& row : notRemoved)
    {
        const auto it = m_mapFolderLeft.find(row.strUpCode.ToStdString());
        const CString strWhy = it == m_mapFolderLeft.end() ? CString() : it->second;
        left.push_back(ItemText(row.strName, row.strUpCode) + (strWhy.IsEmpty() ? CString() : "：" + strWhy));
    }
    CString strText;
    AppendItems(strText, kNotPlainHeading, notPlain);
    AppendItems(strText, kNotRemovedHeading, left);
    if (!strText.IsEmpty())
        MessageBox(strText, kCaption, MB_ICONWARNING | MB_OK);
}
