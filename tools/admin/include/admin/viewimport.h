// import-view: items from a .csv or .xlsx file in the layout export-view writes, added to a view or
// below one of its hand-made items. The whole file is checked first; only a clean file is written,
// in one transaction.
#pragma once

#include "admin/tablerow.h"
#include "dbconnect/qvdbconnect.h"

#include <cstdio>
#include <vector>

class CViewImport
{
public:
    struct COptions
    {
        CString strView;
        CString strFile;
        CString strUnder; // full path of the item the file's top rows go below; empty: the view
        bool bDryRun = false;
    };
    struct CProblem
    {
        long nLine;
        CString strText;
    };
    struct CResult
    {
        std::vector<CProblem> problems; // when not empty, nothing was written
        long nItems = 0;                // items written (or, on a dry run, that would be)
        long nParts = 0;                // of them bound to a part
        long nNumbersMade = 0;          // numbers made because the file gave none or a taken one
        bool bWritten = false;
    };
    // The data rows a file may hold.
    static constexpr long kMaxRows = 500000;

    // Throws CAdminError for what stops the import before the rows are looked at (no such view
    // or item, an unreadable file, a failed write) and _com_error.
    static CResult Import(CQVDBConnect* pDBConnect, const COptions& options, FILE* pProgress);
    // The command: problems (one line each, with its line number) and the summary printed; the
    // exit code, 1 when the file has problems.
    static int Run(CQVDBConnect* pDBConnect, const COptions& options);
};
