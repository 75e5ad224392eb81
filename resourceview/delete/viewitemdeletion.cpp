/*
 * Deletes view items in two phases: database rows first, then the matching folders on the file
 * server. MakeRow settles once, in bPlain, whether an item's code may be used as a folder name,
 * and both phases skip documents and folders of rows where it is false. The FTP methods share the
 * current directory of one connection, so they go back through EnterFtpFolder, which starts at
 * m_strFtpRoot, before working with names relative to a folder. RemoveItemFolders must run only
 * after DeleteFromDatabase returned TRUE, because a removed folder cannot be rolled back.
 * LeftBehindText then turns the leftovers into the report.
 */
#include "viewitemdeletion.h"

#include "platform/ftp.h"
#include "resdata/viewstatements.h"

namespace
{
constexpr const char* kNotPlainHeading =
    "以下视图项的编号不是有效的文件夹名称，其文档和文件服务器上的文件夹未作处理:";
constexpr const char* kNotRemovedHeading = "以下视图项在文件服务器上的文件夹未能完全删除:";
constexpr const char* kDeletingRows = "正在删除数据库中的数据...";
constexpr const char* kRemovingFolders = "正在删除文件服务器上的文件夹...";
constexpr const char* kResourceFolder = "/Qv/Resource/";
// A report names this many items and counts the rest.
constexpr int kMaxNamed = 20;

// The non-empty parts between separators; a separator counts only where a character starts.
std::vector<CString> SplitPath(const CString& strPath, char chSeparator)
{
    std::vector<CString> parts;
    const std::string_view text = strPath.View();
    const int nLength = static_cast<int>(text.size());
    int nStart = 0;
    for (int i = 0; i < nLength;)
    {
        // The second byte of a two-byte GBK character can have the value of a backslash, so the
        // scan steps by whole characters instead of bytes.
        const int nChar = gbk::CharLength(text.data(), i, nLength);
        if (nChar == 1 && text[static_cast<size_t>(i)] == chSeparator)
        {
            // Leading and doubled separators add no part: "/Qv/Resource/A1" split at "/" gives
            // "Qv", "Resource" and "A1".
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

// An empty list adds nothing, not even its heading, so a report without leftovers stays empty.
// With 25 items the first 20 are named and a last line gives the total of 25.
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

CViewItemDeletion::CViewItemDeletion(CQVDBConnect* pDBConnect, _ConnectionPtr pConnection,
                                     CFtpConnection* pFtpConnection, const CString& strFtpRoot)
    : m_pDBConnect(pDBConnect), m_pConnection(std::move(pConnection)), m_pFtpConnection(pFtpConnection),
      m_strFtpRoot(strFtpRoot)
{
}

bool CViewItemDeletion::IsPlainName(const CString& strName)
{
    // Trimmed on a copy, so that " .. " is refused just like "..".
    CString strTrimmed = strName;
    strTrimmed.Trim();
    if (strTrimmed.IsEmpty() || strTrimmed == "." || strTrimmed == "..")
        return false;
    return gbk::Find(strName.View(), "/") < 0 && gbk::Find(strName.View(), "\\") < 0;
}

CViewItemDeletion::CRow CViewItemDeletion::MakeRow(const CString& strName, const CString& strUpCode)
{
    // Only the code decides, since it names the folder; the display name may contain separators.
    return {strName, strUpCode, IsPlainName(strUpCode)};
}

BOOL CViewItemDeletion::DeleteFromDatabase(const std::vector<CRow>& rows,
                                           const std::vector<CSqlStatement>& rowStatements,
                                           const CProgress& progress, CString& strError)
{
    // One step for each plain row and one for each row statement: three rows, two of them plain,
    // with one statement make a total of 3. The position goes to 1 and 2 with the documents and
    // reaches 3 only after the commit.
    int nStatements = static_cast<int>(rowStatements.size());
    for (const CRow& row : rows)
        nStatements += row.bPlain ? 1 : 0;
    progress.setStage(kDeletingRows, nStatements);
    try
    {
        m_pConnection->BeginTrans();
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return FALSE;
    }
    int nDone = 0;
    BOOL bDone = TRUE;
    for (const CRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        bDone = ExecuteSQL(CViewStatements::DeleteDocumentsOfItem(row.strUpCode));
        if (!bDone)
            break;
        progress.setPos(++nDone);
    }
    // After a failure bDone short-circuits the call, so no further statement runs in the failed
    // transaction.
    for (const CSqlStatement& statement : rowStatements)
        bDone = bDone && ExecuteSQL(statement);
    // Taken before the rollback. It is assigned on success too, so a caller must go by the return
    // value and not by an empty text.
    strError = m_pDBConnect->GetLastError();
    if (bDone)
    {
        try
        {
            m_pConnection->CommitTrans();
            progress.setPos(nStatements);
            return TRUE;
        }
        catch (const _com_error& e)
        {
            // A failed commit does not return here; it goes on to the rollback below like a failed
            // statement.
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

int CViewItemDeletion::ExecuteSQL(const CSqlStatement& statement)
{
    return m_pDBConnect->ExecuteSQLStatement(statement, "PDM");
}

std::vector<CViewItemDeletion::CRow> CViewItemDeletion::RemoveItemFolders(const std::vector<CRow>& rows,
                                                                          const CProgress& progress)
{
    std::set<std::string> present;
    const BOOL bListed = ReadItemFolders(present);
    int nTotal = 0;
    for (const CRow& row : rows)
        nTotal += row.bPlain ? 1 : 0;
    progress.setStage(kRemovingFolders, nTotal);
    std::vector<CRow> notRemoved;
    int nDone = 0;
    for (const CRow& row : rows)
    {
        if (!row.bPlain)
            continue;
        // An item without a folder has nothing to remove; without a listing each one is tried.
        const bool bPresent = !bListed || present.count(row.strUpCode.ToStdString()) > 0;
        // A folder that cannot be removed is noted and the loop goes on, so one failure does not
        // keep the other folders from being removed.
        if (bPresent && !RemoveItemFolder(row.strUpCode))
            notRemoved.push_back(row);
        progress.setPos(++nDone);
    }
    return notRemoved;
}

// The item folders that exist, from one listing of "/Qv/Resource/". FALSE when the server could
// not say (it no longer answers).
BOOL CViewItemDeletion::ReadItemFolders(std::set<std::string>& folders)
{
    // When the Resource folder cannot be entered, changing to the root tells the two cases apart:
    // success means the folder is missing and the empty set is right, failure means nothing is
    // known.
    if (!EnterFtpFolder(kResourceFolder))
        return m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot); // answers: there are none
    CFtpFileFind find(m_pFtpConnection, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        // FindNextFile returns FALSE already with the last entry, which is still valid, so the
        // entry is handled after the call whatever it returned.
        bWorking = find.FindNextFile();
        if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.insert(find.GetFileName().ToStdString());
    }
    find.Close();
    // An empty listing and a failed one look alike: an empty Resource folder is entered again.
    return !folders.empty() || EnterFtpFolder(kResourceFolder);
}

// Empties the item's folder and removes it; TRUE when it is gone.
BOOL CViewItemDeletion::RemoveItemFolder(const CString& strUpCode)
{
    // The emptying reports no result. Whether the item is gone shows in the RemoveDirectory that
    // follows, and Resource has to be entered again for it because the emptying leaves another
    // directory current.
    RemoveFtpFolder(CString(kResourceFolder) + strUpCode);
    return EnterFtpFolder(kResourceFolder) && m_pFtpConnection->RemoveDirectory(strUpCode);
}

// Walks from the FTP root one part at a time, so the result does not depend on the directory that
// was current before. After FALSE the connection may stand halfway along the path, and no relative
// name may be used then.
BOOL CViewItemDeletion::EnterFtpFolder(const CString& strPath)
{
    const char chSeparator = gbk::Find(strPath.View(), "\\") >= 0 ? '\\' : '/';
    std::vector<CString> parts = SplitPath(strPath, chSeparator);
    // A part "/" can only arise when the path is split at backslashes, as in "a\b\/"; the check in
    // the loop would refuse it.
    if (!parts.empty() && parts.back() == "/")
        parts.pop_back();
    m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot);
    for (const CString& strPart : parts)
    {
        // Checking each part keeps a ".." inside the path from climbing out of the root.
        if (!IsPlainName(strPart) || !m_pFtpConnection->SetCurrentDirectory(strPart))
            return FALSE;
    }
    return TRUE;
}

// An entry whose name is not one plain name is left alone, so its folder stays too.
void CViewItemDeletion::RemoveFtpFolder(const CString& strPath)
{
    // Without this return the deletions below would hit whatever folder happens to be current.
    if (!EnterFtpFolder(strPath))
        return;
    CStringArray folders;
    CFtpFileFind find(m_pFtpConnection, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        const CString strName = find.GetFileName();
        if (find.IsDots() || !IsPlainName(strName))
            continue;
        if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.Add(strName);
        else
            m_pFtpConnection->Remove(strName);
    }
    find.Close();
    for (const CString& strFolder : folders)
    {
        RemoveFtpFolder(strPath + "/" + strFolder);
        // The recursion ended inside the sub-folder, so its parent is entered again before the
        // relative name is used.
        if (EnterFtpFolder(strPath))
            m_pFtpConnection->RemoveDirectory(strFolder);
    }
}

// RemoveItemFolders skips rows that are not plain, so with its result as notRemoved no row is
// named under both headings.
CString CViewItemDeletion::LeftBehindText(const std::vector<CRow>& rows, const std::vector<CRow>& notRemoved)
{
    std::vector<CString> notPlain;
    for (const CRow& row : rows)
        if (!row.bPlain)
            notPlain.push_back(ItemText(row.strName, row.strUpCode));
    std::vector<CString> left;
    for (const CRow& row : notRemoved)
        left.push_back(ItemText(row.strName, row.strUpCode));
    CString strText;
    AppendItems(strText, kNotPlainHeading, notPlain);
    AppendItems(strText, kNotRemovedHeading, left);
    return strText;
}
