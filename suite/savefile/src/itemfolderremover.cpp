#include "savefile/itemfolderremover.h"

#include "savefile/plainname.h"

#include "platform/ftp.h"
#include "storage/itemrules.h"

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
    // The entries of a folder of the current one, which stays current.
    virtual bool ListFolder(const CEntry& folder, std::vector<CEntry>& entries, CString& strError) = 0;
    // Whether an entry of the current folder is no longer there (another client removed it);
    // false when that cannot be told.
    virtual bool Gone(const CEntry& entry)
    {
        std::vector<CEntry> entries;
        CString strError;
        return List(entries, strError) &&
               std::none_of(entries.begin(), entries.end(),
                            [&](const CEntry& e) { return e.strName == entry.strName; });
    }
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
// Back from its sub-folders the walk stands where it started again, outside that folder: some
// servers never remove the folder a session stands in.
class CFtpWalker : public CWalker
{
public:
    explicit CFtpWalker(CFtpConnection* pFtp, const CString& strPrefix = CString())
        : m_pFtp(pFtp), m_strPrefix(strPrefix), m_strStartPrefix(strPrefix)
    {
        m_pFtp->GetCurrentDirectory(m_strStart);
    }

    bool List(std::vector<CEntry>& entries, CString& strError) override
    {
        return ListPattern(m_strPrefix + "*", entries, strError);
    }
    bool ListFolder(const CEntry& folder, std::vector<CEntry>& entries, CString& strError) override
    {
        return ListPattern(m_strPrefix + folder.strName + "/*", entries, strError);
    }
    bool RemoveEntry(const CEntry& entry) override { return m_pFtp->Remove(m_strPrefix + entry.strName); }
    bool Enter(const CEntry& folder) override
    {
        if (!m_pFtp->SetCurrentDirectory(m_strPrefix + folder.strName))
            return false;
        m_strPrefix.Empty();
        ++m_nDepth;
        return true;
    }
    // Into the folder above the current one; from the first level back to where the walk started.
    bool Leave() override
    {
        const bool bToStart = m_nDepth == 1 && !m_strStartPrefix.IsEmpty();
        if (!m_pFtp->SetCurrentDirectory(bToStart ? m_strStart.GetString() : ".."))
            return false;
        --m_nDepth;
        if (bToStart)
            m_strPrefix = m_strStartPrefix;
        return true;
    }
    bool RemoveFolder(const CEntry& folder) override
    {
        return m_pFtp->RemoveDirectory(m_strPrefix + folder.strName);
    }
    CString Reason() const override { return ServerReason(m_pFtp); }
    bool LostContact() const override { return m_pFtp->HasLostContact(); }

private:
    bool ListPattern(const CString& strPattern, std::vector<CEntry>& entries, CString& strError)
    {
        CFtpFileFind find(m_pFtp, 1);
        BOOL bWorking = find.FindFile(strPattern, INTERNET_FLAG_RELOAD);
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

    CFtpConnection* m_pFtp;
    CString m_strPrefix;
    CString m_strStartPrefix;
    CString m_strStart; // the current folder when the walk began
    int m_nDepth = 0;   // levels entered below it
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
    bool ListFolder(const CEntry& folder, std::vector<CEntry>& entries, CString& strError) override
    {
        if (!Enter(folder))
        {
            strError = CString::FromUtf8(std::strerror(m_nError));
            return false;
        }
        const bool bListed = List(entries, strError);
        Leave();
        return bListed;
    }
    bool Gone(const CEntry& entry) override
    {
        struct stat info
        {
        };
        return ::fstatat(m_folders.back(), entry.strNative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT;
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
    // A request for an entry of the current folder (at strWhere) failed: TRUE when the entry is
    // gone all the same (another client removed it first), otherwise as Failed.
    BOOL FailedOn(const CWalker::CEntry& entry, const CString& strWhere, const char* pszWhat)
    {
        const CString strWhy = CString(pszWhat) + walker.Reason();
        bLost = bLost || walker.LostContact();
        if (!bLost && walker.Gone(entry))
            return TRUE;
        bLost = bLost || walker.LostContact(); // the look at the folder may have gone unanswered
        return Leave(strWhere, strWhy);
    }
};

CString Below(const CString& strFolder, const CString& strName)
{
    return strFolder.IsEmpty() ? strName : strFolder + "/" + strName;
}

bool HoldsAny(const std::vector<CWalker::CEntry>& entries, const std::set<std::string>& names)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CWalker::CEntry& e) { return names.count(e.strName.ToStdString()) > 0; });
}

// What became of a folder the walk tried to empty.
struct CEmptied
{
    bool bUnlisted = false;        // it could not be listed (strUnlisted says why); nothing recorded
    CString strUnlisted;           // the listing's error
    std::set<std::string> removed; // the names in it whose removal the server answered yes to
};

// Empties the current folder of the walk (strWhere below the item's folder, nDepth levels down),
// moving one level at a time: into a sub-folder and back, never again from the root, so that the
// cost follows the entries, not the depth squared. Links and files go as entries; a folder goes
// only once emptied, after the walk has left it. An entry whose removal fails but that is no longer
// listed was removed by someone else and counts as gone; a folder whose removal is refused while
// it still lists an entry the server said it removed is reported as kept. TRUE when nothing stayed.
BOOL EmptyCurrentFolder(CFolderWalk& walk, const CString& strWhere, int nDepth, CEmptied& emptied)
{
    std::vector<CWalker::CEntry> entries;
    if (!walk.walker.List(entries, emptied.strUnlisted))
    {
        walk.bLost = walk.bLost || walk.walker.LostContact();
        emptied.bUnlisted = true;
        return FALSE;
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
        else if (walk.walker.RemoveEntry(entry))
            emptied.removed.insert(entry.strName.ToStdString());
        else if (!walk.FailedOn(entry, Below(strWhere, entry.strName),
                                entry.bLink ? kLinkNotRemoved : kNotRemoved))
            bAllGone = FALSE;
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
            if (!walk.FailedOn(*pFolder, strBelow, kCannotEnter))
                bAllGone = FALSE;
            continue;
        }
        // What stays inside does not count when the folder turns out gone afterwards.
        const CString strLeftBefore = walk.strLeft;
        CEmptied inside;
        const BOOL bEmptied = EmptyCurrentFolder(walk, strBelow, nDepth + 1, inside);
        if (!walk.walker.Leave())
            return walk.Failed(strWhere, kCannotEnter);
        if (walk.bLost)
            return FALSE;
        if (!bEmptied)
        {
            const bool bGone = walk.walker.Gone(*pFolder);
            walk.bLost = walk.bLost || walk.walker.LostContact();
            if (bGone)
                walk.strLeft = strLeftBefore;
            else if (inside.bUnlisted)
                bAllGone = walk.Leave(strBelow, CString(kUnreadable) + "（" + inside.strUnlisted + "）");
            else
                bAllGone = FALSE; // it still holds something, so it cannot go
            continue;
        }
        if (walk.walker.RemoveFolder(*pFolder))
        {
            emptied.removed.insert(pFolder->strName.ToStdString());
            continue;
        }
        const CString strWhy = CString(kFolderNotRemoved) + walk.walker.Reason();
        walk.bLost = walk.bLost || walk.walker.LostContact();
        if (walk.bLost || !walk.walker.Gone(*pFolder))
        {
            std::vector<CWalker::CEntry> still;
            CString strError;
            const bool bKept = !walk.bLost && walk.walker.ListFolder(*pFolder, still, strError) &&
                               HoldsAny(still, inside.removed);
            walk.bLost = walk.bLost || walk.walker.LostContact();
            bAllGone = walk.Leave(strBelow, bKept ? CString(kStillThere) : strWhy);
        }
    }
    return bAllGone && !walk.bLost;
}

// The local folder's /Qv/Resource/, kept open for the removals that follow. false with
// strUnread empty when it is not there (nor anything to remove), set when it could
// not be read.
bool ListLocalItemFolders(CLocalFtpConnection* pLocal, const CString& strFtpRoot,
                          const CString& strItemsFolder, int& nItemsFolder,
                          std::vector<CWalker::CEntry>& entries, CString& strUnread)
{
    if (nItemsFolder >= 0)
        ::close(nItemsFolder);
    std::string strRoot = strFtpRoot.ToUtf8();
    std::replace(strRoot.begin(), strRoot.end(), '\\', '/');
    nItemsFolder = pLocal->OpenFolder(strRoot + strItemsFolder.ToUtf8());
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

CItemFolderRemover::CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot,
                                       const char* pszItemsFolder)
    : m_pFtp(pFtp), m_pLocal(dynamic_cast<CLocalFtpConnection*>(pFtp)), m_strFtpRoot(strFtpRoot),
      m_strItemsFolder(pszItemsFolder ? pszItemsFolder : CItemRules::ItemsFolder())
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
        if (!ListLocalItemFolders(m_pLocal, m_strFtpRoot, m_strItemsFolder, m_nItemsFolder, entries,
                                  m_strItemFoldersUnread))
            return m_strItemFoldersUnread.IsEmpty();
    }
    else
    {
        if (!EnterFolder(m_strItemsFolder))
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
    if (bRemoved)
        m_mapFolderLeft.erase(strUpCode.ToStdString());
    else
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
    const CString strItems = ItemsFolderFromCurrent(strUpCode);
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (m_pFtp->Remove(strItems + strUpCode))
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ServerReason(m_pFtp);
        // A folder removed by another client between the two listings is taken for a link: no
        // longer listed, it is gone all the same.
        CWalker::CEntry entry;
        entry.strName = strUpCode;
        return !m_pFtp->HasLostContact() && CFtpWalker(m_pFtp, strItems).Gone(entry) ? TRUE : FALSE;
    }
    CEmptied emptied;
    CString strWalkLeft;
    bool bLost = false;
    {
        // Listed by its path from here: a folder holding only files is never entered.
        CFtpWalker walker(m_pFtp, strItems + strUpCode + "/");
        CFolderWalk walk(walker);
        const BOOL bEmptied = EmptyCurrentFolder(walk, CString(), 0, emptied);
        strWalkLeft = walk.strLeft;
        bLost = walk.bLost;
        if (bEmptied)
            strWalkLeft.Empty();
        else if (emptied.bUnlisted)
            strWalkLeft = CString(kUnreadable) + "（" + emptied.strUnlisted + "）";
    }
    // A server that stopped answering is not asked again for this item.
    if (bLost)
    {
        strLeft = strWalkLeft;
        return FALSE;
    }
    // A walk cut short stands wherever it stopped.
    const CString strFolder = ItemsFolderFromCurrent(strUpCode) + strUpCode;
    // Whatever stayed or failed, a folder that is gone now was removed by someone else first. A
    // change into it tells; the account may enter every folder there, so only a folder that is not
    // there refuses it.
    if (!strWalkLeft.IsEmpty())
    {
        if (!m_pFtp->SetCurrentDirectory(strFolder) && !m_pFtp->HasLostContact())
            return TRUE;
        strLeft = strWalkLeft;
        return FALSE;
    }
    if (!m_pFtp->RemoveDirectory(strFolder))
    {
        strLeft = CString(kFolderNotRemoved) + ServerReason(m_pFtp);
        if (m_pFtp->HasLostContact())
            return FALSE;
        if (!m_pFtp->SetCurrentDirectory(strFolder))
            return m_pFtp->HasLostContact() ? FALSE : TRUE;
        // Refused while it still holds what the server said it removed: the server kept that.
        std::vector<CWalker::CEntry> still;
        CString strError;
        if (CFtpWalker(m_pFtp).List(still, strError) && HoldsAny(still, emptied.removed))
            strLeft = kStillThere;
        return FALSE;
    }
    // Some servers answer success and keep the folder: one more step tells, and a removal that
    // cannot be checked is not taken for done.
    if (m_pFtp->SetCurrentDirectory(strFolder))
    {
        strLeft = kStillThere;
        return FALSE;
    }
    if (m_pFtp->HasLostContact())
    {
        strLeft = CString(kFolderNotRemoved) + ServerReason(m_pFtp);
        return FALSE;
    }
    return TRUE;
}

// The way from the current folder to /Qv/Resource/, as a prefix of an item's name: none when it
// is current, "../" from another item's folder; otherwise /Qv/Resource/ becomes current, so that
// the walk never stands in the folder it is to remove (some servers refuse that).
CString CItemFolderRemover::ItemsFolderFromCurrent(const CString& strUpCode)
{
    CString strCurrent;
    m_pFtp->GetCurrentDirectory(strCurrent);
    if (!m_strItemsPath.IsEmpty())
    {
        if (strCurrent == m_strItemsPath)
            return CString();
        const int nSlash = static_cast<int>(strCurrent.View().rfind('/'));
        if (nSlash > 0 && strCurrent.Left(nSlash) == m_strItemsPath &&
            strCurrent.Mid(nSlash + 1) != strUpCode)
            return "../";
        if (m_pFtp->SetCurrentDirectory(m_strItemsPath))
            return CString();
    }
    if (EnterFolder(m_strItemsFolder))
        m_pFtp->GetCurrentDirectory(m_strItemsPath);
    return CString();
}

namespace
{
// Whether the entry of the local folder nFolder is gone.
bool LocalGone(int nFolder, const std::string& strNative)
{
    struct stat info
    {
    };
    return ::fstatat(nFolder, strNative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}
} // namespace

BOOL CItemFolderRemover::RemoveLocalItemEntry(const CString& strUpCode, CString& strLeft)
{
    const std::string strNative = strUpCode.ToUtf8();
    if (m_setItemLinks.count(strUpCode.ToStdString()) > 0)
    {
        if (::unlinkat(m_nItemsFolder, strNative.c_str(), 0) == 0 || errno == ENOENT)
            return TRUE;
        strLeft = CString(kLinkNotRemoved) + ErrorReason(errno);
        return FALSE;
    }
    CEmptied emptied;
    {
        const int nItem =
            ::openat(m_nItemsFolder, strNative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nItem < 0)
        {
            if (errno == ENOENT)
                return TRUE; // removed by someone else first
            strLeft = CString(kCannotEnter) + ErrorReason(errno);
            return FALSE;
        }
        CLocalWalker walker(nItem);
        CFolderWalk walk(walker);
        if (!EmptyCurrentFolder(walk, CString(), 0, emptied))
        {
            if (LocalGone(m_nItemsFolder, strNative))
                return TRUE;
            strLeft =
                emptied.bUnlisted ? CString(kUnreadable) + "（" + emptied.strUnlisted + "）" : walk.strLeft;
            return FALSE; // a folder that still holds something cannot go
        }
    }
    if (::unlinkat(m_nItemsFolder, strNative.c_str(), AT_REMOVEDIR) != 0)
    {
        const int nError = errno;
        if (nError == ENOENT)
            return TRUE;
        strLeft = CString(kFolderNotRemoved) + ErrorReason(nError);
        // Refused while it still holds an entry that was removed: the same name made again meanwhile.
        const int nItem =
            ::openat(m_nItemsFolder, strNative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nItem >= 0)
        {
            std::vector<CWalker::CEntry> still;
            int nListError = 0;
            if (ListLocal(nItem, still, nListError) && HoldsAny(still, emptied.removed))
                strLeft = kStillThere;
            ::close(nItem);
        }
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
    const BOOL bEntered = EnterFolder(strPath);
    CFtpWalker walker(m_pFtp);
    CFolderWalk walk(walker);
    CEmptied emptied;
    const BOOL bEmptied =
        bEntered ? EmptyCurrentFolder(walk, CString(), 0, emptied) : walk.Failed(CString(), kCannotEnter);
    if (emptied.bUnlisted)
        walk.Leave(CString(), CString(kUnreadable) + "（" + emptied.strUnlisted + "）");
    if (!bEmptied && pstrLeft)
        *pstrLeft = walk.strLeft;
    return bEmptied;
}
