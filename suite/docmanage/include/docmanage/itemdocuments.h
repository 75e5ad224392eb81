// The documents of one view item: rows of EngineerViewDoc with ItemCode = the item's UpCode, and
// their files in the item's folder "/Qv/Resource/<UpCode>/" below the file server's root.
//
// A row never points at a missing file: a file is uploaded before its row is inserted (and removed
// again when the insert fails), and a row is deleted before its file. What can be left behind is a
// file without a row, and that is reported.
#pragma once

#include "storage/docstatements.h"
#include "platform/ftpconnection.h"

#include <vector>

class CQVDBConnect;

class CItemDocuments
{
public:
    // Neither object is owned. strFtpRoot as the file library reports it.
    CItemDocuments(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot,
                   const CString& strUpCode);

    // The name a local file is stored under: its last path component, with "\" and control
    // characters replaced by "_". Empty when nothing usable is left.
    static CString StoredNameOf(const CString& strLocalPath);

    // The item's folder on the server, "/Qv/Resource/<UpCode>/" as stored in FilePath.
    CString FolderText() const;

    // The item's documents by DocId; FALSE when the statement fails (GetLastError).
    BOOL Read(std::vector<CDocRecord>& docs);
    // Uploads the local file (GBK path) into the item's folder (made when missing) and inserts its
    // row with the user, the date and the four values. The stored name is the file's own, made
    // unique among the item's documents and the files in its folder. FALSE with the reason in GetLastError.
    // An upload or row refused because the item was deleted meanwhile says so (ItemGone).
    BOOL Attach(const CString& strLocalPath, const CString& strUser, const CString& strDate,
                const CString (&others)[4], const FtpProgress& progress, CDocRecord* pAdded = nullptr);
    // Holds the item, deletes the row (with its versions), then the file and its older versions
    // files. Refused while someone holds its check-out. FALSE when the row stays (nothing changed),
    // with ItemGone when the item's deletion came first and took the row with it. TRUE with
    // GetLastError set when the row went but the file could not be removed from the server.
    BOOL Remove(const CDocRecord& doc);
    // Downloads the document's file to a local path (GBK).
    BOOL Fetch(const CDocRecord& doc, const CString& strLocalPath, const FtpProgress& progress = {});

    const CString& GetLastError() const { return m_strLastError; }
    // The last Attach or Remove failed because no row bears the item's number any more.
    bool ItemGone() const { return m_bItemGone; }

private:
    CString FolderPath() const; // absolute on the connection
    CString FilePathOf(const CString& strFileName) const;
    BOOL EnsureFolder();
    CString UniqueFileName(const CString& strName, const std::vector<CDocRecord>& docs);
    CString NextDocId(const std::vector<CDocRecord>& docs, int nAfter) const;
    BOOL FileIsOnServer(const CString& strFileName);
    BOOL Fail(const CString& strError);
    BOOL FailUnlessItemGone(const CString& strError);
    enum EInsert
    {
        INSERTED,
        ITEM_GONE,
        INSERT_FAILED
    };
    EInsert InsertForItem(const CDocRecord& record);
    void RemoveFolderOfGoneItem();
    void RemoveOlderVersions(const CDocRecord& doc);

    CQVDBConnect* m_pDBConnect;
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
    CString m_strUpCode;
    CString m_strLastError;
    bool m_bItemGone = false;
    long long m_nUploadedSize = -1;
    CString m_strUploadedSha256;
};
