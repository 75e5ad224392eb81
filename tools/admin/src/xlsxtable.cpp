#include "admin/xlsxtable.h"

#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace
{
double MiB(std::uint64_t nBytes)
{
    return static_cast<double>(nBytes) / (1 << 20);
}

// Every part as the zip's directory describes it, against the caps; nothing is inflated here.
void CheckDirectory(zip_t* pZip)
{
    const zip_int64_t nEntries = zip_get_num_entries(pZip, 0);
    std::uint64_t nTotal = 0;
    for (zip_int64_t i = 0; i < nEntries; ++i)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) != (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE))
            throw CTableFileError{
                CString::Formatted("文件目录的第 %lld 项没有大小", static_cast<long long>(i + 1))};
        const char* pszName = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "?";
        if (stat.size > CXlsxTable::kPartCap)
            throw CTableFileError{
                CString::Formatted("文件的部分 %s 解压后有 %.1f MiB, 超过每个部分的上限 %.0f MiB", pszName,
                                   MiB(stat.size), MiB(CXlsxTable::kPartCap))};
        if (stat.size > CXlsxTable::kRatioFloor && stat.size / CXlsxTable::kRatioCap > stat.comp_size)
            throw CTableFileError{CString::Formatted(
                "文件的部分 %s 从 %.1f MiB 解压为 %.1f MiB (%llu 倍), 超过解压比的上限 %llu 倍; "
                "表格程序不会保存这样的文件",
                pszName, MiB(stat.comp_size), MiB(stat.size),
                static_cast<unsigned long long>(stat.size / (stat.comp_size ? stat.comp_size : 1)),
                static_cast<unsigned long long>(CXlsxTable::kRatioCap))};
        nTotal += stat.size; // each at most kPartCap, and the sum is checked as it grows
        if (nTotal > CXlsxTable::kFileCap)
            throw CTableFileError{CString::Formatted("文件解压后超过 %.1f MiB, 超过整个文件的上限 %.0f MiB",
                                                     MiB(nTotal), MiB(CXlsxTable::kFileCap))};
    }
}

// Runs expat over the part as libzip inflates it, a piece at a time, and never past the size the
// directory gave; false when the file has no such part. A parse error or the handler's own
// refusal throws with the part's name.
template <class THandler> bool ParsePart(zip_t* pZip, const char* pszPart, THandler& handler)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(pZip, pszPart, 0, &stat) != 0)
        return false;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> pEntry(zip_fopen(pZip, pszPart, 0), zip_fclose);
    if (!pEntry)
        throw CTableFileError{CString("文件的部分 ") + pszPart + " 不能读取: " + zip_strerror(pZip)};
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> pParser(XML_ParserCreate("UTF-8"),
                                                                    XML_ParserFree);
    XML_SetUserData(pParser.get(), &handler);
    XML_SetElementHandler(
        pParser.get(),
        [](void* p, const XML_Char* name, const XML_Char** atts)
        { static_cast<THandler*>(p)->Start(name, atts); },
        [](void* p, const XML_Char* name) { static_cast<THandler*>(p)->End(name); });
    XML_SetCharacterDataHandler(pParser.get(), [](void* p, const XML_Char* s, int n)
                                { static_cast<THandler*>(p)->Text(s, n); });
    char buffer[1 << 16];
    std::uint64_t nRead = 0;
    for (;;)
    {
        const zip_int64_t n = zip_fread(pEntry.get(), buffer, sizeof buffer);
        if (n < 0)
            throw CTableFileError{CString("文件的部分 ") + pszPart +
                                  " 已损坏 (文件完整吗?): " + zip_file_strerror(pEntry.get())};
        nRead += static_cast<std::uint64_t>(n);
        if (nRead > stat.size)
            throw CTableFileError{
                CString::Formatted("文件的部分 %s 解压后超过文件目录所记的 %llu 字节: 文件已损坏或是伪造的",
                                   pszPart, static_cast<unsigned long long>(stat.size))};
        if (XML_Parse(pParser.get(), buffer, static_cast<int>(n), n == 0) == XML_STATUS_ERROR)
            throw CTableFileError{CString::Formatted("文件的部分 %s 不是可读的 XML (第 %lu 行: %s)", pszPart,
                                                     XML_GetCurrentLineNumber(pParser.get()),
                                                     XML_ErrorString(XML_GetErrorCode(pParser.get())))};
        if (!handler.strError.IsEmpty())
            throw CTableFileError{handler.strError};
        if (n == 0)
            return true;
    }
}

// A sheet's text holds a character XML cannot, such as a control character, as _xHHHH_ (the
// UTF-16 unit in hex), and an underscore that would begin such a form as _x005F_.
bool IsEscape(std::string_view text, size_t i)
{
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    for (size_t k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k])))
            return false;
    return true;
}

std::string Unescaped(const std::string& text)
{
    if (text.find("_x") == std::string::npos)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned long nCode =
            IsEscape(text, i) ? std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16) : 0;
        if (nCode == 0 || (nCode >= 0xD800 && nCode <= 0xDFFF))
        {
            out += text[i++];
            continue;
        }
        if (nCode < 0x80)
            out += static_cast<char>(nCode);
        else if (nCode < 0x800)
            out += {static_cast<char>(0xC0 | (nCode >> 6)), static_cast<char>(0x80 | (nCode & 0x3F))};
        else
            out += {static_cast<char>(0xE0 | (nCode >> 12)), static_cast<char>(0x80 | ((nCode >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (nCode & 0x3F))};
        i += 7;
    }
    return out;
}

// libxlsxwriter writes control characters in the escaped form but leaves a text that looks like
// one as it is; its underscore is escaped here so that the text reads back as written.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (IsEscape(text, i))
            out += "_x005F";
        out += text[i];
    }
    return out;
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
        if (Is(local, "si"))
            items.push_back(Unescaped(current));
        else if (Is(local, "rPh"))
            --nDepthInPhonetic;
        else if (Is(local, "t"))
            bInText = false;
    }
    void Text(const XML_Char* s, int n)
    {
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

// A number format shows a date or a time when it names days, months, years, hours or seconds
// outside quotes and brackets ([Red], [$-804]); "0.00" or "@" do not.
bool IsDateFormat(const std::string& strCode)
{
    bool bQuoted = false;
    int nBracket = 0;
    for (size_t i = 0; i < strCode.size(); ++i)
    {
        const char c = strCode[i];
        if (c == '"')
            bQuoted = !bQuoted;
        else if (bQuoted)
            continue;
        else if (c == '\\' || c == '_' || c == '*')
            ++i; // the next character is shown as it is
        else if (c == '[')
            ++nBracket;
        else if (c == ']')
            nBracket = nBracket > 0 ? nBracket - 1 : 0;
        else if (nBracket == 0 && std::strchr("yYdDhHsS", c))
            return true;
        else if (nBracket == 0 && (c == 'm' || c == 'M'))
            return true;
    }
    return false;
}

// The styles a cell's "s" names: for each, whether it shows its number as a date, and whether as
// a time of day only.
struct CStyles
{
    enum EShown
    {
        Number,
        Date,
        DateTime,
        Time
    };
    std::vector<EShown> cellStyles;
    std::vector<std::pair<long, std::string>> formats; // numFmtId -> formatCode of the file's own
    bool bInCellXfs = false;
    CString strError;
    static EShown OfCode(const std::string& strCode)
    {
        if (!IsDateFormat(strCode))
            return Number;
        std::string strLower;
        bool bQuoted = false;
        for (char c : strCode)
        {
            bQuoted = c == '"' ? !bQuoted : bQuoted;
            if (!bQuoted)
                strLower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const bool bDay = strLower.find_first_of("yd") != std::string::npos;
        const bool bClock = strLower.find_first_of("hs") != std::string::npos;
        return bDay ? (bClock ? DateTime : Date) : (bClock ? Time : Date);
    }
    EShown OfId(long nId) const
    {
        for (const auto& [nFormat, strCode] : formats)
            if (nFormat == nId)
                return OfCode(strCode);
        // The built-in formats, with the East Asian ones.
        if ((nId >= 14 && nId <= 17) || (nId >= 27 && nId <= 31) || (nId >= 34 && nId <= 36) ||
            (nId >= 50 && nId <= 58))
            return Date;
        if (nId == 22)
            return DateTime;
        if ((nId >= 18 && nId <= 21) || nId == 32 || nId == 33 || (nId >= 45 && nId <= 47))
            return Time;
        return Number;
    }
    void Start(const XML_Char* name, const XML_Char** atts)
    {
        const std::string_view local = Local(name);
        if (Is(local, "numFmt"))
        {
            const char* pszId = Attribute(atts, "numFmtId");
            const char* pszCode = Attribute(atts, "formatCode");
            if (pszId && pszCode)
                formats.emplace_back(std::atol(pszId), pszCode);
        }
        else if (Is(local, "cellXfs"))
            bInCellXfs = true;
        else if (Is(local, "xf") && bInCellXfs)
        {
            const char* pszId = Attribute(atts, "numFmtId");
            cellStyles.push_back(OfId(pszId ? std::atol(pszId) : 0));
        }
    }
    void End(const XML_Char* name)
    {
        if (Is(Local(name), "cellXfs"))
            bInCellXfs = false;
    }
    void Text(const XML_Char*, int) {}
};

// Whether the workbook counts its days from 1904 (old Mac files) rather than from 1900.
struct CWorkbook
{
    bool b1904 = false;
    CString strError;
    void Start(const XML_Char* name, const XML_Char** atts)
    {
        if (!Is(Local(name), "workbookPr"))
            return;
        const char* psz = Attribute(atts, "date1904");
        b1904 = psz && (Is(psz, "1") || Is(psz, "true"));
    }
    void End(const XML_Char*) {}
    void Text(const XML_Char*, int) {}
};

// A date cell's serial number as the text it shows: "YYYY-MM-DD", with " HH:MM:SS" when it has a
// time, "HH:MM:SS" for a time of day; empty when it is no number a date can be.
std::string DateText(const std::string& strValue, CStyles::EShown shown, bool b1904)
{
    char* pEnd = nullptr;
    const double dValue = std::strtod(strValue.c_str(), &pEnd);
    if (strValue.empty() || *pEnd != '\0' || !(dValue >= 0) || dValue >= 2958466) // up to 9999-12-31
        return {};
    long long nSeconds = std::llround(dValue * 86400);
    long long nDays = nSeconds / 86400;
    nSeconds %= 86400;
    char text[64];
    if (shown == CStyles::Time)
    {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60,
                      nSeconds % 60);
        return text;
    }
    // Day 0 is 1899-12-31 and 1900 is taken for a leap year (day 60 is 1900-02-29, which never
    // was); from day 61 on, the days count from 1899-12-30. In 1904 files day 0 is 1904-01-01.
    const bool bFalseLeapDay = !b1904 && nDays == 60;
    if (b1904)
        nDays += 1462;
    else if (nDays < 60)
        nDays += 1;
    // Days since 1899-12-30 to a civil date (Howard Hinnant's algorithm, from 1970-01-01).
    long long z = nDays - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    if (bFalseLeapDay) // as the file shows it
        std::snprintf(text, sizeof text, "1900-02-29");
    else
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", y, m, d);
    std::string out = text;
    if (shown == CStyles::DateTime || nSeconds != 0)
    {
        std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60,
                      nSeconds % 60);
        out += text;
    }
    return out;
}

struct CSheet
{
    const CStyles* pStyles = nullptr;
    bool b1904 = false;
    const std::vector<std::string>* pShared = nullptr;
    long nMaxRows = 0;
    std::vector<CTableRow>* pRows = nullptr;
    CString strError;

    long nRow = 0;
    std::vector<std::string> cells;
    long nColumn = -1;
    std::string type, value;
    long nStyle = 0;
    bool bInValue = false, bInInline = false;
    void Fail(const CString& strText)
    {
        if (strError.IsEmpty())
            strError = strText;
    }
    void Start(const XML_Char* name, const XML_Char** atts)
    {
        const std::string_view local = Local(name);
        if (Is(local, "row"))
        {
            const char* pszRow = Attribute(atts, "r");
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
            const char* pszStyle = Attribute(atts, "s");
            nStyle = pszStyle ? std::atol(pszStyle) : 0;
            value.clear();
            bInInline = false;
        }
        else if (Is(local, "f"))
            Fail(CString::Formatted("第 %ld 行: 单元格 %s 是公式; 只读入值 "
                                    "(请复制这些单元格, 再粘贴为值)",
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
    void EndCell()
    {
        if (nColumn < 0)
            return Fail(CString::Formatted("第 %ld 行: 单元格没有在行中的位置", nRow));
        std::string text = value;
        if (type == "s")
        {
            char* pEnd = nullptr;
            const long nIndex = std::strtol(value.c_str(), &pEnd, 10);
            if (value.empty() || *pEnd != '\0' || nIndex < 0 ||
                static_cast<size_t>(nIndex) >= pShared->size())
                return Fail(CString::Formatted("第 %ld 行: 单元格 %s 引用了文件中没有的文本", nRow,
                                               CellName(nColumn, nRow).GetString()));
            text = (*pShared)[static_cast<size_t>(nIndex)];
        }
        else if (type == "e")
            return Fail(CString::Formatted("第 %ld 行: 单元格 %s 是错误值 (%s)", nRow,
                                           CellName(nColumn, nRow).GetString(), value.c_str()));
        else if (type == "b")
            text = value == "1" ? "TRUE" : "FALSE";
        else if (type == "n" && pStyles && nStyle >= 0 &&
                 static_cast<size_t>(nStyle) < pStyles->cellStyles.size() &&
                 pStyles->cellStyles[static_cast<size_t>(nStyle)] != CStyles::Number)
        {
            // A date is stored as its serial number; the cell shows, and the import keeps, the date.
            const std::string strDate =
                DateText(value, pStyles->cellStyles[static_cast<size_t>(nStyle)], b1904);
            if (!strDate.empty())
                text = strDate;
        }
        if (static_cast<size_t>(nColumn) >= cells.size())
            cells.resize(static_cast<size_t>(nColumn) + 1);
        cells[static_cast<size_t>(nColumn)] = type == "s" ? std::move(text) : Unescaped(text);
    }
    void EndRow()
    {
        bool bEmpty = true;
        for (const std::string& cell : cells)
            bEmpty = bEmpty && cell.empty();
        if (bEmpty || !strError.IsEmpty())
            return;
        if (static_cast<long>(pRows->size()) >= nMaxRows)
            return Fail(
                CString::Formatted("第 %ld 行: 超过 %ld 行; 请分几部分导入 (--under)", nRow, nMaxRows - 1));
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
        throw CTableFileError{CString("不能写入文件 ") + strFile + ": " + lxw_strerror(error)};
}
} // namespace

std::vector<CTableRow> CXlsxTable::Read(const CString& strFile, long nMaxRows)
{
    int nError = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> pZip(zip_open(strFile.ToUtf8().c_str(), ZIP_RDONLY, &nError),
                                                  zip_discard);
    if (!pZip)
    {
        zip_error_t error;
        zip_error_init_with_code(&error, nError);
        const CString strWhy = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw CTableFileError{CString("不是完整的 .xlsx 文件: ") + strFile + " (" + strWhy + ")"};
    }
    CheckDirectory(pZip.get());
    CSharedStrings shared;
    ParsePart(pZip.get(), "xl/sharedStrings.xml", shared);
    CStyles styles;
    ParsePart(pZip.get(), "xl/styles.xml", styles);
    CWorkbook workbook;
    ParsePart(pZip.get(), "xl/workbook.xml", workbook);
    std::vector<CTableRow> rows;
    CSheet sheet;
    sheet.pShared = &shared.items;
    sheet.pStyles = &styles;
    sheet.b1904 = workbook.b1904;
    sheet.nMaxRows = nMaxRows;
    sheet.pRows = &rows;
    if (!ParsePart(pZip.get(), "xl/worksheets/sheet1.xml", sheet))
        throw CTableFileError{CString("文件中没有第一个工作表 (xl/worksheets/sheet1.xml): ") + strFile};
    // A sheet stores no empty cells at the end of a row: as wide as the heading.
    if (!rows.empty())
        for (CTableRow& row : rows)
            if (row.cells.size() < rows.front().cells.size())
                row.cells.resize(rows.front().cells.size());
    return rows;
}

CXlsxTable::CXlsxTable(const CString& strFile, const CString& strSheet, const std::vector<double>& widths)
    : m_strFile(strFile)
{
    // Row by row to the file: a million rows need no more memory than one.
    // The workbook is written only when it closes; whether the file can be made is known now, with
    // the system's reason.
    if (FILE* pProbe = std::fopen(strFile.ToUtf8().c_str(), "wb"))
        std::fclose(pProbe);
    else
        throw CTableFileError{CString("不能写入文件 ") + strFile +
                              "; 请确认它的文件夹存在并且可写: " + CString::FromUtf8(std::strerror(errno))};
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    m_pWorkbook = workbook_new_opt(strFile.ToUtf8().c_str(), &options);
    if (!m_pWorkbook)
        throw CTableFileError{CString("不能写入文件 ") + strFile};
    // A sheet name has at most 31 characters and none of []:*?/\\; a name the format refuses
    // leaves the default.
    std::string strName;
    int nChars = 0;
    for (const char c : strSheet.ToUtf8())
    {
        const bool bStart = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (bStart && ++nChars > 31)
            break;
        strName += std::strchr("[]:*?/\\", c) && c ? '_' : c;
    }
    if (!strName.empty() && workbook_validate_sheet_name(m_pWorkbook, strName.c_str()) == LXW_NO_ERROR)
        m_pSheet = workbook_add_worksheet(m_pWorkbook, strName.c_str());
    if (!m_pSheet)
        m_pSheet = workbook_add_worksheet(m_pWorkbook, nullptr);
    for (size_t i = 0; i < widths.size(); ++i)
        Check(worksheet_set_column(m_pSheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), widths[i],
                                   nullptr),
              m_strFile);
}

// Covers the case that Close was not reached, such as after an exception. The result is dropped,
// so callers who need to know must call Close.
CXlsxTable::~CXlsxTable()
{
    if (m_pWorkbook)
        workbook_close(m_pWorkbook);
}

void CXlsxTable::AddRow(const std::vector<CString>& cells)
{
    if (m_nRow >= static_cast<unsigned>(kSheetRows))
        throw CTableFileError{
            CString::Formatted("一个工作表放不下超过 %ld 行; 请分几部分导出 (--under)", kSheetRows)};
    for (size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].IsEmpty())
            Check(worksheet_write_string(m_pSheet, m_nRow, static_cast<lxw_col_t>(i),
                                         Escaped(cells[i].ToUtf8()).c_str(), nullptr),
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
