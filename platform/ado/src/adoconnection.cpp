#include "platform/ado.h"

#include "adoimpl.h"
#include "adotext.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using adotext::FromQString;
using adotext::ToQString;

// A statement that failed inside a transaction cannot be freed until the transaction ends: the
// PostgreSQL driver warns on stderr, next to the one line the program tells its user. The server
// frees it with the session.
static QtMessageHandler g_pfnOuterMessages = nullptr;

static void DropUnfreedStatementWarning(QtMsgType type, const QMessageLogContext& context,
                                        const QString& strText)
{
    if (strText.startsWith(QLatin1String("Unable to free statement")))
        return;
    if (g_pfnOuterMessages)
        g_pfnOuterMessages(type, context, strText);
}

// Qt keeps connections in a registry by name, and adding a name already there replaces the older
// connection. The counter gives each one its own: qvado-1, qvado-2 and so on.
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
    _com_error e(FromQString(text), strSource);
    // Qt's PostgreSQL driver gives the SQLSTATE as the native code; SQLite's are numbers below 10000.
    const QString code = error.nativeErrorCode();
    // A unique violation on PostgreSQL, "23505", passes this test; SQLite's "2067" has four
    // characters and leaves SqlState empty.
    if (code.size() == 5)
        e.SetSqlState(FromQString(code));
    return e;
}

static long g_nStatementsRun = 0;
static AdoBusyObserver g_pBusyObserver = nullptr;

long AdoStatementsRun()
{
    return g_nStatementsRun;
}

void AdoCountStatement()
{
    ++g_nStatementsRun;
}

void AdoSetBusyObserver(AdoBusyObserver observer)
{
    g_pBusyObserver = observer;
}

void AdoNotifyBusyWait(bool bWaiting)
{
    if (g_pBusyObserver)
        g_pBusyObserver(bWaiting);
}

// Fails in two ways: a statement that cannot be prepared throws here, while one that fails as it
// runs returns false, and the caller must build the error from query.lastError(). The statement is
// counted before it runs, so failed ones count too.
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
    // The object starts with a count of 1, and this constructor of CAdoPtr takes that reference
    // over without adding another.
    return CAdoPtr<ADOConnection>(new ADOConnection);
}

void ADOConnection::AddRef()
{
    ++m_nRef;
}

void ADOConnection::Release()
{
    // The last reference deletes the object, and its destructor closes the connection; no explicit
    // Close is needed.
    if (--m_nRef == 0)
        delete this;
}

static void OpenSqlite(QSqlDatabase& db, const CAdoConnectInfo& info)
{
    const QString file = ToQString(info.strSqliteFile);
    if (file.isEmpty())
        throw _com_error("没有设定 SQLite 数据库文件; 请运行 qvpdm-admin init");
    if (!info.bCreateSqliteFile && !QFileInfo(file).isFile())
        throw _com_error(CString("SQLite 数据库文件不存在: ") + info.strSqliteFile);
    db.setDatabaseName(file);
}

// Applies to the address probe and to libpq's own connect separately, so one Open can use it up
// twice.
constexpr int kPostgresTimeoutSeconds = 5;

static CString ServerName(const CAdoConnectInfo& info)
{
    return CString::Formatted("%s 端口 %d",
                              info.strHost.IsEmpty() ? "(本机套接字)" : info.strHost.GetString(),
                              info.nPort > 0 ? info.nPort : 5432);
}

// libpq tries every address of a host name in turn, each with the whole timeout, so a server that
// never answers keeps the user waiting once per address. We find the address that answers
// within one timeout (a refusal is quick, the next address is tried) and hand libpq only that one.
static QString AnsweringAddress(const CAdoConnectInfo& info)
{
    const std::string host = info.strHost.ToUtf8();
    if (host.empty() || host[0] == '/')
        return QString();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    const std::string port = std::to_string(info.nPort > 0 ? info.nPort : 5432);
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &pList);
    if (rc != 0 || !pList)
        throw _com_error(CString("PostgreSQL 服务器的名称无法解析, 请检查设置的主机名: ") + info.strHost +
                         " (" + gai_strerror(rc) + ")");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPostgresTimeoutSeconds);
    QString answering;
    bool bRefused = false;
    for (addrinfo* p = pList; p && answering.isEmpty(); p = p->ai_next)
    {
        const int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0)
            continue;
        bool bConnected = ::connect(fd, p->ai_addr, p->ai_addrlen) == 0;
        if (!bConnected && errno == EINPROGRESS)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiter{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            if (left.count() > 0 && ::poll(&waiter, 1, static_cast<int>(left.count())) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0)
            {
                bConnected = error == 0;
                bRefused = bRefused || error == ECONNREFUSED;
            }
        }
        else if (!bConnected)
            bRefused = bRefused || errno == ECONNREFUSED;
        ::close(fd);
        char address[NI_MAXHOST] = {};
        if (bConnected && getnameinfo(p->ai_addr, p->ai_addrlen, address, sizeof address, nullptr, 0, NI_NUMERICHOST) == 0)
            answering = QString::fromLatin1(address);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    freeaddrinfo(pList);
    if (answering.isEmpty())
        throw _com_error(
            bRefused ? CString("PostgreSQL 服务器 ") + ServerName(info) +
                           " 拒绝连接; 请确认服务器已启动并监听该端口"
                     : CString::Formatted("PostgreSQL 服务器 %s 在 %d 秒内没有应答; 请检查网络和服务器",
                                          ServerName(info).GetString(), kPostgresTimeoutSeconds));
    return answering;
}

static void OpenPostgres(QSqlDatabase& db, const CAdoConnectInfo& info)
{
    db.setHostName(ToQString(info.strHost));
    if (info.nPort > 0)
        db.setPort(info.nPort);
    db.setDatabaseName(ToQString(info.strDatabase));
    db.setUserName(ToQString(info.strUser));
    QString options = QStringLiteral("connect_timeout=%1").arg(kPostgresTimeoutSeconds);
    // The host name set above stays in place beside hostaddr: libpq connects to the address but
    // still uses the name to look up the password file. AnsweringAddress throws when no address
    // answers, which the caller turns into a closed connection.
    const QString address = AnsweringAddress(info);
    if (!address.isEmpty())
        options += QStringLiteral(";hostaddr=") + address;
    db.setConnectOptions(options);
}

// The server wants a password and none was found: say where libpq looks for one.
static CString PasswordAdvice(const CString& strDriver)
{
    if (strDriver.Find("no password supplied") < 0 && strDriver.Find("password authentication failed") < 0)
        return CString();
    return "; 需要口令: 请把它写入 ~/.pgpass (主机:端口:数据库:用户:口令, 权限 0600) 或设置 PGPASSWORD";
}

static _com_error PostgresOpenError(const QSqlDatabase& db, const CAdoConnectInfo& info, double dSeconds)
{
    // The server's own words; Qt's "QPSQL: Unable to connect" after them says nothing more.
    const QString strServer = db.lastError().databaseText().trimmed();
    const CString strDriver = FromQString(strServer.isEmpty() ? db.lastError().text().trimmed() : strServer);
    if (dSeconds >= kPostgresTimeoutSeconds - 0.5 || strDriver.Find("timeout") >= 0)
        return _com_error(CString::Formatted("PostgreSQL 服务器 %s 在 %d 秒内没有应答; 请检查网络和服务器",
                                             ServerName(info).GetString(), kPostgresTimeoutSeconds));
    return _com_error(CString("不能连接 PostgreSQL 服务器 ") + ServerName(info) + PasswordAdvice(strDriver) +
                      ": " + strDriver);
}

void ADOConnection::Open(const CAdoConnectInfo& info)
{
    Close();
    const bool bSqlite = info.driver == CAdoDriver::Sqlite;
    m_pImpl->strName = NewConnectionName();
    m_pImpl->db = QSqlDatabase::addDatabase(bSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                            m_pImpl->strName);
    m_pImpl->driver = info.driver;
    static const bool bFiltered = []
    {
        g_pfnOuterMessages = qInstallMessageHandler(DropUnfreedStatementWarning);
        return true;
    }();
    (void)bFiltered;
    if (!m_pImpl->db.isValid())
    {
        Close();
        throw _com_error(bSqlite ? "Qt 的 SQLite 驱动不可用; 请安装 libqt6sql6-sqlite"
                                 : "Qt 的 PostgreSQL 驱动不可用; 请安装 libqt6sql6-psql");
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
    const auto started = std::chrono::steady_clock::now();
    if (!m_pImpl->db.open())
    {
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
        _com_error error = bSqlite ? AdoError(m_pImpl->db.lastError(), CString())
                                   : PostgresOpenError(m_pImpl->db, info, waited.count());
        Close();
        throw error;
    }
    if (bSqlite)
    {
        m_pImpl->pSqlite = adosqlite::AttachHandle(m_pImpl->db);
        if (!m_pImpl->pSqlite)
        {
            Close();
            throw _com_error("The Qt SQLite driver gives no database handle");
        }
    }
}

void ADOConnection::Close()
{
    if (m_pImpl->strName.isEmpty())
        return;
    m_pImpl->listeners.clear();
    StopListening(0);
    m_pImpl->pDataVersion.reset();
    m_pImpl->bInTransaction = false;
    m_pImpl->pSqlite = nullptr;
    m_pImpl->db.close();
    m_pImpl->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_pImpl->strName);
    m_pImpl->strName.clear();
}

long ADOConnection::GetState() const
{
    // A dropped session reads as closed here although the next statement may reopen it.
    return (!m_pImpl->strName.isEmpty() && m_pImpl->db.isOpen()) ? adStateOpen : adStateClosed;
}

CAdoDriver ADOConnection::GetDriver() const
{
    return m_pImpl->driver;
}

QSqlDatabase& ADOConnection::Impl::OpenDatabase(const CString& strSource)
{
    // Reopening is only for a connection that Open set up and Close has not ended.
    if (strName.isEmpty())
        throw _com_error("The connection is not open", strSource);
    if (db.isOpen())
        return db;
    // A new session would lack the transaction's earlier writes, and the later ones would then be
    // saved alone. The flag stays set, so statements keep failing until the caller commits or
    // rolls back.
    if (bInTransaction)
        throw _com_error("The connection was lost during a transaction; its changes were not saved",
                         strSource);
    constexpr std::chrono::seconds kSlowAttempt{1};
    constexpr std::chrono::seconds kReopenPause{5};
    const auto start = std::chrono::steady_clock::now();
    // After a failed attempt that took a second or longer, calls in the next five seconds fail at
    // once with the stored reason instead of blocking again. A quick failure, such as a refusal,
    // does not start this pause and is retried on the next call.
    if (start - slowReopenFailed < kReopenPause)
        throw _com_error("The connection is not open: " + strReopenError, strSource);
    if (!db.open())
    {
        strReopenError = FromQString(db.lastError().text().trimmed());
        if (std::chrono::steady_clock::now() - start >= kSlowAttempt)
            slowReopenFailed = std::chrono::steady_clock::now();
        throw _com_error("The connection is not open: " + strReopenError, strSource);
    }
    if (driver == CAdoDriver::Sqlite)
    {
        pDataVersion.reset();
        pSqlite = adosqlite::AttachHandle(db); // a new handle came with the new session
    }
    if (!strChannel.isEmpty())
        Subscribe(); // a new session listens to nothing
    return db;
}

bool ADOConnection::Impl::Subscribe()
{
    QSqlDriver* pDriver = db.driver();
    if (!pDriver)
        return false;
    QObject::disconnect(notifyConnection);
    if (!pDriver->subscribedToNotifications().contains(strChannel) && !pDriver->subscribeToNotification(strChannel))
        return false;
    const QString strWanted = strChannel;
    notifyConnection = QObject::connect(pDriver, &QSqlDriver::notification,
                                        [this, strWanted](const QString& strName, QSqlDriver::NotificationSource,
                                                          const QVariant&)
                                        {
                                            if (strName != strWanted)
                                                return;
                                            // A listener may stop listening, or start, while it runs.
                                            std::vector<std::function<void()>> calls;
                                            for (const auto& listener : listeners)
                                                calls.push_back(listener.second);
                                            for (const auto& call : calls)
                                                call();
                                        });
    return true;
}

int ADOConnection::Listen(const CString& strChannel, std::function<void()> onNotify)
{
    if (m_pImpl->driver != CAdoDriver::Postgres || m_pImpl->strName.isEmpty())
        return 0;
    const QString strWanted = ToQString(strChannel);
    if (m_pImpl->strChannel != strWanted)
    {
        m_pImpl->OpenDatabase("LISTEN");
        if (!m_pImpl->listeners.empty())
            return 0; // one channel per connection
        m_pImpl->strChannel = strWanted;
        if (!m_pImpl->Subscribe())
        {
            m_pImpl->strChannel.clear();
            return 0;
        }
    }
    const int nListener = ++m_pImpl->nLastListener;
    m_pImpl->listeners.emplace(nListener, std::move(onNotify));
    return nListener;
}

void ADOConnection::StopListening(int nListener)
{
    m_pImpl->listeners.erase(nListener);
    if (!m_pImpl->listeners.empty())
        return;
    QObject::disconnect(m_pImpl->notifyConnection);
    if (!m_pImpl->strChannel.isEmpty() && m_pImpl->db.isOpen() && m_pImpl->db.driver() &&
        m_pImpl->db.driver()->subscribedToNotifications().contains(m_pImpl->strChannel))
        m_pImpl->db.driver()->unsubscribeFromNotification(m_pImpl->strChannel);
    m_pImpl->strChannel.clear();
}

long long ADOConnection::DataVersion()
{
    if (!m_pImpl->pSqlite || m_pImpl->strName.isEmpty())
        return -1;
    try
    {
        // Comes before the statement is used, since a reopen replaces the handle and discards the
        // statement prepared on the old one. The statement is kept between calls, so repeated
        // polling does not prepare it each time.
        m_pImpl->OpenDatabase("PRAGMA data_version");
        if (!m_pImpl->pDataVersion)
            m_pImpl->pDataVersion = std::make_unique<adosqlite::CStatement>(m_pImpl->pSqlite, "PRAGMA data_version");
        adosqlite::CStatement& run = *m_pImpl->pDataVersion;
        run.Bind({});
        if (!run.Step())
            return -1;
        const long long nVersion = run.Value(0).ToInt64();
        run.Bind({}); // ends its read
        return nVersion;
    }
    catch (const _com_error&)
    {
        return -1;
    }
}

long ADOConnection::Execute(const CSqlStatement& statement)
{
    if (m_pImpl->pSqlite && !statement.values.empty())
    {
        // Called for its effect on pSqlite: a reopen attaches a new handle, which the statement
        // below must be prepared on.
        m_pImpl->OpenDatabase(statement.strText);
        ++g_nStatementsRun;
        adosqlite::CStatement run(m_pImpl->pSqlite, statement.strText);
        run.Bind(statement.values);
        // Steps to the end so that the statement runs completely; rows it may return are dropped.
        while (run.Step())
        {
        }
        return run.Changes();
    }
    QSqlQuery query(m_pImpl->OpenDatabase(statement.strText));
    if (!AdoExec(query, statement))
        throw AdoError(query.lastError(), statement.strText);
    // Qt gives -1 when the driver cannot tell the number of rows.
    return static_cast<long>(query.numRowsAffected());
}

long ADOConnection::ExecuteMany(const CString& strText,
                                const std::function<bool(std::vector<CString>& values)>& fill)
{
    QSqlDatabase& db = m_pImpl->OpenDatabase(strText);
    // The same vector goes to fill() each time and is not emptied between runs, so fill() finds
    // the previous run's values in it and must overwrite them rather than append.
    std::vector<CString> values;
    long nRuns = 0;
    if (m_pImpl->pSqlite)
    {
        adosqlite::CStatement run(m_pImpl->pSqlite, strText);
        // No transaction is opened here: unless the caller began one, the runs before a failing
        // one stay saved. If fill() returns false at once, nothing runs and the result is 0.
        while (fill(values))
        {
            run.Bind(values);
            ++g_nStatementsRun;
            while (run.Step())
            {
            }
            ++nRuns;
        }
        return nRuns;
    }
    QSqlQuery query(db);
    if (!query.prepare(ToQString(strText)))
        throw AdoError(query.lastError(), strText);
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

// On SQLite the write lock is taken at once (BEGIN IMMEDIATE): every transaction here writes, and
// what it reads first must not change under it before its writes. A deferred one would read, then
// find another writer had come between.
void ADOConnection::BeginTrans()
{
    // A session that dropped earlier may still be reopened here, as the flag is not set yet.
    QSqlDatabase& db = m_pImpl->OpenDatabase("BEGIN");
    if (m_pImpl->pSqlite)
    {
        // Qt's own transaction() sends a plain BEGIN on SQLite, which is the deferred kind.
        adosqlite::CStatement begin(m_pImpl->pSqlite, "BEGIN IMMEDIATE");
        while (begin.Step())
        {
        }
    }
    else if (!db.transaction())
        throw AdoError(m_pImpl->db.lastError(), "BEGIN");
    // Set only once the transaction has begun; from here on OpenDatabase refuses to reopen a lost
    // session.
    m_pImpl->bInTransaction = true;
}

// Whatever the outcome, the transaction is over afterwards.
void ADOConnection::CommitTrans()
{
    // Worked out before the flag is cleared. Without this test OpenDatabase would see no
    // transaction, reopen the session and commit on one that never had the changes, hiding their
    // loss.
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
        // No error is raised, because the changes are gone, which is what the caller asked for.
        return;
    }
    QSqlDatabase& db = m_pImpl->OpenDatabase("ROLLBACK");
    // Cleared before the rollback is tried, so that its failure does not keep OpenDatabase from
    // reopening the session later.
    m_pImpl->bInTransaction = false;
    if (!db.rollback())
        throw AdoError(m_pImpl->db.lastError(), "ROLLBACK");
}
