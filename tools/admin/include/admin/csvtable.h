// Comma-separated files as spreadsheet programs write and read them: UTF-8 with a byte order mark,
// fields in double quotes where they hold a comma, a quote or a line break.
//
// A cell that begins with = + - @, a tab or a carriage return is a formula, or the start of one, to
// a spreadsheet program that opens the file: it is written with an apostrophe before it, which
// makes it text there, and so is a cell that begins with an apostrophe. Reading takes exactly one
// leading apostrophe off, so every text comes back as it was written.
#pragma once

#include "admin/tablerow.h"

#include <cstdio>
#include <vector>

class CCsvTable
{
public:
    // Reads every row; more than nMaxRows rows (the heading included) or a file that is not
    // UTF-8 or ends inside a quoted field throws CTableFileError. Lines without any text are skipped.
    // A cell that begins with '=' without the apostrophe is named in the row's formulaCells.
    static std::vector<CTableRow> Read(const CString& strFile, long nMaxRows);

    // Writing: the file is made anew; throws CTableFileError when it cannot be.
    explicit CCsvTable(const CString& strFile);
    ~CCsvTable();
    CCsvTable(const CCsvTable&) = delete;
    CCsvTable& operator=(const CCsvTable&) = delete;
    void AddRow(const std::vector<CString>& cells);
    void Close(); // throws CTableFileError when the file could not be written completely
    long GuardedCells() const { return m_nGuarded; } // written with the apostrophe before them

private:
    FILE* m_pFile = nullptr;
    CString m_strFile;
    std::string m_buffer;
    long m_nGuarded = 0;
};
