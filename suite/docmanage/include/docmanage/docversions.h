// The versions of an item's documents and their check-outs, on the rows of QvDocVersion and the
// check-out columns of EngineerViewDoc, with the files in the item's folder: the current version
// under the document's FileName, older ones below "versions/".
//
// A new version (a check-in, a version brought back, a file attached under a name that exists)
// is uploaded to a new name below "versions/" first, its size and SHA-256 taken while it streams;
// one transaction then records it (with Pending naming the upload) and, for a check-in, ends the
// check-out; only after the commit are the files put in place, and Pending cleared. A crash in
// between leaves Pending set: PlaceFiles completes the version when the upload is there and undoes
// it (the previous version stays current) when it is not. A failed upload changes no row.
#pragma once

#include "storage/docstatements.h"
#include "storage/versionstatements.h"
#include "platform/ftpconnection.h"

#include <vector>

class CQVDBConnect;

class CDocVersions
{
public:
    enum EOutcome
    {
        DONE,
        REFUSED, // someone else holds the check-out, or the caller does not (GetLastError names who)
        GONE,    // the document or its item is gone
        FAILED   // a statement or transfer failed; nothing changed
    };

    // Neither object is owned. strFtpRoot as the file library reports it.
    CDocVersions(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot,
                 const CString& strUpCode);

    // Where check-outs are fetched to: $QVPDM_WORK_DIR, else ~/qvpdm-work; one folder per item.
    static CString WorkingFolder(const CString& strUpCode);
    static CString MachineName();
    // Size and SHA-256 (lower-case hex) of a local file (GBK path); FALSE when it cannot be read.
    static BOOL HashFile(const CString& strLocalPath, long long& nSize, CString& strSha256);

    // The document's versions, oldest first; FALSE when the statement fails.
    BOOL ReadVersions(const CDocRecord& doc, std::vector<CVersionRecord>& versions);
    // Who holds it; FALSE when the statement fails or the document is gone.
    BOOL ReadCheckOut(const CDocRecord& doc, CCheckOut& out);

    // Takes the check-out for strUser, then fetches the current file to the working folder
    // (pstrWorkingFile). Refused, with nothing changed, when anyone holds it already.
    EOutcome CheckOut(const CDocRecord& doc, const CString& strUser, CString* pstrWorkingFile,
                      const FtpProgress& progress = {});
    // The holder's new version from strLocalFile; the check-out ends with its commit.
    EOutcome CheckIn(const CDocRecord& doc, const CString& strUser, const CString& strLocalFile,
                     const CString& strComment, const FtpProgress& progress = {}, int* pnVersion = nullptr);
    // The holder gives the check-out back without a version.
    EOutcome UndoCheckOut(const CDocRecord& doc, const CString& strUser);
    // Ends anyone's check-out (the administrator).
    EOutcome BreakCheckOut(const CDocRecord& doc);
    // A new version from a local file without a check-out (a file attached under an existing
    // name); refused while someone other than strUser holds the check-out.
    EOutcome AddVersion(const CDocRecord& doc, const CString& strUser, const CString& strLocalFile,
                        const CString& strComment, const FtpProgress& progress = {},
                        int* pnVersion = nullptr);
    // Version nVersion becomes the next version; refused while someone else holds the check-out.
    EOutcome BringBack(const CDocRecord& doc, int nVersion, const CString& strUser, const CString& strComment,
                       const FtpProgress& progress = {}, int* pnVersion = nullptr);
    // Downloads one version's file (GBK local path).
    BOOL FetchVersion(const CDocRecord& doc, int nVersion, const CString& strLocalPath,
                      const FtpProgress& progress = {});

    // The first half of a new version: the upload and the commit, files not yet in place
    // (pHeld: the caller's check-out, which the commit ends). PlaceFiles does the rest.
    EOutcome RecordVersion(const CDocRecord& doc, const CString& strUser, const CString& strLocalFile,
                           const CString& strComment, const CCheckOut* pHeld, const FtpProgress& progress,
                           int* pnVersion, CString* pstrPending);
    enum EPlaced
    {
        PLACED, // the new version is current
        UNDONE, // its upload was lost: its row went and the previous version is current
        NOT_YET // the file server or database failed; Pending stays for the next try
    };
    // bJustRecorded: straight after RecordVersion, when the files are as it left them (the
    // listings are then skipped unless a rename fails).
    EPlaced PlaceFiles(const CDocRecord& doc, int nVersion, const CString& strPending,
                       bool bJustRecorded = false);
    // Every version of the item still pending, completed or undone; what happened to each goes to
    // pReport. FALSE when one could not be settled.
    BOOL SettlePending(std::vector<CString>* pReport = nullptr);

    const CString& GetLastError() const { return m_strLastError; }

private:
    CString FolderPath() const;
    CString PathOf(const CString& strName) const { return FolderPath() + "/" + strName; }
    CString FileOfVersion(const CDocRecord& doc, int nVersion, int nNewest) const;
    BOOL EnsureFolders();
    long Changed(const CSqlStatement& statement); // rows changed, -1 on failure
    int NewestVersion(const CDocRecord& doc);
    BOOL Names(std::vector<CString>& top, std::vector<CString>& archived);
    EOutcome Refusal(const CDocRecord& doc, const CString& strUser);
    EOutcome Fail(EOutcome outcome, const CString& strError);

    CQVDBConnect* m_pDBConnect;
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
    CString m_strUpCode;
    CString m_strLastError;
};
