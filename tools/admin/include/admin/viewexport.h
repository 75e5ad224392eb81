// export-view: a view or the sub-tree of one of its items to a .csv or .xlsx file, one row per
// item, depth first in the tree's order.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <cstdio>

class CViewExport
{
public:
    struct CResult
    {
        long nRows = 0;    // items written
        long nLeftOut = 0; // rows that hang below no item of the view, so have no place in a tree
        long nGuarded = 0; // .csv cells written with an apostrophe before them (CCsvTable)
    };
    // Throws CAdminError (no such view or item, a file that cannot be written) and _com_error.
    // Progress goes to pProgress on large views.
    static CResult Export(const _ConnectionPtr& pConnection, const CString& strView, const CString& strUnder,
                          const CString& strFile, FILE* pProgress);
    // The command: the summary printed; the exit code.
    static int Run(const _ConnectionPtr& pConnection, const CString& strView, const CString& strUnder,
                   const CString& strFile);
};
