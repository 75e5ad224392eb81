// SQLite statements run on the handle of the Qt connection itself: texts go in and out as their
// UTF-8 bytes, so a stored value that is not valid UTF-8 comes back as the same bytes (Qt's
// driver would hand it over as UTF-16, already replaced). The busy wait is ours as well, so that
// the user sees that the database is locked while it lasts.
#pragma once

#include "platform/ado.h"

#include <sqlite3.h>

#include <vector>

class QSqlDatabase;

namespace adosqlite
{
// The raw handle of an open Qt SQLite connection (null if it has none), with the busy wait set.
sqlite3* AttachHandle(QSqlDatabase& db);

// A prepared statement with its values bound; finalized on destruction.
class CStatement
{
public:
    CStatement(sqlite3* pDb, const CString& strText); // throws _com_error
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    void Bind(const std::vector<CString>& values); // resets first
    bool Step();                                   // true with a row, false when done; throws
    int ColumnCount() const;
    CString ColumnName(int index) const;
    _variant_t Value(int index) const;
    CString Text(int index) const; // empty for NULL
    long Changes() const;

private:
    [[noreturn]] void Fail() const;

    sqlite3* m_pDb;
    sqlite3_stmt* m_pStmt = nullptr;
    CString m_strText;
};
} // namespace adosqlite
