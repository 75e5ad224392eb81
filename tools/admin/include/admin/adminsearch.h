// qvpdm-admin search: the search window's results for scripts.
#pragma once

#include "platform/ado.h"

class CAdminSearch
{
public:
    // Prints the results of strText (in strView only when not empty) for the current user, one a
    // line: view, path, label, the field that matched and its text; tab-separated with bTsv, then
    // the count. 0 when it ran, 1 when the user may not search.
    static int Run(const _ConnectionPtr& pConnection, const CString& strText, const CString& strView,
                   bool bTsv, const CString& strDate);
};
