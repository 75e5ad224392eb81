#include "storage/checkstatements.h"

CSqlStatement CCheckStatements::SelectAllItems()
{
    return {"SELECT ViewName, PathName, Code, UpCode FROM QvresAll_View ORDER BY ViewName"};
}

CSqlStatement CCheckStatements::SelectAllDocuments()
{
    return {"SELECT DocId, ItemCode, FileName FROM EngineerViewDoc ORDER BY ItemCode"};
}

CSqlStatement CCheckStatements::SelectPendingRemovals()
{
    return {"SELECT Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy FROM QvPendingRemoval "
            "ORDER BY RequestedAt, UpCode"};
}

CSqlStatement CCheckStatements::CountPendingRemovals(const CString& strUpCode)
{
    return {"SELECT count(*) FROM QvPendingRemoval WHERE UpCode = ?", {strUpCode}};
}

CSqlStatement CCheckStatements::CountDocument(const CString& strDocId, const CString& strItemCode,
                                              const CString& strFileName)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE DocId = ? AND ItemCode = ? AND FileName = ?",
            {strDocId, strItemCode, strFileName}};
}

CSqlStatement CCheckStatements::DeleteDocument(const CString& strDocId, const CString& strItemCode,
                                               const CString& strFileName)
{
    return {"DELETE FROM EngineerViewDoc WHERE DocId = ? AND ItemCode = ? AND FileName = ?",
            {strDocId, strItemCode, strFileName}};
}
