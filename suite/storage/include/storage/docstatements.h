// The statements of the document management, on QvresAll_View and EngineerViewDoc. Values are
// bound, never pasted.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

struct CDocRecord
{
    CString strDocId;
    CString strItemCode;
    CString strDocName;
    CString strFileName; // the file's name in the item's folder
    CString strFilePath; // the item's folder, "/Qv/Resource/<UpCode>/"
    CString strCreateUser;
    CString strCreateDate;
    CString strOther[4];
    CString strCheckedOutBy; // empty: nobody holds a check-out
    CString strCheckedOutAt;
    CString strCheckedOutOn;
};

class CDocStatements
{
public:
    static CSqlStatement SelectItemUpCode(const CString& strView, const CString& strPath,
                                          const CString& strCode);
    static CSqlStatement CountItemsWithNumber(const CString& strUpCode);
    // DocId, DocName, FileName, FilePath, CreateUser, CreateDate, CheckedOutBy, CheckedOutAt,
    // CheckedOutOn of the item's documents by DocId.
    static CSqlStatement SelectDocuments(const CString& strItemCode);
    static CSqlStatement CountDocId(const CString& strDocId);
    static CSqlStatement InsertDocument(const CDocRecord& record);
    static CSqlStatement CountDocument(const CString& strDocId, const CString& strItemCode);
    static CSqlStatement DeleteDocument(const CString& strDocId, const CString& strItemCode);
    // The record of a deletion that the item's folder is due for removal.
    static CSqlStatement DeletePendingRemoval(const CString& strUpCode);
};
