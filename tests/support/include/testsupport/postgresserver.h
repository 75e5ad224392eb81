// A private PostgreSQL server for tests: initdb and pg_ctl run as the "postgres" account (the
// server refuses root) in a temporary folder, on a free loopback port, with trust authentication
// for that port only. One server serves the whole test process; each CTestInstallation asks it for
// a fresh database. It is stopped and removed when the process ends, also when it is killed.
//
// In a test:
//     if (!CPostgresServer::Available()) GTEST_SKIP() << CPostgresServer::SkipReason();
//     CPostgresServer* pServer = CPostgresServer::Shared(); // started on first use
#pragma once

#include <string>

class CPostgresServer
{
public:
    // The server binaries are installed (otherwise tests skip with SkipReason()).
    static bool Available();
    static std::string SkipReason();
    // The process-wide server, started on first call; null (with the reason in LastError()) when
    // it could not be started: that is a test failure, not a skip.
    static CPostgresServer* Shared();
    static const std::string& LastError();

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return m_nPort; }
    std::string SuperUser() const { return "postgres"; }

    // Creates an empty database with the citext extension; its name. Empty on failure.
    std::string CreateDatabase();
    // Creates a login role (no password; trust authentication on loopback). True on success or
    // when it exists.
    bool CreateRole(const std::string& strRole);
    // Runs SQL with psql as the superuser in the database; true on success.
    bool Psql(const std::string& strDatabase, const std::string& strSql, std::string* pOutput = nullptr);
    // The same as a login role (stdout and stderr in *pOutput): what a user who reaches the
    // database with psql may do.
    bool PsqlAs(const std::string& strRole, const std::string& strDatabase, const std::string& strSql,
                std::string* pOutput = nullptr);

    // Stops the server as an administrator would (fast: sessions end, their open transactions roll
    // back) and keeps its data; Resume starts it again on the same port. True on success.
    bool Halt();
    bool Resume();

    ~CPostgresServer();

private:
    CPostgresServer() = default;
    bool Start(std::string* pError);
    void Stop();
    void StartWatchdog();

    std::string m_strDir;
    std::string m_strBin;
    std::string m_strOptions;
    int m_nPort = 0;
    int m_nDatabases = 0;
    int m_nWatchdogPipe = -1;
    int m_nWatchdogPid = 0;
};
