#include "platform/bulkreader.h"

#include "adoimpl.h"
#include "bulktextcolumn.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// One open statement on the engine's own API.
struct CBulkReader::CSource
{
    virtual ~CSource() = default;
    virtual bool Next() = 0;
    virtual int Columns() const = 0;
    virtual std::string_view Value(int nColumn) const = 0;
};

namespace
{
std::vector<std::string> Utf8Values(const CSqlStatement& statement)
{
    std::vector<std::string> values;
    values.reserve(statement.values.size());
    for (const CString& value : statement.values)
        values.push_back(value.ToUtf8());
    return values;
}

class CSqliteSource : public CBulkReader::CSource
{
public:
    CSqliteSource(sqlite3* pDb, const CSqlStatement& statement) : m_pDb(pDb), m_strSource(statement.strText)
    {
        const std::string text = statement.strText.ToUtf8();
        if (sqlite3_prepare_v2(m_pDb, text.c_str(), static_cast<int>(text.size()), &m_pStmt, nullptr) !=
            SQLITE_OK)
            Fail();
        const std::vector<std::string> values = Utf8Values(statement);
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (sqlite3_bind_text(m_pStmt, static_cast<int>(i + 1), values[i].data(),
                                  static_cast<int>(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
                Fail();
        }
        m_nColumns = sqlite3_column_count(m_pStmt);
    }
    ~CSqliteSource() override { sqlite3_finalize(m_pStmt); }

    bool Next() override
    {
        const int rc = sqlite3_step(m_pStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail();
        return false;
    }
    int Columns() const override { return m_nColumns; }
    std::string_view Value(int nColumn) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, nColumn));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_pStmt, nColumn)))
                 : std::string_view();
    }

private:
    [[noreturn]] void Fail() const
    {
        throw _com_error(CString::FromUtf8(sqlite3_errmsg(m_pDb)), m_strSource);
    }

    sqlite3* m_pDb;
    sqlite3_stmt* m_pStmt = nullptr;
    CString m_strSource;
    int m_nColumns = 0;
};

// libpq numbers its parameters; the statements hold '?' outside quoted text.
std::string NumberedParameters(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    char quote = 0;
    int n = 0;
    for (char c : text)
    {
        if (quote)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '\'' || c == '"')
            quote = c;
        else if (c == '?')
        {
            out += '$' + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

// Rows one at a time as the server sends them (libpq's single-row mode): the reader works on the
// first rows while the server still sends the last, and the whole result is never held at once.
class CPostgresSource : public CBulkReader::CSource
{
public:
    CPostgresSource(PGconn* pConn, const CSqlStatement& statement)
        : m_pConn(pConn), m_strSource(statement.strText)
    {
        const std::string text = NumberedParameters(statement.strText.ToUtf8());
        const std::vector<std::string> values = Utf8Values(statement);
        std::vector<const char*> params;
        for (const std::string& value : values)
            params.push_back(value.c_str());
        if (!PQsendQueryParams(pConn, text.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                               nullptr, nullptr, 0))
            throw _com_error(CString::FromUtf8(PQerrorMessage(pConn)).TrimRight(), m_strSource);
        m_bPending = true;
        if (!PQsetSingleRowMode(pConn))
        {
            Drain();
            throw _com_error("The PostgreSQL connection refused to send rows one at a time", m_strSource);
        }
        // The first result tells the columns, or the statement's error.
        m_pResult = PQgetResult(pConn);
        Check();
        m_nColumns = PQnfields(m_pResult);
        m_bRowWaiting = PQresultStatus(m_pResult) == PGRES_SINGLE_TUPLE;
        if (!m_bRowWaiting)
            Drain();
    }
    ~CPostgresSource() override
    {
        if (m_bPending)
        {
            // Left before the last row: the server is asked to stop, and what it sent is read, so
            // that the connection is free for the next statement.
            if (PGcancel* pCancel = PQgetCancel(m_pConn))
            {
                char szError[256];
                PQcancel(pCancel, szError, sizeof(szError));
                PQfreeCancel(pCancel);
            }
            Drain();
        }
        PQclear(m_pResult);
    }

    bool Next() override
    {
        if (m_bRowWaiting)
        {
            m_bRowWaiting = false; // the first row came with the columns
            return true;
        }
        if (!m_bPending)
            return false;
        PQclear(m_pResult);
        m_pResult = PQgetResult(m_pConn);
        Check();
        if (m_pResult && PQresultStatus(m_pResult) == PGRES_SINGLE_TUPLE)
            return true;
        Drain();
        return false;
    }
    int Columns() const override { return m_nColumns; }
    std::string_view Value(int nColumn) const override
    {
        return std::string_view(PQgetvalue(m_pResult, 0, nColumn),
                                static_cast<size_t>(PQgetlength(m_pResult, 0, nColumn)));
    }

private:
    // Throws the statement's error, after reading the rest of the answer.
    void Check()
    {
        const ExecStatusType status = m_pResult ? PQresultStatus(m_pResult) : PGRES_FATAL_ERROR;
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)
            return;
        const CString strError =
            CString::FromUtf8(m_pResult ? PQresultErrorMessage(m_pResult) : PQerrorMessage(m_pConn));
        PQclear(m_pResult);
        m_pResult = nullptr;
        Drain();
        throw _com_error(CString(strError).TrimRight(), m_strSource);
    }
    // Reads the answer to its end; the current row stays readable.
    void Drain()
    {
        while (PGresult* pRest = PQgetResult(m_pConn))
            PQclear(pRest);
        m_bPending = false;
    }

    PGconn* m_pConn;
    CString m_strSource;
    PGresult* m_pResult = nullptr;
    bool m_bPending = false;    // results still to come from the server
    bool m_bRowWaiting = false; // m_pResult holds a row Next has not yet handed out
    int m_nColumns = 0;
};

template <class T> T* DriverHandle(const QSqlDatabase& db, const char* pszType)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), pszType) != 0)
        return nullptr;
    return *static_cast<T* const*>(handle.constData());
}
} // namespace

CBulkReader::CBulkReader(const _ConnectionPtr& pConnection) : m_pConnection(pConnection) {}

CBulkReader::~CBulkReader() = default;

void CBulkReader::Open(const CSqlStatement& statement)
{
    Close();
    m_strStatement = statement.strText;
    if (!m_pConnection)
        throw _com_error("No connection for the read", statement.strText);
    ADOConnection::Impl* pImpl = m_pConnection.GetInterfacePtr()->GetImpl();
    // The very connection the installation opened, with its settings (busy timeout, encoding).
    QSqlDatabase& db = pImpl->OpenDatabase(statement.strText);
    AdoCountStatement();
    if (pImpl->driver == CAdoDriver::Sqlite)
    {
        sqlite3* pDb = DriverHandle<sqlite3>(db, "sqlite3*");
        if (!pDb)
            throw _com_error("The SQLite handle of the connection is not available", statement.strText);
        m_pSource = std::make_unique<CSqliteSource>(pDb, statement);
    }
    else
    {
        // PGconn is libpq's typedef of struct pg_conn, under which Qt names it.
        PGconn* pConn = DriverHandle<PGconn>(db, "pg_conn*");
        if (!pConn)
            pConn = DriverHandle<PGconn>(db, "PGconn*");
        if (!pConn)
            throw _com_error("The PostgreSQL handle of the connection is not available", statement.strText);
        m_pSource = std::make_unique<CPostgresSource>(pConn, statement);
    }
    m_columns = std::make_unique<CBulkTextColumn[]>(static_cast<size_t>(m_pSource->Columns()));
}

bool CBulkReader::Next()
{
    if (!m_pSource)
        throw _com_error("The read is not open", m_strStatement);
    return m_pSource->Next();
}

int CBulkReader::GetFieldCount() const
{
    return m_pSource ? m_pSource->Columns() : 0;
}

const CString& CBulkReader::GetText(int nColumn)
{
    if (nColumn < 0 || nColumn >= GetFieldCount())
        throw _com_error(CString::Formatted("No column %d in the read", nColumn), m_strStatement);
    return m_columns[static_cast<size_t>(nColumn)].Convert(m_pSource->Value(nColumn));
}

std::string_view CBulkReader::GetUtf8(int nColumn) const
{
    if (nColumn < 0 || nColumn >= GetFieldCount())
        throw _com_error(CString::Formatted("No column %d in the read", nColumn), m_strStatement);
    return m_pSource->Value(nColumn);
}

void CBulkReader::Close()
{
    m_pSource.reset();
    m_columns.reset();
}
