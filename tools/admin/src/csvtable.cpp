#include "admin/csvtable.h"

#include "admin/admininput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace
{
const char kBom[] = "\xEF\xBB\xBF";

std::string FileBytes(const CString& strFile)
{
    std::ifstream in(strFile.ToUtf8(), std::ios::binary);
    if (!in)
        throw CTableFileError{CString("不能打开文件 ") + strFile + ": " +
                              CString::FromUtf8(std::strerror(errno))};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The line of the first byte that is not UTF-8, 0 when all are.
long FirstBadLine(std::string_view text)
{
    if (CAdminInput::IsValidUtf8(text))
        return 0;
    // Splitting at line feeds is sound because that byte does not occur inside a longer UTF-8
    // character.
    long nLine = 1;
    size_t nStart = 0;
    while (nStart <= text.size())
    {
        size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string_view::npos)
            nEnd = text.size();
        if (!CAdminInput::IsValidUtf8(text.substr(nStart, nEnd - nStart)))
            return nLine;
        nStart = nEnd + 1;
        ++nLine;
    }
    return nLine;
}

bool IsEmptyRow(const std::vector<std::string>& cells)
{
    return cells.size() == 1 && cells[0].empty();
}

// What a spreadsheet program would take for the start of a formula; the apostrophe is the guard.
bool NeedsGuard(const std::string& cell)
{
    return !cell.empty() && std::string_view("=+-@\t\r'").find(cell[0]) != std::string_view::npos;
}
} // namespace

std::vector<CTableRow> CCsvTable::Read(const CString& strFile, long nMaxRows)
{
    std::string bytes = FileBytes(strFile);
    std::string_view text = bytes;
    if (text.substr(0, 3).compare(kBom) == 0)
        text.remove_prefix(3);
    if (const long nBad = FirstBadLine(text))
        throw CTableFileError{
            CString::Formatted("第 %ld 行不是 UTF-8 文本; 请把文件存为 UTF-8 (CSV UTF-8)", nBad)};
    std::vector<CTableRow> rows;
    std::vector<std::string> cells(1);
    long nLine = 1, nRowLine = 1;
    bool bQuoted = false, bAfterQuote = false;
    auto endRow = [&]
    {
        if (!IsEmptyRow(cells))
        {
            if (static_cast<long>(rows.size()) >= nMaxRows)
                throw CTableFileError{CString::Formatted("第 %ld 行: 超过 %ld 行; 请分几部分导入 (--under)",
                                                         nRowLine, nMaxRows - 1)};
            CTableRow row;
            row.nLine = nRowLine;
            row.cells.reserve(cells.size());
            for (const std::string& cell : cells)
            {
                if (!cell.empty() && cell[0] == '=')
                    row.formulaCells.push_back(row.cells.size());
                const size_t nGuard = !cell.empty() && cell[0] == '\'' ? 1 : 0;
                row.cells.push_back(CString::FromUtf8(std::string_view(cell).substr(nGuard)));
            }
            rows.push_back(std::move(row));
        }
        cells.assign(1, std::string());
        nRowLine = nLine;
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\n')
            ++nLine;
        if (bQuoted)
        {
            if (c != '"')
                cells.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                cells.back() += text[i++];
            else
            {
                bQuoted = false;
                bAfterQuote = true;
            }
            continue;
        }
        if (c == ',')
        {
            cells.emplace_back();
            bAfterQuote = false;
        }
        else if (c == '\n')
        {
            if (!cells.back().empty() && cells.back().back() == '\r' && !bAfterQuote)
                cells.back().pop_back();
            bAfterQuote = false;
            endRow();
        }
        else if (c == '\r' && bAfterQuote)
            continue;
        else if (c == '"' && cells.back().empty() && !bAfterQuote)
            bQuoted = true;
        else if (bAfterQuote)
            throw CTableFileError{CString::Formatted("第 %ld 行: 字段的结束引号之后还有文字", nLine)};
        else
            cells.back() += c;
    }
    if (bQuoted)
        throw CTableFileError{
            CString::Formatted("第 %ld 行: 文件在从这里开始的带引号字段中结束; 文件完整吗?", nRowLine)};
    endRow();
    return rows;
}

CCsvTable::CCsvTable(const CString& strFile) : m_strFile(strFile)
{
    m_pFile = std::fopen(strFile.ToUtf8().c_str(), "wb");
    if (!m_pFile)
        throw CTableFileError{CString("不能写入文件 ") + strFile +
                              "; 请确认它的文件夹存在并且可写: " + CString::FromUtf8(std::strerror(errno))};
    m_buffer = kBom;
}

CCsvTable::~CCsvTable()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void CCsvTable::AddRow(const std::vector<CString>& cells)
{
    for (size_t i = 0; i < cells.size(); ++i)
    {
        if (i > 0)
            m_buffer += ',';
        std::string cell = cells[i].ToUtf8();
        if (NeedsGuard(cell))
        {
            cell.insert(cell.begin(), '\'');
            ++m_nGuarded;
        }
        if (cell.find_first_of(",\"\r\n") == std::string::npos)
        {
            m_buffer += cell;
            continue;
        }
        m_buffer += '"';
        for (char c : cell)
        {
            if (c == '"')
                m_buffer += '"';
            m_buffer += c;
        }
        m_buffer += '"';
    }
    m_buffer += "\r\n";
    if (m_buffer.size() >= (1u << 20))
    {
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_pFile);
        m_buffer.clear();
    }
}

void CCsvTable::Close()
{
    if (!m_pFile)
        return;
    const bool bWritten = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_pFile) == m_buffer.size();
    m_buffer.clear();
    const bool bClosed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!bWritten || !bClosed)
        throw CTableFileError{CString("不能完整写入文件 ") + m_strFile + ": " +
                              CString::FromUtf8(std::strerror(errno))};
}
