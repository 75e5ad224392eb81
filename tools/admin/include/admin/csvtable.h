// Comma-separated files as spreadsheet programs write and read them: UTF-8 with a byte order mark,
// fields in double quotes where they hold a comma, a quote or a line break.
#pragma once

#include "admin/tablerow.h"

#include <cstdio>
#include <vector>

class CCsvTable
{
public:
    // Reads every row; more than nMaxRows rows (the heading included) or a file that is not
    // UTF-8 or ends inside a quoted field throws CTableFileError. Lines without any text are skipped.
    static std::vector<CTableRow> Read(const CString& strFile, long nMaxRows);

    // Writing: the file is made anew; throws CTableFileError when it cannot be.
    explicit CCsvTable(const CString& strFile);
    ~CCsvTable();
    CCsvTable(const CCsvTable&) = delete;
    CCsvTable& operator=(const CCsvTable&) = delete;
    void AddRow(const std::vector<CString>& cells);
    void Close(); // throws CTableFileError when the file could not be written completely

private:
    FILE* m_pFile = nullptr;
    CString m_strFile;
    std::string m_buffer;
};
