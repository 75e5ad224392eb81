#include "storage/logstatements.h"

CSqlStatement CLogStatements::InsertEntry(const CString& strTime, const CString& strLogin,
                                          const CString& strModule, const CString& strOperation,
                                          const CString& strObject, const CString& strRemark)
{
    return {"INSERT INTO QvOperationLog (LogTime, LogName, Module, Operation, ObjectCode, Remark) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {strTime, strLogin, strModule, strOperation, strObject, strRemark}};
}
