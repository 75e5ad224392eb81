#include "platform/ado.h"

#include "adoimpl.h"
#include "adotext.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

using adotext::FromQString;
using adotext::ToQString;

static QString NewConnectionName()
{
    static std::atomic<int> s_nNext{0};
    return QStringLiteral("qvado-%1").arg(++s_nNext);
}

_com_error AdoError(const QSqlError& error, const CString& strSource)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("database error");
    return _com_error(FromQString(text), strSource);
}

static long g_nStatementsRun = 0;

long AdoStatementsRun()
{
    return g_nStatementsRun;
}

void AdoCountStatement()
{
    ++g_nStatementsRun;
}

bool AdoExec(QSqlQuery& query, const CSqlStatement& statement)
{
    ++g_nStatementsRun;
    // Without values there is nothing to bind, and the PostgreSQL driver cannot prepare DDL.
    if (statement.values.empty())
        return query.exec(ToQString(statement.strText));
    if (!query.prepare(ToQString(statement.strText)))
        throw AdoError(query.lastError(), statement.strText);
    for (const CString& value : statement.values)
        query.addBindValue(ToQString(value));
    return query.exec();
}

ADOConnection::ADOConnection() : m_pImpl(new Impl) {}

ADOConnection::~ADOConnection()
{
    Close();
    delete m_pImpl;
}

CAdoPtr<ADOConnection> ADOConnection::Create()
{
    return CAdoPtr<ADOConnection>(new ADOConnection);
}

void ADOConnection::AddRef()
{
    ++m_nRef;
}

void ADOConnection::Release()
{
    if (--m_nRef == 0)
        delete this;
}

static void OpenSqlite(QSqlDatabase& db, const CAdoConnectInfo& info)
{
    const QString file = ToQString(info.strSqliteFile);
    if (file.isEmpty())
        throw _com_error("No SQLite database file is set");
    if (!info.bCreateSqliteFile && !QFileInfo(file).isFile())
        throw _com_error(CString("SQLite database file not found: ") + info.strSqliteFile);
    db.setDatabaseName(file);
    // Two clients on one file wait for each other instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

static void OpenPostgres(QSqlDatabase& db, const CAdoConnectInfo& info)
{
    db.setHostName(ToQString(info.strHost));
    if (info.nPort > 0)
        db.setPort(info.nPort);
    db.setDatabaseName(ToQString(info.strDatabase));
    db.setUserName(ToQString(info.strUser));
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
}

void ADOConnection::Open(const CAdoConnectInfo& info)
{
    Close();
    const bool bSqlite = info.driver == CAdoDriver::Sqlite;
    m_pImpl->strName = NewConnectionName();
    m_pImpl->db = QSqlDatabase::addDatabase(bSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                            m_pImpl->strName);
    m_pImpl->driver = info.driver;
    if (!m_pImpl->db.isValid())
    {
        Close();
        throw _com_error(bSqlite ? "Qt SQLite driver is not available"
                                 : "Qt PostgreSQL driver is not available");
    }
    try
    {
        bSqlite ? OpenSqlite(m_pImpl->db, info) : OpenPostgres(m_pImpl->db, info);
    }
    catch (...)
    {
        Close();
        throw;
    }
    if (!m_pImpl->db.open())
    {
        _com_error error = AdoError(m_pImpl->db.lastError(), CString());
        Close();
        throw error;
    }
}

void ADOConnection::Close()
{
    if (m_pImpl->strName.isEmpty())
        return;
    m_pImpl->bInTransaction = false;
    m_pImpl->db.close();
    m_pImpl->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_pImpl->strName);
    m_pImpl->strName.clear();
}

long ADOConnection::GetState() const
{
    return (!m_pImpl->strName.isEmpty() && m_pImpl->db.isOpen()) ? adStateOpen : adStateClosed;
}

CAdoDriver ADOConnection::GetDriver() const
{
    return m_pImpl->driver;
}

QSqlDatabase& ADOConnection::Impl::OpenDatabase(const CString& strSource)
{
    if (strName.isEmpty())
        throw _com_error("The connection is not open", strSource);
    if (db.isOpen())
        return db;
    if (bInTransaction)
        throw _com_error("The connection was lost during a transaction; its changes were not saved",
                         strSource);
    constexpr std::chrono::seconds kSlowAttempt{1};
    constexpr std::chrono::seconds kReopenPause{5};
    const auto start = std::chrono::steady_clock::now();
    if (start - slowReopenFailed < kReopenPause)
        throw _com_error("The connection is not open: " + strReopenError, strSource);
    if (!db.open())
    {
        strReopenError = FromQString(db.lastError().text().trimmed());
        if (std::chrono::steady_clock::now() - start >= kSlowAttempt)
            slowReopenFailed = std::chrono::steady_clock::now();
        throw _com_error("The connection is not open: " + strReopenError, strSource);
    }
    return db;
}

long ADOConnection::Execute(const CSqlStatement& statement)
{
    QSqlQuery query(m_pImpl->OpenDatabase(statement.strText));
    if (!AdoExec(query, statement))
        throw AdoError(query.lastError(), statement.strText);
    return static_cast<long>(query.numRowsAffected());
}

long ADOConnection::ExecuteMany(const CString& strText,
                                const std::function<bool(std::vector<CString>& values)>& fill)
{
    QSqlQuery query(m_pImpl->OpenDatabase(strText));
    if (!query.prepare(ToQString(strText)))
        throw AdoError(query.lastError(), strText);
    std::vector<CString> values;
    long nRuns = 0;
    while (fill(values))
    {
        for (size_t i = 0; i < values.size(); ++i)
            query.bindValue(static_cast<int>(i), ToQString(values[i]));
        ++g_nStatementsRun;
        if (!query.exec())
            throw AdoError(query.lastError(), strText);
        ++nRuns;
    }
    return nRuns;
}

void ADOConnection::BeginTrans()
{
    if (!m_pImpl->OpenDatabase("BEGIN").transaction())
        throw AdoError(m_pImpl->db.lastError(), "BEGIN");
    m_pImpl->bInTransaction = true;
}

// Whatever the outcome, the transaction is over afterwards.
void ADOConnection::CommitTrans()
{
    const bool bLost = m_pImpl->bInTransaction && !m_pImpl->strName.isEmpty() && !m_pImpl->db.isOpen();
    m_pImpl->bInTransaction = false;
    if (bLost)
        throw _com_error("The connection was lost during a transaction; its changes were not saved",
                         "COMMIT");
    if (!m_pImpl->OpenDatabase("COMMIT").commit())
        throw AdoError(m_pImpl->db.lastError(), "COMMIT");
}

void ADOConnection::RollbackTrans()
{
    if (m_pImpl->bInTransaction && !m_pImpl->strName.isEmpty() && !m_pImpl->db.isOpen())
    {
        // The server already dropped the transaction with the connection.
        m_pImpl->bInTransaction = false;
        return;
    }
    QSqlDatabase& db = m_pImpl->OpenDatabase("ROLLBACK");
    m_pImpl->bInTransaction = false;
    if (!db.rollback())
        throw AdoError(m_pImpl->db.lastError(), "ROLLBACK");
}
