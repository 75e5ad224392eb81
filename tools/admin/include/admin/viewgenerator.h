// Large views for benchmarks, written in one transaction with one prepared insert.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <cstdio>

class CViewGenerator
{
public:
    enum Shape
    {
        Deep, // K children per hand-made item (K >= 2), as many levels as the rows need; filled depth
              // first, so the first top-level items are complete and the last one may be partial
        Wide  // top-level items with K children each (leaves)
    };
    struct COptions
    {
        CString strViewName;
        long nRows = 1000;
        Shape shape = Wide;
        int nChildren = 0;         // 0: 2 for Deep, 1000 for Wide
        CString strDate;           // item number prefix ("YYYYMMDD")
        FILE* pProgress = nullptr; // a line each tenth of a large view's rows
    };
    // Adds the view (ViewManage row) and its rows; the number of item rows written. Throws
    // _com_error; std::invalid_argument for bad options.
    static long Generate(const _ConnectionPtr& pConnection, const COptions& options);
    // The first free sequence number for item numbers starting with strDate.
    static long NextSequence(const _ConnectionPtr& pConnection, const CString& strDate);
};
