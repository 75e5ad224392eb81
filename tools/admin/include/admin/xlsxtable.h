// Spreadsheet files (.xlsx): written with libxlsxwriter, read from the first sheet with libzip and
// expat. Every cell is written as text; a cell holding a formula is refused on reading.
#pragma once

#include "admin/tablerow.h"

#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

class CXlsxTable
{
public:
    // Reads the rows of the first sheet; empty rows are skipped. A damaged or truncated file, a
    // formula or an error value in a cell, or more than nMaxRows rows throws CTableFileError.
    static std::vector<CTableRow> Read(const CString& strFile, long nMaxRows);

    // The most rows a sheet holds.
    static constexpr long kSheetRows = 1048576;

    explicit CXlsxTable(const CString& strFile); // throws CTableFileError
    ~CXlsxTable();
    CXlsxTable(const CXlsxTable&) = delete;
    CXlsxTable& operator=(const CXlsxTable&) = delete;
    void AddRow(const std::vector<CString>& cells); // throws CTableFileError past kSheetRows
    void Close();                                   // throws CTableFileError

private:
    lxw_workbook* m_pWorkbook = nullptr;
    lxw_worksheet* m_pSheet = nullptr;
    CString m_strFile;
    unsigned m_nRow = 0;
};
