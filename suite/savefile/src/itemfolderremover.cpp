#include "savefile/itemfolderremover.h"

#include "savefile/plainname.h"

#include "platform/ftp.h"

#include <vector>

namespace
{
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
        if (!IsPlainServerName(strName))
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

CItemFolderRemover::CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot)
    : m_pFtp(pFtp), m_strFtpRoot(strFtpRoot)
{
}

// A failed listing and an empty folder are never taken for one another. A link there is an item
// "folder" too, removed as the link it is.
BOOL CItemFolderRemover::ReadItemFolders(std::set<std::string>& folders)
{
    m_bListed = true;
    m_setItemFolders.clear();
    m_setItemLinks.clear();
    m_strItemFoldersUnread.Empty();
    if (!EnterFolder(kResourceFolder))
    {
        // Missing (there are none) or the server gone; only a server that answers can tell.
        if (!m_pFtp->HasLostContact() && m_pFtp->SetCurrentDirectory(m_strFtpRoot))
            return TRUE;
        m_strItemFoldersUnread = CString(kResourceUnread) + ServerReason(m_pFtp);
        return FALSE;
    }
    CFtpFileFind find(m_pFtp, 1);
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
            m_setItemFolders.insert(strName);
    }
    find.Close();
    folders.insert(m_setItemFolders.begin(), m_setItemFolders.end());
    return TRUE;
}

BOOL CItemFolderRemover::RemoveItemFolder(const CString& strUpCode)
{
    if (!m_bListed)
    {
        std::set<std::string> folders;
        ReadItemFolders(folders);
    }
    // Listed and not there: nothing to remove.
    if (m_strItemFoldersUnread.IsEmpty() && !m_setItemFolders.count(strUpCode.ToStdString()))
        return TRUE;
    CString strLeft;
    const BOOL bRemoved = RemoveItemEntry(strUpCode, strLeft);
    if (!bRemoved)
        m_mapFolderLeft[strUpCode.ToStdString()] = strLeft;
    return bRemoved;
}

CString CItemFolderRemover::WhyLeft(const CString& strUpCode) const
{
    const auto it = m_mapFolderLeft.find(strUpCode.ToStdString());
    return it == m_mapFolderLeft.end() ? CString() : it->second;
}

BOOL CItemFolderRemover::RemoveItemEntry(const CString& strUpCode, CString& strLeft)
{
    if (!IsPlainServerName(strUpCode))
    {
        strLeft = kNotPlainEntry;
        return FALSE;
    }
    // Without the listing an item's "folder" could be a link, which must never be entered.
    if (!m_strItemFoldersUnread.IsEmpty())
    {
        strLeft = m_strItemFoldersUnread;
        return FALSE;
    }
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (EnterFolder(kResourceFolder) && m_pFtp->Remove(strUpCode))
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ServerReason(m_pFtp);
        return FALSE;
    }
    if (!EmptyFolder(CString(kResourceFolder) + strUpCode, &strLeft))
        return FALSE; // a folder that still holds something cannot go
    if (!EnterFolder(kResourceFolder) || !m_pFtp->RemoveDirectory(strUpCode))
    {
        strLeft = CString(kFolderNotRemoved) + ServerReason(m_pFtp);
        return FALSE;
    }
    // Some servers answer success and keep the folder: one more step tells.
    if (m_pFtp->SetCurrentDirectory(strUpCode))
    {
        strLeft = kStillThere;
        return FALSE;
    }
    return TRUE;
}

BOOL CItemFolderRemover::EnterFolder(const CString& strPath)
{
    const char chSeparator = gbk::Find(strPath.View(), "\\") >= 0 ? '\\' : '/';
    std::vector<CString> parts = SplitPath(strPath, chSeparator);
    if (!parts.empty() && parts.back() == "/")
        parts.pop_back();
    // A server that does not answer would make every further step wait as long again.
    if (!m_pFtp->SetCurrentDirectory(m_strFtpRoot) && m_pFtp->HasLostContact())
        return FALSE;
    for (const CString& strPart : parts)
    {
        if (!IsPlainServerName(strPart) || !m_pFtp->SetCurrentDirectory(strPart))
            return FALSE;
    }
    return TRUE;
}

BOOL CItemFolderRemover::EmptyFolder(const CString& strPath, CString* pstrLeft)
{
    CFolderWalk walk(m_pFtp);
    const BOOL bEmptied =
        EnterFolder(strPath) ? EmptyCurrentFolder(walk, CString(), 0) : walk.Failed(CString(), kCannotEnter);
    if (!bEmptied && pstrLeft)
        *pstrLeft = walk.strLeft;
    return bEmptied;
}
