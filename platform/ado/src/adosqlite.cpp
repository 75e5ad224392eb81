/*
 * Runs prepared statements directly on the SQLite handle that Qt opened. AttachHandle installs the
 * busy handler, which sleeps in short steps while the database is locked and reports the wait
 * once. The constructor and Step call EndWait after SQLite returns, so that the notice ends
 * whether the call succeeded or failed. A statement is bound, stepped to a row and then read by
 * column.
 */
#include "adosqlite.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <chrono>
#include <thread>

namespace adosqlite
{
namespace
{
constexpr int kBusyTimeoutMs = 3000;
constexpr int kBusyStepMs = 25;

bool g_bWaiting = false;

// Called by SQLite while another connection holds the lock; a nonzero answer waits again.
int WaitWhileBusy(void*, int nCalls)
{
    if (nCalls == 0)
    {
        g_bWaiting = true;
        AdoNotifyBusyWait(true);
    }
    // Calls 0 to 119 sleep 25 ms each; at call 120, 120 * 25 = 3000 gives up and SQLite reports
    // the database as busy.
    if (nCalls * kBusyStepMs >= kBusyTimeoutMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
    return 1;
}

void EndWait()
{
    if (!g_bWaiting)
        return;
    g_bWaiting = false;
    AdoNotifyBusyWait(false);
}
} // namespace

sqlite3* AttachHandle(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // The type name is compared before the cast below, which would misread another driver's
    // handle.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3* pDb = *static_cast<sqlite3* const*>(handle.constData());
    if (pDb)
        sqlite3_busy_handler(pDb, WaitWhileBusy, nullptr);
    return pDb;
}

CStatement::CStatement(sqlite3* pDb, const CString& strText) : m_pDb(pDb), m_strText(strText)
{
    const std::string utf8 = strText.ToUtf8();
    const int rc = sqlite3_prepare_v2(pDb, utf8.c_str(), static_cast<int>(utf8.size()), &m_pStmt, nullptr);
    EndWait();
    if (rc != SQLITE_OK)
        Fail();
}

CStatement::~CStatement()
{
    sqlite3_finalize(m_pStmt);
}

void CStatement::Fail() const
{
    throw _com_error(CString::FromUtf8(sqlite3_errmsg(m_pDb)), m_strText);
}

void CStatement::Bind(const std::vector<CString>& values)
{
    // SQLite refuses to bind while a statement is mid-run. The reset keeps old bindings, so a
    // shorter list leaves the later parameters as they were.
    sqlite3_reset(m_pStmt);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // ToUtf8 gives back the very bytes a value was read with, valid UTF-8 or not.
        const std::string utf8 = values[i].ToUtf8();
        // Parameters count from 1, and SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 dies
        // with each pass.
        if (sqlite3_bind_text(m_pStmt, static_cast<int>(i) + 1, utf8.data(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            Fail();
    }
}

bool CStatement::Step()
{
    const int rc = sqlite3_step(m_pStmt);
    EndWait();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail();
}

int CStatement::ColumnCount() const
{
    return sqlite3_column_count(m_pStmt);
}

CString CStatement::ColumnName(int index) const
{
    return CString::FromUtf8(sqlite3_column_name(m_pStmt, index));
}

_variant_t CStatement::Value(int index) const
{
    switch (sqlite3_column_type(m_pStmt, index))
    {
    case SQLITE_NULL:
        return _variant_t::Null();
    case SQLITE_INTEGER:
        return _variant_t(static_cast<long long>(sqlite3_column_int64(m_pStmt, index)));
    case SQLITE_FLOAT:
        return _variant_t(sqlite3_column_double(m_pStmt, index));
    default:
        return _variant_t(Text(index));
    }
}

CString CStatement::Text(int index) const
{
    const int type = sqlite3_column_type(m_pStmt, index);
    // Value handles these two types itself and calls Text only for others, so the two do not
    // recurse endlessly.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return Value(index).ToText();
    // The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of
    // that form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, index));
    if (!p)
        return CString();
    return CString::FromUtf8(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_pStmt, index))));
}

// SQLite keeps this count per connection, so read it before another statement changes rows there.
long CStatement::Changes() const
{
    return static_cast<long>(sqlite3_changes(m_pDb));
}
} // namespace adosqlite
