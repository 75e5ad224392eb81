// One row of a table file (.csv or .xlsx) as texts, with the line a person finds it on.
#pragma once

#include "platform/cstring.h"

#include <vector>

struct CTableRow
{
    long nLine = 0; // .csv: the line the row starts on; .xlsx: the sheet's row number
    std::vector<CString> cells;
    std::vector<size_t> formulaCells; // .csv: cells that begin with '=' unguarded, a formula to spreadsheets
};

// Why a table file cannot be read; nothing of it is taken.
struct CTableFileError
{
    CString strText;
};
