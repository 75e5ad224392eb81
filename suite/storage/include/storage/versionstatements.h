// The statements of document versions and check-outs: QvDocVersion (one row per version of a
// document, keyed by DocId and ItemCode so the rows go wherever the document row goes) and the
// check-out columns of EngineerViewDoc. Values are bound, never pasted.
//
// Versions are numbers 1..n stored as six-digit text, so that they sort as text on both servers.
// The newest row is the current version; its file is the document's FileName in the item's
// folder. An older version's file lies in the item's folder too, below VersionsFolder().
// A row whose Pending names a file is committed but its files are not yet in place.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

struct CVersionRecord
{
    CString strDocId;
    CString strItemCode;
    int nVersion = 0;
    CString strCreatedBy;
    CString strCreatedAt;
    CString strComment;
    long long nSize = -1; // -1: not known (a document attached before versions were kept)
    CString strSha256;    // lower-case hex, empty when not known
    CString strPending;   // the uploaded file (below the item's folder) still to be put in place
};

struct CCheckOut
{
    CString strBy;
    CString strAt;
    CString strOn; // the machine
    bool IsHeld() const { return !strBy.IsEmpty(); }
};

class CVersionStatements
{
public:
    static const char* VersionsFolder() { return "versions"; }
    // Where a version that is not the current one keeps its file, below the item's folder.
    static CString ArchivedName(int nVersion, const CString& strFileName);
    static CString VersionText(int nVersion);

    // Version, CreatedBy, CreatedAt, Comment, Size, Sha256, Pending of one document, oldest first.
    static CSqlStatement SelectVersions(const CString& strDocId, const CString& strItemCode);
    static CSqlStatement SelectNewestVersion(const CString& strDocId, const CString& strItemCode);
    static CSqlStatement InsertVersion(const CVersionRecord& record);
    static CSqlStatement ClearPending(const CString& strDocId, int nVersion, const CString& strPending);
    static CSqlStatement DeleteVersion(const CString& strDocId, int nVersion);
    // DocId, ItemCode, Version, Pending of every row whose files are not in place yet.
    static CSqlStatement SelectPendingVersions();
    static CSqlStatement SelectPendingVersionsOfItem(const CString& strItemCode);
    static CSqlStatement DeleteVersionsOfDocument(const CString& strDocId, const CString& strItemCode);
    static CSqlStatement DeleteVersionsOfItem(const CString& strItemCode);
    // DocId, ItemCode, FileName, Version, Size, Sha256 of every version, by document and version.
    static CSqlStatement SelectAllVersions();
    // DocId, ItemCode, Version of every row whose document is neither an item's nor in the bin.
    static CSqlStatement SelectOrphanVersions();
    // Version 1 for every document that has no version row (documents from before versions).
    static CSqlStatement InsertFirstVersionsMissing();

    // CheckedOutBy, CheckedOutAt, CheckedOutOn of one document.
    static CSqlStatement SelectCheckOut(const CString& strDocId, const CString& strItemCode);
    // Takes the check-out when nobody holds it: changes one row or none.
    static CSqlStatement TakeCheckOut(const CString& strDocId, const CString& strItemCode,
                                      const CCheckOut& out);
    // Gives it back when this holder (who, since when) still holds it: one row or none.
    static CSqlStatement ReleaseCheckOut(const CString& strDocId, const CString& strItemCode,
                                         const CCheckOut& held);
    // Ends whoever's check-out (the administrator's break): one row or none.
    static CSqlStatement BreakCheckOut(const CString& strDocId, const CString& strItemCode);
    // Touches the document when nobody but strUser holds it: one row or none. A new version that
    // is not a check-in writes this first, so a check-out taken meanwhile refuses it.
    static CSqlStatement ClaimUnlessHeldByOther(const CString& strDocId, const CString& strItemCode,
                                                const CString& strUser);
    // DocId, DocName, CheckedOutBy, CheckedOutAt, CheckedOutOn of the checked-out documents of one
    // item, and of every item (the administrator's list).
    static CSqlStatement SelectCheckedOutOfItem(const CString& strItemCode);
    static CSqlStatement SelectCheckedOut();
    // Code, DocName, CheckedOutBy, CheckedOutAt, CheckedOutOn of the checked-out documents of an
    // item (view, path, label) and of the items below it (their child prefix).
    static CSqlStatement SelectCheckedOutOfSubTree(const CString& strView, const CString& strPath,
                                                   const CString& strCode, const CString& strChildPrefix);
    // DocId, ItemCode, DocName, FileName of the document, by its number alone.
    static CSqlStatement SelectDocumentById(const CString& strDocId);
};
