// The operation log: one row of QvOperationLog per call, with the current user's login and the
// database server's time.
#pragma once

#include "platform/cstring.h"

class CLogControl
{
public:
    CLogControl();
    ~CLogControl();

    // Nonzero when the row was written. Nothing is written without a database connection, without
    // a current user (an entry must name who acted) or when the server time cannot be read.
    int AddLogInformation(const CString& strModule, const CString& strOperation, const CString& strObject,
                          const CString& strDescription);
};
