// Reads the many rows of one statement forward only, straight on the database's own C API (the
// SQLite or libpq handle under the connection), for the reads where a variant per value and a field
// looked up by name per row would cost more than the rows themselves. Columns by position. Texts
// come converted to the system's encoding; a value that repeats in a column (the path of a run of
// rows, a create way) is converted once and shared by the rows.
//
// Every other statement goes through ADORecordset.
#pragma once

#include "platform/ado.h"

#include <memory>
#include <string_view>

class CBulkTextColumn;

class CBulkReader
{
public:
    explicit CBulkReader(const _ConnectionPtr& pConnection);
    ~CBulkReader();
    CBulkReader(const CBulkReader&) = delete;
    CBulkReader& operator=(const CBulkReader&) = delete;

    // Runs the statement; throws _com_error with the statement's text as its source.
    void Open(const CSqlStatement& statement);
    // As Open, for a statement whose every column is a text (text, varchar, citext): PostgreSQL
    // then sends the rows in its cheapest form, COPY's binary one. A column of another type would
    // come in its binary form there, not as text, so this is for texts only.
    void OpenTexts(const CSqlStatement& statement);
    // Moves to the next row, the first one after Open; false past the last. Throws _com_error.
    bool Next();
    int GetFieldCount() const;
    // The current row's value in the system's encoding; null reads as empty. The reference holds
    // until the next call for the same column or the next row; copying it shares the text.
    const CString& GetText(int nColumn);
    // The value as the database gave it (UTF-8), until the next row.
    std::string_view GetUtf8(int nColumn) const;
    void Close();

    struct CSource;

private:
    void Open(const CSqlStatement& statement, bool bTextsOnly);

    _ConnectionPtr m_pConnection;
    CString m_strStatement;
    std::unique_ptr<CSource> m_pSource;
    std::unique_ptr<CBulkTextColumn[]> m_columns;
};
