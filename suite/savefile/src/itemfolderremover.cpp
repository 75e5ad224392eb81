#include "savefile/itemfolderremover.h"

#include "savefile/plainname.h"

#include "platform/ftp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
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

// How a walk reaches the folders: through the connection's requests, one change of folder at a
// time, or on the local folder through descriptors, each name looked up in the folder held open
// above it (no path is resolved again, no link followed).
class CWalker
{
public:
    struct CEntry
    {
        CString strName;       // as reports and the checks of names see it
        std::string strNative; // as the local folder holds it
        bool bFolder = false;  // a folder, not a link to one
        bool bLink = false;
        std::string strUnique; // the server's unique fact, when it gives one
    };

    virtual ~CWalker() = default;
    // The entries of the current folder; false when it could not be read (strError says why).
    virtual bool List(std::vector<CEntry>& entries, CString& strError) = 0;
    // A file or link of the current folder.
    virtual bool RemoveEntry(const CEntry& entry) = 0;
    virtual bool Enter(const CEntry& folder) = 0;
    // Back to the folder the last Enter left.
    virtual bool Leave() = 0;
    virtual bool RemoveFolder(const CEntry& folder) = 0;
    // Why the last request failed, as a parenthesis after a text.
    virtual CString Reason() const = 0;
    virtual bool LostContact() const = 0;
};

// Names go from the connection's current folder; strPrefix leads from there to the folder the
// walk starts in, so that a folder without sub-folders is emptied without a change of folder.
class CFtpWalker : public CWalker
{
public:
    explicit CFtpWalker(CFtpConnection* pFtp, const CString& strPrefix = CString())
        : m_pFtp(pFtp), m_strPrefix(strPrefix)
    {
    }

    bool List(std::vector<CEntry>& entries, CString& strError) override
    {
        CFtpFileFind find(m_pFtp, 1);
        BOOL bWorking = find.FindFile(m_strPrefix + "*", INTERNET_FLAG_RELOAD);
        if (find.GetListing() == EFtpListing::Failed)
        {
            strError = find.GetListingError();
            return false;
        }
        while (bWorking)
        {
            bWorking = find.FindNextFile();
            if (find.IsDots())
                continue;
            CEntry entry;
            entry.strName = find.GetFileName();
            entry.bLink = find.IsLink();
            entry.bFolder = find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) && !entry.bLink;
            entry.strUnique = find.GetUnique().ToStdString();
            entries.push_back(std::move(entry));
        }
        return true;
    }
    bool RemoveEntry(const CEntry& entry) override { return m_pFtp->Remove(m_strPrefix + entry.strName); }
    bool Enter(const CEntry& folder) override
    {
        if (!m_pFtp->SetCurrentDirectory(m_strPrefix + folder.strName))
            return false;
        m_strPrefix.Empty();
        return true;
    }
    // Into the folder above the current one, which is then the walk's folder itself.
    bool Leave() override
    {
        if (!m_pFtp->SetCurrentDirectory(".."))
            return false;
        m_strPrefix.Empty();
        return true;
    }
    bool RemoveFolder(const CEntry& folder) override
    {
        return m_pFtp->RemoveDirectory(m_strPrefix + folder.strName);
    }
    CString Reason() const override { return ServerReason(m_pFtp); }
    bool LostContact() const override { return m_pFtp->HasLostContact(); }

private:
    CFtpConnection* m_pFtp;
    CString m_strPrefix;
};

CString ErrorReason(int nError)
{
    return nError ? "（" + CString::FromUtf8(std::strerror(nError)) + "）" : CString();
}

// Reads a folder held open, in the order of the names' bytes (the disk gives none; a stable one
// makes walks repeatable). The type comes with the entry where the file system gives it.
bool ListLocal(int nFolder, std::vector<CWalker::CEntry>& entries, int& nError)
{
    const int nCopy = ::dup(nFolder);
    DIR* pDir = nCopy < 0 ? nullptr : ::fdopendir(nCopy);
    if (!pDir)
    {
        nError = errno;
        if (nCopy >= 0)
            ::close(nCopy);
        return false;
    }
    ::rewinddir(pDir);
    std::vector<std::pair<std::string, unsigned char>> names;
    errno = 0;
    while (const dirent* pEntry = ::readdir(pDir))
    {
        const char* pszName = pEntry->d_name;
        if (!std::strcmp(pszName, ".") || !std::strcmp(pszName, ".."))
            continue;
        unsigned char nType = pEntry->d_type;
        struct stat info
        {
        };
        if (nType == DT_UNKNOWN && ::fstatat(nFolder, pszName, &info, AT_SYMLINK_NOFOLLOW) == 0)
            nType = S_ISDIR(info.st_mode) ? DT_DIR : (S_ISLNK(info.st_mode) ? DT_LNK : DT_REG);
        names.emplace_back(pszName, nType);
        errno = 0;
    }
    nError = errno;
    ::closedir(pDir);
    if (nError)
        return false;
    std::sort(names.begin(), names.end());
    entries.reserve(entries.size() + names.size());
    for (auto& [strNative, nType] : names)
    {
        CWalker::CEntry entry;
        entry.strName = CString::FromUtf8(strNative);
        entry.strNative = std::move(strNative);
        entry.bFolder = nType == DT_DIR;
        entry.bLink = nType == DT_LNK;
        entries.push_back(std::move(entry));
    }
    return true;
}

// Holds the folders from the item's folder down to the current one open.
class CLocalWalker : public CWalker
{
public:
    explicit CLocalWalker(int nFolder) { m_folders.push_back(nFolder); }
    ~CLocalWalker() override
    {
        for (int nFd : m_folders)
            ::close(nFd);
    }
    CLocalWalker(const CLocalWalker&) = delete;
    CLocalWalker& operator=(const CLocalWalker&) = delete;

    bool List(std::vector<CEntry>& entries, CString& strError) override
    {
        if (ListLocal(m_folders.back(), entries, m_nError))
            return true;
        strError = CString::FromUtf8(std::strerror(m_nError));
        return false;
    }
    bool RemoveEntry(const CEntry& entry) override
    {
        return Done(::unlinkat(m_folders.back(), entry.strNative.c_str(), 0));
    }
    bool Enter(const CEntry& folder) override
    {
        // O_NOFOLLOW: what became a link since the listing is not entered.
        const int nFd = ::openat(m_folders.back(), folder.strNative.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nFd < 0)
            return Done(-1);
        m_folders.push_back(nFd);
        return true;
    }
    bool Leave() override
    {
        if (m_folders.size() < 2)
            return false;
        ::close(m_folders.back());
        m_folders.pop_back();
        return true;
    }
    bool RemoveFolder(const CEntry& folder) override
    {
        return Done(::unlinkat(m_folders.back(), folder.strNative.c_str(), AT_REMOVEDIR));
    }
    CString Reason() const override { return ErrorReason(m_nError); }
    bool LostContact() const override { return false; }

private:
    bool Done(int nResult)
    {
        m_nError = nResult == 0 ? 0 : errno;
        return nResult == 0;
    }

    std::vector<int> m_folders;
    int m_nError = 0;
};

// What one folder removal has seen: every folder entered (by the server's unique fact, so that a
// folder reached by a second name is not entered again), the first thing that stayed, and whether
// the server stopped answering, which ends the walk.
struct CFolderWalk
{
    explicit CFolderWalk(CWalker& walker) : walker(walker) {}

    CWalker& walker;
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
        bLost = bLost || walker.LostContact();
        return Leave(strWhere, CString(pszWhat) + walker.Reason());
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
    std::vector<CWalker::CEntry> entries;
    CString strError;
    if (!walk.walker.List(entries, strError))
    {
        walk.bLost = walk.bLost || walk.walker.LostContact();
        return walk.Leave(strWhere, CString(kUnreadable) + "（" + strError + "）");
    }
    BOOL bAllGone = TRUE;
    std::vector<const CWalker::CEntry*> folders;
    for (const CWalker::CEntry& entry : entries)
    {
        if (walk.bLost)
            break;
        if (!IsPlainServerName(entry.strName))
            bAllGone = walk.Leave(Below(strWhere, entry.strName), kNotPlainEntry);
        else if (entry.bFolder)
        {
            // A folder reached a second time (a link the server shows as a folder) is left alone.
            if (entry.strUnique.empty() || walk.entered.insert(entry.strUnique).second)
                folders.push_back(&entry);
            else
                bAllGone = walk.Leave(Below(strWhere, entry.strName), kSeenBefore);
        }
        else if (!walk.walker.RemoveEntry(entry))
            bAllGone =
                walk.Failed(Below(strWhere, entry.strName), entry.bLink ? kLinkNotRemoved : kNotRemoved);
    }
    for (const CWalker::CEntry* pFolder : folders)
    {
        if (walk.bLost)
            return FALSE;
        const CString strBelow = Below(strWhere, pFolder->strName);
        if (nDepth + 1 > kMaxDepth)
        {
            bAllGone = walk.Leave(strBelow, kTooDeep);
            continue;
        }
        if (!walk.walker.Enter(*pFolder))
        {
            bAllGone = walk.Failed(strBelow, kCannotEnter);
            continue;
        }
        const BOOL bEmptied = EmptyCurrentFolder(walk, strBelow, nDepth + 1);
        if (!walk.walker.Leave())
            return walk.Failed(strWhere, kCannotEnter);
        if (!bEmptied)
            bAllGone = FALSE; // it still holds something, so it cannot go
        else if (!walk.walker.RemoveFolder(*pFolder))
            bAllGone = walk.Failed(strBelow, kFolderNotRemoved);
    }
    return bAllGone && !walk.bLost;
}
// The local folder's /Qv/Resource/, kept open for the removals that follow. false with
// strUnread empty when it is not there (nor anything to remove), set when it could
// not be read.
bool ListLocalItemFolders(CLocalFtpConnection* pLocal, const CString& strFtpRoot, int& nItemsFolder,
                          std::vector<CWalker::CEntry>& entries, CString& strUnread)
{
    if (nItemsFolder >= 0)
        ::close(nItemsFolder);
    std::string strRoot = strFtpRoot.ToUtf8();
    std::replace(strRoot.begin(), strRoot.end(), '\\', '/');
    nItemsFolder = pLocal->OpenFolder(strRoot + kResourceFolder);
    if (nItemsFolder < 0)
    {
        const int nError = errno;
        const int nRoot = pLocal->OpenFolder(strRoot);
        if (nRoot >= 0)
        {
            ::close(nRoot);
            return false;
        }
        strUnread = CString(kResourceUnread) + ErrorReason(nError);
        return false;
    }
    int nError = 0;
    if (ListLocal(nItemsFolder, entries, nError))
        return true;
    strUnread = CString(kResourceUnread) + "（" + CString::FromUtf8(std::strerror(nError)) + "）";
    return false;
}

} // namespace

CItemFolderRemover::CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot)
    : m_pFtp(pFtp), m_pLocal(dynamic_cast<CLocalFtpConnection*>(pFtp)), m_strFtpRoot(strFtpRoot)
{
}

CItemFolderRemover::~CItemFolderRemover()
{
    if (m_nItemsFolder >= 0)
        ::close(m_nItemsFolder);
}

// A failed listing and an empty folder are never taken for one another. A link there is an item
// "folder" too, removed as the link it is.
BOOL CItemFolderRemover::ReadItemFolders(std::set<std::string>& folders)
{
    m_bListed = true;
    m_setItemFolders.clear();
    m_setItemLinks.clear();
    m_strItemFoldersUnread.Empty();
    std::vector<CWalker::CEntry> entries;
    if (m_pLocal)
    {
        if (!ListLocalItemFolders(m_pLocal, m_strFtpRoot, m_nItemsFolder, entries, m_strItemFoldersUnread))
            return m_strItemFoldersUnread.IsEmpty();
    }
    else
    {
        if (!EnterFolder(kResourceFolder))
        {
            // Missing (there are none) or the server gone; only a server that answers can tell.
            if (!m_pFtp->HasLostContact() && m_pFtp->SetCurrentDirectory(m_strFtpRoot))
                return TRUE;
            m_strItemFoldersUnread = CString(kResourceUnread) + ServerReason(m_pFtp);
            return FALSE;
        }
        m_pFtp->GetCurrentDirectory(m_strItemsPath);
        CString strError;
        if (!CFtpWalker(m_pFtp).List(entries, strError))
        {
            m_strItemFoldersUnread = CString(kResourceUnread) + "（" + strError + "）";
            return FALSE;
        }
    }
    for (const CWalker::CEntry& entry : entries)
    {
        const std::string strName = entry.strName.ToStdString();
        if (entry.bLink)
            m_setItemLinks.insert(strName);
        if (entry.bLink || entry.bFolder)
            m_setItemFolders.insert(strName);
    }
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
    if (m_pLocal)
        return RemoveLocalItemEntry(strUpCode, strLeft);
    // Every request names its target from the current folder: from /Qv/Resource/ or an item's
    // folder there the next item needs no change of folder, not one per level from the root.
    const CString strItems = ItemsFolderFromCurrent();
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (m_pFtp->Remove(strItems + strUpCode))
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ServerReason(m_pFtp);
        return FALSE;
    }
    {
        // Listed by its path from here: a folder holding only files is never entered.
        CFtpWalker walker(m_pFtp, strItems + strUpCode + "/");
        CFolderWalk walk(walker);
        if (!EmptyCurrentFolder(walk, CString(), 0))
        {
            strLeft = walk.strLeft;
            return FALSE; // a folder that still holds something cannot go
        }
    }
    // The walk may have left the current folder in the item's folder.
    const CString strItemsNow = ItemsFolderFromCurrent();
    if (!m_pFtp->RemoveDirectory(strItemsNow + strUpCode))
    {
        strLeft = CString(kFolderNotRemoved) + ServerReason(m_pFtp);
        return FALSE;
    }
    // Some servers answer success and keep the folder: one more step tells.
    if (m_pFtp->SetCurrentDirectory(strItemsNow + strUpCode))
    {
        strLeft = kStillThere;
        return FALSE;
    }
    return TRUE;
}

// The way from the current folder to /Qv/Resource/, as a prefix of an item's name: none when it
// is current, "../" from an item's folder; otherwise it is entered from the root.
CString CItemFolderRemover::ItemsFolderFromCurrent()
{
    CString strCurrent;
    m_pFtp->GetCurrentDirectory(strCurrent);
    if (!m_strItemsPath.IsEmpty())
    {
        if (strCurrent == m_strItemsPath)
            return CString();
        const int nSlash = static_cast<int>(strCurrent.View().rfind('/'));
        if (nSlash > 0 && strCurrent.Left(nSlash) == m_strItemsPath)
            return "../";
    }
    if (EnterFolder(kResourceFolder))
        m_pFtp->GetCurrentDirectory(m_strItemsPath);
    return CString();
}

BOOL CItemFolderRemover::RemoveLocalItemEntry(const CString& strUpCode, CString& strLeft)
{
    const std::string strNative = strUpCode.ToUtf8();
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (::unlinkat(m_nItemsFolder, strNative.c_str(), 0) == 0)
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ErrorReason(errno);
        return FALSE;
    }
    {
        const int nItem =
            ::openat(m_nItemsFolder, strNative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nItem < 0)
        {
            strLeft = CString(kCannotEnter) + ErrorReason(errno);
            return FALSE;
        }
        CLocalWalker walker(nItem);
        CFolderWalk walk(walker);
        if (!EmptyCurrentFolder(walk, CString(), 0))
        {
            strLeft = walk.strLeft;
            return FALSE; // a folder that still holds something cannot go
        }
    }
    if (::unlinkat(m_nItemsFolder, strNative.c_str(), AT_REMOVEDIR) != 0)
    {
        strLeft = CString(kFolderNotRemoved) + ErrorReason(errno);
        return FALSE;
    }
    struct stat info
    {
    };
    if (::fstatat(m_nItemsFolder, strNative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode))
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
    CFtpWalker walker(m_pFtp);
    CFolderWalk walk(walker);
    const BOOL bEmptied =
        EnterFolder(strPath) ? EmptyCurrentFolder(walk, CString(), 0) : walk.Failed(CString(), kCannotEnter);
    if (!bEmptied && pstrLeft)
        *pstrLeft = walk.strLeft;
    return bEmptied;
}
