// Spreadsheet files (.xlsx): written with libxlsxwriter, read from the first sheet with libzip and
// expat. Every cell is written as text; a cell holding a formula is refused on reading. Control
// characters go as the sheet's escapes (_x000D_), which reading undoes. A number shown as a date
// is read as the date's text, YYYY-MM-DD (with " HH:MM:SS" when it has a time; a time of day
// alone as HH:MM:SS), not as the serial number the file stores.
#pragma once

#include "admin/tablerow.h"

#include <cstdint>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

class CXlsxTable
{
public:
    // Reads the rows of the first sheet; empty rows are skipped. A damaged or truncated file, a
    // formula or an error value in a cell, or more than nMaxRows rows throws CTableFileError, and
    // so does a file past one of the caps below.
    static std::vector<CTableRow> Read(const CString& strFile, long nMaxRows);

    // What a file may unpack to, checked against the zip's directory before any part is read, so
    // that a small file that unpacks to gigabytes (a zip bomb) is refused at once; a part is then
    // read no further than the directory says it holds. A sheet of the most rows an import takes,
    // as export-view writes it, unpacks to about 150 MB at 14 to 1.
    static constexpr std::uint64_t kPartCap = std::uint64_t(1) << 30;     // each part, unpacked
    static constexpr std::uint64_t kFileCap = std::uint64_t(2) << 30;     // all parts together
    static constexpr std::uint64_t kRatioCap = 100;                       // unpacked to packed ...
    static constexpr std::uint64_t kRatioFloor = std::uint64_t(16) << 20; // ... of a part above this

    // The most rows a sheet holds.
    static constexpr long kSheetRows = 1048576;

    // A sheet named strSheet (cut to what the format allows; empty: Sheet1), its columns as wide
    // as widths gives, in characters. Throws CTableFileError.
    explicit CXlsxTable(const CString& strFile, const CString& strSheet = CString(),
                        const std::vector<double>& widths = {});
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
