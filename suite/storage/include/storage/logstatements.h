// The statements on the operation log (QvOperationLog). Values are bound, never pasted.
#pragma once

#include "platform/ado.h"

class CLogStatements
{
public:
    // One entry; strTime is the server's time of it.
    static CSqlStatement InsertEntry(const CString& strTime, const CString& strLogin,
                                     const CString& strModule, const CString& strOperation,
                                     const CString& strObject, const CString& strRemark);
};
