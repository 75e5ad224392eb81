/*
 * Reads the rows of an .xlsx file's sheet1.xml into memory and writes rows to a new .xlsx file.
 * Reading unpacks the zip parts and runs expat over them, the shared strings first, because sheet
 * cells refer to them by index. The expat handlers note a problem in strError instead of throwing
 * through the C parser, and Parse throws it afterwards. Writing goes from the constructor through
 * AddRow to Close, which is the step that reports whether the file was really written.
 */
#include "admin/xlsxtable.h"

#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <memory>
#include <string>
#include <utility>

namespace
{
// One entry of the archive, whole; empty when it is not there. Throws when it cannot be read.
bool ReadEntry(zip_t* pZip, const char* pszName, std::string& bytes)
{
    // A part that cannot be found is no error here; Read decides which parts it can do without.
    zip_stat_t stat;
    if (zip_stat(pZip, pszName, 0, &stat) != 0)
        return false;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> pEntry(zip_fopen(pZip, pszName, 0), zip_fclose);
    if (!pEntry)
        throw CTableFileError{CString("the file's part ") + pszName +
                              " cannot be read: " + zip_strerror(pZip)};
    // Read passes the same buffer for both parts, so the earlier content must go.
    bytes.clear();
    char buffer[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(pEntry.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    // zip_fread gives 0 at the end of the entry and a negative number on failure, so the loop's
    // end alone does not prove success.
    if (n < 0)
        throw CTableFileError{CString("the file's part ") + pszName +
                              " is damaged (is the file complete?): " + zip_file_strerror(pEntry.get())};
    return true;
}

// Runs expat over the whole text; a parse error throws with the part's name.
template <class THandler> void Parse(const std::string& bytes, const char* pszPart, THandler& handler)
{
    // The encoding given here overrides the one the XML declares.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> pParser(XML_ParserCreate("UTF-8"),
                                                                    XML_ParserFree);
    XML_SetUserData(pParser.get(), &handler);
    // Lambdas without captures convert to the plain function pointers expat wants; the handler
    // travels as user data.
    XML_SetElementHandler(
        pParser.get(),
        [](void* p, const XML_Char* name, const XML_Char** atts)
        { static_cast<THandler*>(p)->Start(name, atts); },
        [](void* p, const XML_Char* name) { static_cast<THandler*>(p)->End(name); });
    XML_SetCharacterDataHandler(pParser.get(), [](void* p, const XML_Char* s, int n)
                                { static_cast<THandler*>(p)->Text(s, n); });
    // XML_TRUE marks the text as final, so a document that breaks off is an error too.
    if (XML_Parse(pParser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_ERROR)
        throw CTableFileError{CString::Formatted("the file's part %s is not readable XML (line %lu: %s)",
                                                 pszPart, XML_GetCurrentLineNumber(pParser.get()),
                                                 XML_ErrorString(XML_GetErrorCode(pParser.get())))};
    // The handler's own complaint comes second: it is thrown only if the whole text was
    // well-formed.
    if (!handler.strError.IsEmpty())
        throw CTableFileError{handler.strError};
}

bool Is(std::string_view name, const char* pszName)
{
    return name.compare(pszName) == 0;
}

// Element names without their namespace prefix.
std::string_view Local(const XML_Char* pszName)
{
    // "x:row" gives "row". The view points into expat's text and must not be kept after the
    // callback.
    std::string_view name = pszName;
    const size_t nColon = name.rfind(':');
    return nColon == std::string_view::npos ? name : name.substr(nColon + 1);
}

const char* Attribute(const XML_Char** atts, const char* pszName)
{
    // expat passes names and values alternately, closed by a null pointer.
    for (; atts && atts[0]; atts += 2)
        if (Is(Local(atts[0]), pszName))
            return atts[1];
    return nullptr;
}

// Collects the shared texts in file order, since their position is their index. A text split into
// several formatted runs is joined into one item.
struct CSharedStrings
{
    std::vector<std::string> items;
    std::string current;
    bool bInText = false;
    int nDepthInPhonetic = 0; // the reading aids of East Asian text are not part of the value
    CString strError;
    void Start(const XML_Char* name, const XML_Char**)
    {
        const std::string_view local = Local(name);
        if (Is(local, "si"))
            current.clear();
        else if (Is(local, "rPh"))
            ++nDepthInPhonetic;
        else if (Is(local, "t"))
            bInText = nDepthInPhonetic == 0;
    }
    void End(const XML_Char* name)
    {
        const std::string_view local = Local(name);
        // An empty text is stored as well; skipping it would shift every later index.
        if (Is(local, "si"))
            items.push_back(current);
        else if (Is(local, "rPh"))
            --nDepthInPhonetic;
        else if (Is(local, "t"))
            bInText = false;
    }
    void Text(const XML_Char* s, int n)
    {
        // expat may deliver one text in several pieces, hence append.
        if (bInText)
            current.append(s, static_cast<size_t>(n));
    }
};

// "BC12" -> column 54 (from 0); -1 when there are no letters.
long ColumnOf(const char* pszRef)
{
    long nColumn = 0;
    bool bAny = false;
    for (; *pszRef >= 'A' && *pszRef <= 'Z'; ++pszRef)
    {
        // For "BC": B gives 2, then 2 * 26 + 3 = 55, less 1 is 54.
        nColumn = nColumn * 26 + (*pszRef - 'A' + 1);
        bAny = true;
        // 16384 columns (up to XFD) is the sheet limit; stopping here also keeps long letter runs
        // from overflowing.
        if (nColumn > 16384)
            return -1;
    }
    return bAny ? nColumn - 1 : -1;
}

CString CellName(long nColumn, long nRow)
{
    std::string letters;
    // The reverse of ColumnOf. Column 54 starts with n = 55: 54 % 26 = 2 gives C, then n = 2 gives
    // B in front, then n = 0 ends it.
    for (long n = nColumn + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return CString::Formatted("%s%ld", letters.c_str(), nRow);
}

// Turns the events of a sheet into table rows, cell by cell. pShared, pRows and nMaxRows must be
// set before parsing, and what the pointers refer to must outlive it.
struct CSheet
{
    const std::vector<std::string>* pShared = nullptr;
    long nMaxRows = 0;
    std::vector<CTableRow>* pRows = nullptr;
    CString strError;

    long nRow = 0;
    std::vector<std::string> cells;
    long nColumn = -1;
    std::string type, value;
    bool bInValue = false, bInInline = false;
    void Fail(const CString& strText)
    {
        // Keeps the first problem; parsing runs on, but EndRow stores nothing more.
        if (strError.IsEmpty())
            strError = strText;
    }
    // Character data counts inside v, and inside t only within an inline string (is). A reading
    // aid (rPh) ends the inline text, so its own t is left out.
    void Start(const XML_Char* name, const XML_Char** atts)
    {
        const std::string_view local = Local(name);
        if (Is(local, "row"))
        {
            const char* pszRow = Attribute(atts, "r");
            // The row number is optional in the format; without it the row follows the previous
            // one. The same goes for a cell's reference below.
            nRow = pszRow ? std::atol(pszRow) : nRow + 1;
            cells.clear();
            nColumn = -1;
        }
        else if (Is(local, "c"))
        {
            const char* pszRef = Attribute(atts, "r");
            nColumn = pszRef ? ColumnOf(pszRef) : nColumn + 1;
            const char* pszType = Attribute(atts, "t");
            type = pszType ? pszType : "n";
            value.clear();
            bInInline = false;
        }
        else if (Is(local, "f"))
            Fail(CString::Formatted("line %ld: cell %s holds a formula; only values are imported "
                                    "(copy the cells and paste them as values)",
                                    nRow, CellName(nColumn, nRow).GetString()));
        else if (Is(local, "v"))
            bInValue = true;
        else if (Is(local, "is"))
            bInInline = true;
        else if (Is(local, "t") && bInInline)
            bInValue = true;
        else if (Is(local, "rPh"))
            bInInline = false;
    }
    void End(const XML_Char* name)
    {
        const std::string_view local = Local(name);
        if (Is(local, "v") || Is(local, "t"))
            bInValue = false;
        else if (Is(local, "c"))
            EndCell();
        else if (Is(local, "row"))
            EndRow();
    }
    void Text(const XML_Char* s, int n)
    {
        if (bInValue)
            value.append(s, static_cast<size_t>(n));
    }
    // Resolves the collected value by the cell's type and puts it in its column. Types without a
    // branch here, such as numbers, keep their stored text.
    void EndCell()
    {
        if (nColumn < 0)
            return Fail(CString::Formatted("line %ld: a cell without a place in the row", nRow));
        std::string text = value;
        if (type == "s")
        {
            char* pEnd = nullptr;
            const long nIndex = std::strtol(value.c_str(), &pEnd, 10);
            // The index must be a whole number within the shared list; "12x", an empty value or
            // one past the end is refused.
            if (value.empty() || *pEnd != '\0' || nIndex < 0 ||
                static_cast<size_t>(nIndex) >= pShared->size())
                return Fail(CString::Formatted("line %ld: cell %s names a text the file does not hold", nRow,
                                               CellName(nColumn, nRow).GetString()));
            text = (*pShared)[static_cast<size_t>(nIndex)];
        }
        else if (type == "e")
            return Fail(CString::Formatted("line %ld: cell %s holds an error value (%s)", nRow,
                                           CellName(nColumn, nRow).GetString(), value.c_str()));
        else if (type == "b")
            text = value == "1" ? "TRUE" : "FALSE";
        // Cells left out of the file become empty strings: A1 followed by C1 gives three cells.
        if (static_cast<size_t>(nColumn) >= cells.size())
            cells.resize(static_cast<size_t>(nColumn) + 1);
        cells[static_cast<size_t>(nColumn)] = std::move(text);
    }
    void EndRow()
    {
        bool bEmpty = true;
        for (const std::string& cell : cells)
            bEmpty = bEmpty && cell.empty();
        // Blank rows are dropped and do not count towards the limit; nLine still holds the row's
        // number in the sheet.
        if (bEmpty || !strError.IsEmpty())
            return;
        // The limit includes the heading, the message does not: with nMaxRows 3, a heading and two
        // rows fit, and the next filled row fails with "more than 2 rows".
        if (static_cast<long>(pRows->size()) >= nMaxRows)
            return Fail(CString::Formatted("line %ld: more than %ld rows; import the file in parts (--under)",
                                           nRow, nMaxRows - 1));
        CTableRow row;
        row.nLine = nRow;
        row.cells.reserve(cells.size());
        for (const std::string& cell : cells)
            row.cells.push_back(CString::FromUtf8(cell));
        pRows->push_back(std::move(row));
    }
};

void Check(lxw_error error, const CString& strFile)
{
    if (error != LXW_NO_ERROR)
        throw CTableFileError{CString("cannot write ") + strFile + ": " + lxw_strerror(error)};
}
} // namespace

std::vector<CTableRow> CXlsxTable::Read(const CString& strFile, long nMaxRows)
{
    int nError = 0;
    // zip_discard closes the archive without writing anything back.
    std::unique_ptr<zip_t, void (*)(zip_t*)> pZip(zip_open(strFile.ToUtf8().c_str(), ZIP_RDONLY, &nError),
                                                  zip_discard);
    if (!pZip)
    {
        // With no archive object to ask, the reason is built from the code zip_open left in
        // nError.
        zip_error_t error;
        zip_error_init_with_code(&error, nError);
        const CString strWhy = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw CTableFileError{CString("not a complete .xlsx file (") + strWhy + "): " + strFile};
    }
    std::string bytes;
    CSharedStrings shared;
    // This part may be absent, for instance when all cells are numbers; a cell that still refers
    // to a shared text then fails in EndCell.
    if (ReadEntry(pZip.get(), "xl/sharedStrings.xml", bytes))
        Parse(bytes, "xl/sharedStrings.xml", shared);
    if (!ReadEntry(pZip.get(), "xl/worksheets/sheet1.xml", bytes))
        throw CTableFileError{CString("no first sheet (xl/worksheets/sheet1.xml) in ") + strFile};
    std::vector<CTableRow> rows;
    CSheet sheet;
    sheet.pShared = &shared.items;
    sheet.nMaxRows = nMaxRows;
    sheet.pRows = &rows;
    Parse(bytes, "xl/worksheets/sheet1.xml", sheet);
    // A sheet stores no empty cells at the end of a row: as wide as the heading.
    if (!rows.empty())
        for (CTableRow& row : rows)
            if (row.cells.size() < rows.front().cells.size())
                row.cells.resize(rows.front().cells.size());
    return rows;
}

CXlsxTable::CXlsxTable(const CString& strFile) : m_strFile(strFile)
{
    // Row by row to the file: a million rows need no more memory than one.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    m_pWorkbook = workbook_new_opt(strFile.ToUtf8().c_str(), &options);
    if (!m_pWorkbook)
        throw CTableFileError{CString("cannot write ") + strFile};
    // The sheet belongs to the workbook and is freed with it.
    m_pSheet = workbook_add_worksheet(m_pWorkbook, nullptr);
}

// Covers the case that Close was not reached, such as after an exception. The result is dropped,
// so callers who need to know must call Close.
CXlsxTable::~CXlsxTable()
{
    if (m_pWorkbook)
        workbook_close(m_pWorkbook);
}

// Rows can only be added in order, as constant_memory writes out earlier ones, and not after
// Close, which frees the sheet.
void CXlsxTable::AddRow(const std::vector<CString>& cells)
{
    if (m_nRow >= static_cast<unsigned>(kSheetRows))
        throw CTableFileError{CString::Formatted(
            "more than %ld rows do not fit in a sheet; export in parts (--under)", kSheetRows)};
    // Empty cells are skipped but keep their column; a wholly empty row still takes up a line.
    for (size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].IsEmpty())
            Check(worksheet_write_string(m_pSheet, m_nRow, static_cast<lxw_col_t>(i),
                                         cells[i].ToUtf8().c_str(), nullptr),
                  m_strFile);
    ++m_nRow;
}

void CXlsxTable::Close()
{
    if (!m_pWorkbook)
        return;
    // workbook_close frees the workbook even when it fails. Clearing the pointer first keeps the
    // destructor or a second Close from closing it again.
    const lxw_error error = workbook_close(std::exchange(m_pWorkbook, nullptr));
    Check(error, m_strFile);
}
