#include "storage/docstatements.h"
#include "storage/viewstatements.h"

CSqlStatement CDocStatements::SelectItemUpCode(const CString& strView, const CString& strPath,
                                               const CString& strCode)
{
    return {"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CDocStatements::CountItemsWithNumber(const CString& strUpCode)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {strUpCode}};
}

CSqlStatement CDocStatements::SelectDocuments(const CString& strItemCode)
{
    return {"SELECT DocId, DocName, FileName, FilePath, CreateUser, CreateDate, CheckedOutBy, CheckedOutAt, "
            "CheckedOutOn FROM EngineerViewDoc "
            "WHERE ItemCode = ? ORDER BY DocId",
            {strItemCode}};
}

CSqlStatement CDocStatements::CountDocId(const CString& strDocId)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE DocId = ?", {strDocId}};
}

CSqlStatement CDocStatements::InsertDocument(const CDocRecord& r)
{
    return {
        "INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName, FileName, FilePath, CreateUser, CreateDate, "
        "Other1, Other2, Other3, Other4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.strDocId, r.strItemCode, r.strDocName, r.strFileName, r.strFilePath, r.strCreateUser,
         r.strCreateDate, r.strOther[0], r.strOther[1], r.strOther[2], r.strOther[3]}};
}

CSqlStatement CDocStatements::DeleteDocument(const CString& strDocId, const CString& strItemCode)
{
    return {"DELETE FROM EngineerViewDoc WHERE DocId = ? AND ItemCode = ?", {strDocId, strItemCode}};
}

CSqlStatement CDocStatements::CountDocument(const CString& strDocId, const CString& strItemCode)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE DocId = ? AND ItemCode = ?", {strDocId, strItemCode}};
}

CSqlStatement CDocStatements::DeletePendingRemoval(const CString& strUpCode)
{
    return CViewStatements::DeletePendingRemoval(strUpCode);
}
