// What `check` reads of the whole installation and what its repair removes, each repair statement
// naming the finding exactly, so a row that changed since the read is left alone.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

class CCheckStatements
{
public:
    // ViewName, PathName, Code, UpCode, ordered by view.
    static CSqlStatement SelectAllItems();
    // DocId, ItemCode, FileName, ordered by item.
    static CSqlStatement SelectAllDocuments();
    // Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy, oldest first.
    static CSqlStatement SelectPendingRemovals();
    static CSqlStatement CountPendingRemovals(const CString& strUpCode);
    static CSqlStatement CountDocument(const CString& strDocId, const CString& strItemCode, const CString& strFileName);
    static CSqlStatement DeleteDocument(const CString& strDocId, const CString& strItemCode, const CString& strFileName);
};
