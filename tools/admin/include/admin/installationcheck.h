// qvpdm-admin check: what a crash, a file server that was down or another program left behind in
// an installation. Reads each table in one statement at a time (no lock outlives a statement) and
// the file server's item folders; --repair completes the pending folder removals and removes item
// folders that no row names. Rows are never deleted or moved here.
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

class CInstallationCheck
{
public:
    enum EKind
    {
        ORPHAN_ROW,       // a row whose parent row is missing
        LOST_DOCUMENT,    // a document row whose item is gone
        MISSING_FILE,     // a document row whose file is not on the file server
        STRAY_FOLDER,     // an item folder that no row names
        PENDING_REMOVAL   // a folder a deletion recorded and has not removed yet
    };
    struct CFinding
    {
        EKind kind;
        CString strView;
        std::vector<CString> fields; // what names it, in the order the script form prints
    };
    // Removes the item folder /Qv/Resource/<UpCode> with everything in it; false with the reason.
    using FolderRemover = std::function<bool(const CString& strUpCode, CString& strWhy)>;

    // pFtp may be null (no file server): the file checks are then reported as not done.
    CInstallationCheck(const _ConnectionPtr& pConnection, CFtpConnection* pFtp, const CString& strFtpRoot,
                       FILE* pOut = stdout, FILE* pProgress = stderr);

    // Reads everything; the findings in Findings().
    void Run();
    const std::vector<CFinding>& Findings() const { return m_findings; }
    // Prints the findings per view, in words and as tab-separated lines "  kind<TAB>field..." a
    // script can read.
    void Print() const;
    // Completes the pending removals, removes the stray folders and deletes the document rows that
    // name a gone item or a missing file (each named first); item rows stay, the orphans among them
    // explained. The number of folders that could not be removed.
    int Repair(const FolderRemover& removeFolder);
    // Whether the file server could be read.
    bool FileServerChecked() const { return m_bFilesChecked; }

    static const char* KindName(EKind kind);

private:
    void CheckRows();
    void CheckDocuments();
    void CheckFolders();
    void Progress(const char* pszStage, long long nDone, long long nTotal) const;
    CString ItemFolder(const CString& strUpCode) const;
    bool ListFolder(const CString& strPath, std::set<std::string>& names, bool bFolders);

    _ConnectionPtr m_pConnection;
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
    FILE* m_pOut;
    FILE* m_pProgress;
    std::vector<CFinding> m_findings;
    std::set<std::string> m_upCodes;          // of every row
    std::set<std::string> m_pendingUpCodes;   // of every pending removal
    bool m_bFilesChecked = false;
    long long m_nRows = 0;
    long long m_nDocuments = 0;
    long long m_nFolders = 0;
    long long m_nUnreadFolders = 0;
};
