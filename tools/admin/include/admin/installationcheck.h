// qvpdm-admin check: what a crash, a file server that was down or another program left behind in
// an installation. Reads each table in one statement at a time (no lock outlives a statement) and
// the file server's item folders; --repair completes the pending folder removals, removes item
// folders that no row names and deletes document rows whose item is gone, each only after looking
// again under a hold of its number. Item rows are never deleted or moved here.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CFtpConnection;
class CQVDBConnect;

class CInstallationCheck
{
public:
    enum EKind
    {
        ORPHAN_ROW,      // a row whose parent row is missing
        LOST_DOCUMENT,   // a document row whose item is gone
        MISSING_FILE,    // a document row whose file is not on the file server
        STRAY_FOLDER,    // an item folder that no row names
        PENDING_REMOVAL, // a folder a deletion recorded and has not removed yet
        PENDING_MOVE,    // a folder still to be moved into or out of the recycle bin, or purged
        // a bin entry's item with documents whose folder is not in the bin
        BIN_MISSING_FOLDER,
        VERSION_MISSING, // a document version whose file is not on the file server
        VERSION_DIFFERS, // a version's file of another size (or, with hashes, other bytes)
        VERSION_PENDING, // a version committed whose files were not put in place (a crash)
        VERSION_ORPHAN   // a version row whose document is gone, neither an item's nor in the bin
    };
    struct CFinding
    {
        EKind kind;
        CString strView;
        std::vector<CString> fields; // what names it, in the order the script form prints
        std::string strState = {};   // a stray folder's entries when found; it goes only unchanged
    };
    struct CRepairCounts
    {
        int nRepaired = 0; // removed or deleted
        int nChanged = 0;  // no longer what was found: left as it is now
        int nFailed = 0;   // still true, but could not be repaired
    };
    // Removes the item folder /Qv/Resource/<UpCode> with everything in it; false with the reason.
    using FolderRemover = std::function<bool(const CString& strUpCode, CString& strWhy)>;

    // pFtp may be null (no file server): the file checks are then reported as not done.
    CInstallationCheck(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot,
                       FILE* pOut = stdout, FILE* pProgress = stderr);

    // Reads everything; the findings in Findings(). afterRows, when given, runs once the item rows
    // are read and before the documents and folders are: what other users do there is what the
    // read of a large installation lets them do meanwhile.
    void Run(const std::function<void()>& afterRows = {});
    // Whether the versions' files are read whole and their SHA-256 compared (else: size only).
    void SetCheckHashes(bool bHashes) { m_bHashes = bHashes; }
    const std::vector<CFinding>& Findings() const { return m_findings; }
    // Prints the findings per view, in words and as tab-separated lines "  kind<TAB>field..." a
    // script can read.
    void Print() const;
    // Completes the pending removals, removes the stray folders and deletes the document rows of a
    // gone item, each named first. Every finding is looked at again inside a write transaction
    // that holds its number (no row bears it, no removal record says otherwise, the folder or row
    // as found) and the folder goes while the number is held, so a new item that took the number
    // meanwhile keeps its folder and documents; a finding that no longer holds is left and named.
    // Rows of missing files and item rows stay, the orphans among them explained.
    CRepairCounts Repair(const FolderRemover& removeFolder);
    // Whether the file server could be read.
    bool FileServerChecked() const { return m_bFilesChecked; }

    static const char* KindName(EKind kind);

private:
    void CheckRows();
    void CheckDocuments();
    void CheckFolders();
    void CheckBin();
    void CheckVersions();
    void Progress(const char* pszStage, long long nDone, long long nTotal) const;
    CString ItemFolder(const CString& strUpCode) const;
    bool ListFolder(const CString& strPath, std::set<std::string>& names, bool bFolders);
    enum EFolderState
    {
        FOLDER_READ,
        FOLDER_MISSING,
        FOLDER_UNREADABLE
    };
    EFolderState ReadFolderState(const CString& strUpCode, std::string& strState);
    void RepairFolder(const CFinding& finding, const FolderRemover& removeFolder, CRepairCounts& counts);
    void RepairLostDocument(const CFinding& finding, CRepairCounts& counts);
    void Leave(const CString& strWhat, const CString& strWhy) const;
    long long CountRows(const CSqlStatement& statement) const;

    CQVDBConnect* m_pDBConnect;
    _ConnectionPtr m_pConnection;
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
    FILE* m_pOut;
    FILE* m_pProgress;
    std::vector<CFinding> m_findings;
    std::set<std::string> m_upCodes;        // of every row
    std::set<std::string> m_pendingUpCodes; // of every pending removal
    std::set<std::string> m_binUpCodes;     // of every item in the recycle bin or folder on its way
    bool m_bFilesChecked = false;
    bool m_bHashes = false;
    long long m_nVersions = 0;
    long long m_nRows = 0;
    long long m_nDocuments = 0;
    long long m_nFolders = 0;
    long long m_nUnreadFolders = 0;
};
