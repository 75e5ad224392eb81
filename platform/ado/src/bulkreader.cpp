#include "platform/bulkreader.h"

#include "adoimpl.h"
#include "bulktextcolumn.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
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

// Each '?' outside quoted text, in turn, replaced by what the callback gives for its number.
template <class Replace> std::string ReplacedParameters(const std::string& text, Replace replace)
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
            out += replace(n++);
            continue;
        }
        out += c;
    }
    return out;
}

// libpq numbers its parameters; the statements hold '?' outside quoted text.
std::string NumberedParameters(const std::string& text)
{
    return ReplacedParameters(text, [](int n) { return '$' + std::to_string(n + 1); });
}

// Asks the server to stop sending the rows of the running statement.
void AskToStop(PGconn* pConn)
{
    if (PGcancel* pCancel = PQgetCancel(pConn))
    {
        char szError[256];
        PQcancel(pCancel, szError, sizeof(szError));
        PQfreeCancel(pCancel);
    }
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
            AskToStop(m_pConn);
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

// A statement whose columns are all texts, run as COPY ... TO STDOUT in binary form: a text's
// value there is its bytes, and a row is one message, without the result libpq builds for each row
// in single-row mode (most of the reader's own time on a large view). COPY takes no parameters, so
// the values go in as literals quoted by libpq for this connection.
class CPostgresCopySource : public CBulkReader::CSource
{
public:
    CPostgresCopySource(PGconn* pConn, const CSqlStatement& statement)
        : m_pConn(pConn), m_strSource(statement.strText)
    {
        const std::vector<std::string> values = Utf8Values(statement);
        const std::string text = ReplacedParameters(
            statement.strText.ToUtf8(),
            [&](int n)
            {
                if (n >= static_cast<int>(values.size()))
                    throw _com_error("The statement has more parameters than values", m_strSource);
                const std::string& value = values[static_cast<size_t>(n)];
                char* pszLiteral = PQescapeLiteral(m_pConn, value.data(), value.size());
                if (!pszLiteral)
                    throw _com_error(CString::FromUtf8(PQerrorMessage(m_pConn)).TrimRight(), m_strSource);
                std::string literal(pszLiteral);
                PQfreemem(pszLiteral);
                return literal;
            });
        const std::string copy = "COPY (" + text + ") TO STDOUT (FORMAT binary)";
        if (!PQsendQuery(pConn, copy.c_str()))
            throw _com_error(CString::FromUtf8(PQerrorMessage(pConn)).TrimRight(), m_strSource);
        m_bPending = true;
        PGresult* pResult = PQgetResult(pConn);
        if (PQresultStatus(pResult) != PGRES_COPY_OUT)
            Fail(pResult);
        m_nColumns = PQnfields(pResult);
        PQclear(pResult);
        m_values.resize(static_cast<size_t>(m_nColumns));
    }
    ~CPostgresCopySource() override
    {
        if (m_bPending)
        {
            // Left before the last row: as the single-row read, the server is asked to stop and
            // the rest of its answer is read.
            AskToStop(m_pConn);
            Drain();
        }
        PQfreemem(m_pMessage);
    }

    bool Next() override
    {
        if (!m_bPending)
            return false;
        for (;;)
        {
            const size_t nUsed = Parse(m_pNext, m_pEnd);
            if (nUsed > 0)
            {
                m_pNext += nUsed;
                if (m_bTrailer)
                {
                    Finish();
                    return false;
                }
                if (m_bHeader)
                    return true;
                m_bHeader = true; // the header came; a row follows
                continue;
            }
            // PostgreSQL sends a row in one message (the header with the first); a row split over
            // two is reported, not pieced together.
            if (m_pNext != m_pEnd)
                throw _com_error("PostgreSQL sent a row split over two messages", m_strSource);
            if (!Fetch())
                Fail(nullptr);
        }
    }
    int Columns() const override { return m_nColumns; }
    std::string_view Value(int nColumn) const override { return m_values[static_cast<size_t>(nColumn)]; }

private:
    static uint16_t Read16(const char* p)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    static uint32_t Read32(const char* p)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    }
    // The header, a row or the trailer at p: the bytes it takes, or 0 if it goes on past end.
    size_t Parse(const char* p, const char* pEnd)
    {
        const char* const pStart = p;
        auto have = [&](size_t n) { return static_cast<size_t>(pEnd - p) >= n; };
        if (!m_bHeader)
        {
            static const char kSignature[] = "PGCOPY\n\377\r\n";
            if (!have(19))
                return 0;
            if (std::memcmp(p, kSignature, 11) != 0)
                throw _com_error("PostgreSQL sent rows in a form the reader does not know", m_strSource);
            const uint32_t nExtension = Read32(p + 15);
            if (!have(19 + size_t(nExtension)))
                return 0;
            return 19 + size_t(nExtension);
        }
        if (!have(2))
            return 0;
        const auto nFields = static_cast<int16_t>(Read16(p));
        p += 2;
        if (nFields == -1)
        {
            m_bTrailer = true;
            return 2;
        }
        if (nFields != m_nColumns)
            throw _com_error("PostgreSQL sent a row with another number of columns", m_strSource);
        for (int i = 0; i < nFields; ++i)
        {
            if (!have(4))
                return 0;
            const auto nLength = static_cast<int32_t>(Read32(p));
            p += 4;
            if (nLength < 0)
            {
                m_values[static_cast<size_t>(i)] = std::string_view(); // null reads as empty
                continue;
            }
            if (!have(size_t(nLength)))
                return 0;
            m_values[static_cast<size_t>(i)] = std::string_view(p, size_t(nLength));
            p += nLength;
        }
        return static_cast<size_t>(p - pStart);
    }
    // The next message; false at the end of the data.
    bool Fetch()
    {
        PQfreemem(m_pMessage);
        m_pMessage = nullptr;
        const int n = PQgetCopyData(m_pConn, &m_pMessage, 0);
        if (n < 0)
            return false;
        m_pNext = m_pMessage;
        m_pEnd = m_pMessage + n;
        return true;
    }
    // After the trailer: the end of the data, then the statement's own result.
    void Finish()
    {
        SkipCopyData();
        PGresult* pResult = PQgetResult(m_pConn);
        if (PQresultStatus(pResult) != PGRES_COMMAND_OK)
            Fail(pResult);
        PQclear(pResult);
        Drain();
    }
    // Throws the statement's error (pResult's, or the connection's), after reading the rest.
    [[noreturn]] void Fail(PGresult* pResult)
    {
        if (!pResult)
            pResult = PQgetResult(m_pConn);
        const char* pszError = pResult ? PQresultErrorMessage(pResult) : "";
        CString strError = CString::FromUtf8(*pszError ? pszError : PQerrorMessage(m_pConn));
        if (strError.TrimRight().IsEmpty())
            strError = "PostgreSQL ended the rows without saying why";
        PQclear(pResult);
        Drain();
        throw _com_error(strError, m_strSource);
    }
    // Reads the data still to come, up to its end.
    void SkipCopyData()
    {
        char* pRest = nullptr;
        while (PQgetCopyData(m_pConn, &pRest, 0) > 0)
            PQfreemem(pRest);
    }
    void Drain()
    {
        SkipCopyData();
        while (PGresult* pResult = PQgetResult(m_pConn))
            PQclear(pResult);
        m_bPending = false;
    }

    PGconn* m_pConn;
    CString m_strSource;
    bool m_bPending = false;
    bool m_bHeader = false;  // the header has been read
    bool m_bTrailer = false; // so has the trailer
    int m_nColumns = 0;
    char* m_pMessage = nullptr; // libpq's last message: the current row's values point into it
    const char* m_pNext = nullptr;
    const char* m_pEnd = nullptr;
    std::vector<std::string_view> m_values;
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
    Open(statement, false);
}

void CBulkReader::OpenTexts(const CSqlStatement& statement)
{
    Open(statement, true);
}

void CBulkReader::Open(const CSqlStatement& statement, bool bTextsOnly)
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
        if (bTextsOnly)
            m_pSource = std::make_unique<CPostgresCopySource>(pConn, statement);
        else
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
