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

class CPostgresSource : public CBulkReader::CSource
{
public:
    CPostgresSource(PGconn* pConn, const CSqlStatement& statement)
    {
        const std::string text = NumberedParameters(statement.strText.ToUtf8());
        const std::vector<std::string> values = Utf8Values(statement);
        std::vector<const char*> params;
        for (const std::string& value : values)
            params.push_back(value.c_str());
        m_pResult = PQexecParams(pConn, text.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                                 nullptr, nullptr, 0);
        if (PQresultStatus(m_pResult) != PGRES_TUPLES_OK)
        {
            const CString strError =
                CString::FromUtf8(m_pResult ? PQresultErrorMessage(m_pResult) : PQerrorMessage(pConn));
            PQclear(m_pResult);
            m_pResult = nullptr;
            throw _com_error(CString(strError).TrimRight(), statement.strText);
        }
        m_nRows = PQntuples(m_pResult);
        m_nColumns = PQnfields(m_pResult);
    }
    ~CPostgresSource() override { PQclear(m_pResult); }

    bool Next() override { return ++m_nRow < m_nRows; }
    int Columns() const override { return m_nColumns; }
    std::string_view Value(int nColumn) const override
    {
        return std::string_view(PQgetvalue(m_pResult, m_nRow, nColumn),
                                static_cast<size_t>(PQgetlength(m_pResult, m_nRow, nColumn)));
    }

private:
    PGresult* m_pResult = nullptr;
    int m_nRows = 0;
    int m_nRow = -1;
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
