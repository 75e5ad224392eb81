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
// not say (it no longer answers).
BOOL CDataDeleteDlg::ReadItemFolders(std::set<std::string>& folders)
{
    if (!EnterFtpFolder(kResourceFolder))
        return m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot); // answers: there are none
    CFtpFileFind find(m_pFtpConnection, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.insert(find.GetFileName().ToStdString());
    }
    find.Close();
    // An empty listing and a failed one look alike: an empty Resource folder is entered again.
    return !folders.empty() || EnterFtpFolder(kResourceFolder);
}

// Empties the item's folder and removes it; TRUE when it is gone.
BOOL CDataDeleteDlg::RemoveItemFolder(const CString& strUpCode)
{
    RemoveFtpFolder(CString(kResourceFolder) + strUpCode);
    return EnterFtpFolder(kResourceFolder) && m_pFtpConnection->RemoveDirectory(strUpCode);
}

BOOL CDataDeleteDlg::EnterFtpFolder(const CString& strPath)
{
    const char chSeparator = gbk::Find(strPath.View(), "\\") >= 0 ? '\\' : '/';
    std::vector<CString> parts = SplitPath(strPath, chSeparator);
    if (!parts.empty() && parts.back() == "/")
        parts.pop_back();
    m_pFtpConnection->SetCurrentDirectory(m_strFtpRoot);
    for (const CString& strPart : parts)
    {
        if (!IsPlainName(strPart) || !m_pFtpConnection->SetCurrentDirectory(strPart))
            return FALSE;
    }
    return TRUE;
}

// Files first, then each sub-folder emptied and removed; the folder itself stays. An entry whose
// name is not one plain name is left alone, so its folder stays too.
void CDataDeleteDlg::RemoveFtpFolder(const CString& strPath)
{
    CWaitCursor wait;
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
        if (EnterFtpFolder(strPath))
            m_pFtpConnection->RemoveDirectory(strFolder);
    }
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
        left.push_back(ItemText(row.strName, row.strUpCode));
    CString strText;
    AppendItems(strText, kNotPlainHeading, notPlain);
    AppendItems(strText, kNotRemovedHeading, left);
    if (!strText.IsEmpty())
        MessageBox(strText, kCaption, MB_ICONWARNING | MB_OK);
}
