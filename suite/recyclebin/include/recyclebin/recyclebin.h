// The recycle bin: what a deletion took, kept for the installation's retention (days, in the
// database; 0 is no bin) and restorable whole at its old place or another.
//
// The rows go in the deletion's own transaction (MoveRowsToBin) and come back in the restore's;
// the item folders follow after the commit, each a rename between /Qv/Resource/<number> and
// /Qv/Bin/<number>, and a purge removes them from the bin. Each folder that has still to go is a
// record written in the transaction that decided it, so a crash leaves records, never silent
// folders; CompleteMoves finishes them (the next deletion, the bin's commands, check --repair).
// A number stays taken while its item is in the bin or its folder has a record.
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/cstring.h"
#include "platform/types.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFtpConnection;
class CItemFolderRemover;
class CUser;

class CRecycleBin
{
public:
    // The bin folder below the file server's root, and one item's folder in it.
    static const char* BinFolder() { return "/Qv/Bin/"; }
    static CString BinFolderOf(const CString& strUpCode) { return BinFolder() + strUpCode; }
    // Days a deletion stays restorable; 0 (also without a setting) is the deletion for good.
    static int ReadRetention(CQVDBConnect* pDBConnect);
    // Throws _com_error.
    static void WriteRetention(const _ConnectionPtr& pConnection, int nDays);

    struct CEntry
    {
        CString strId;
        CString strView;
        CString strPath; // the top item's PathName
        CString strCode; // its label
        CString strUpCode;
        CString strBy;
        CString strAt; // "YYYYMMDD HH:MM:SS", the server's
        int nItems = 0;
        int nDocuments = 0;
    };
    // Days until the entry may be purged at the next deletion (0: due), from the server's now.
    static int DaysLeft(const CEntry& entry, int nRetention, const CString& strNow);
    // Who may restore the view's entries: as the server's rules decide who may maintain it.
    static bool MayRestore(CQVDBConnect* pDBConnect, CUser* pUser, const CString& strView);
    static bool IsAdmin(CUser* pUser);

    // Neither is owned; the file server may be null for the database parts only.
    CRecycleBin(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot);
    ~CRecycleBin();
    CRecycleBin(const CRecycleBin&) = delete;
    CRecycleBin& operator=(const CRecycleBin&) = delete;

    // In the deletion's open transaction, after its holds and checks: the item (path, code) with
    // its sub-tree and their documents become one new entry (its id to strEntry) and leave their
    // tables; their folders are recorded to go to the bin. Items whose number is no folder name
    // keep their documents where they are, as the deletion for good leaves them. FALSE with the
    // reason on failure (the caller rolls back).
    BOOL MoveRowsToBin(const CString& strView, const CString& strPath, const CString& strCode,
                       const std::vector<CString>& notPlainUpCodes, const CString& strBy,
                       const CString& strAt, CString& strEntry, CString& strError);

    // A folder that stayed where it was, and why.
    struct CLeft
    {
        CString strUpCode;
        CString strWhy;
    };
    // Moves (or removes) the folders the records name, the entry's or (empty) every one the user
    // may write, a batch of records per transaction, each record locked and read again first so
    // that a restore or purge deciding otherwise meanwhile wins. What stayed is returned.
    std::vector<CLeft> CompleteMoves(const CString& strEntry = CString());

    BOOL ReadEntries(const CString& strView, std::vector<CEntry>& entries, CString& strError);

    enum EResult
    {
        BIN_DONE,
        BIN_ENTRY_GONE,  // restored or purged by another meanwhile
        BIN_PLACE_GONE,  // the parent is no longer there: name another
        BIN_LABEL_TAKEN, // the place holds an item of that label: name another
        BIN_FAILED       // strError says why
    };
    // The whole entry back at its old place, or at (strPath, strCode) when they are given (the
    // PathName the top item gets, and its label), in one transaction; then its folders.
    EResult Restore(const CString& strEntry, const CString& strPath, const CString& strCode,
                    CString& strError);
    // The entry's rows go for good, then its folders.
    EResult Purge(const CString& strEntry, CString& strError);
    // Every entry older than the retention (every one with 0); how many went.
    int PurgeExpired(int nRetention, CString& strError);

    const std::vector<CLeft>& LastLeft() const { return m_lastLeft; }

private:
    BOOL LockEntry(const CString& strEntry, CEntry& entry, CString& strError, bool bLock = true);
    int CompleteBatch(const CString& strEntry, const CString& strView, CString& strAfter);
    bool MoveFolder(const CString& strUpCode, const CString& strTarget, CString& strWhy);
    bool FolderHas(const CString& strFolder, const CString& strName, CString& strWhy);

    CQVDBConnect* m_pDBConnect;
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
    bool m_bBinMade = false;
    std::map<std::string, std::set<std::string>> m_listings; // folder: its entries (UTF-8)
    std::unique_ptr<CItemFolderRemover> m_pBinRemover;
    std::vector<CLeft> m_lastLeft;
};
