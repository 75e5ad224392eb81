// A private FTP server for tests (pyftpdlib) on a free loopback port, serving a temporary folder
// it owns, as a child process. Anonymous users may read and write; one named user logs in with a
// password made up for this server. The child ends when the object is destroyed, and by itself
// when this process ends in any other way (it watches a pipe from us).
//
// In a test:
//     if (!CFtpTestServer::Available()) GTEST_SKIP() << CFtpTestServer::SkipReason();
//     CFtpTestServer server;
//     ASSERT_TRUE(server.Start()) << server.LastError();
#pragma once

#include <string>
#include <sys/types.h>

class CFtpTestServer
{
public:
    static bool Available();
    static std::string SkipReason();
    // One started server for the whole test process, made on first use; null (with a gtest
    // failure) when it could not start. Tests empty its folder first.
    static CFtpTestServer* Shared();

    CFtpTestServer() = default;
    CFtpTestServer(const CFtpTestServer&) = delete;
    CFtpTestServer& operator=(const CFtpTestServer&) = delete;
    ~CFtpTestServer();

    // bOfferMlsd false: the server knows neither MLSD nor MLST, like many older ones.
    bool Start(bool bOfferMlsd = true, bool bMisbehave = false);
    // A server with faults seen in the field, each set off by a name so that one server serves a
    // table of cases:
    // - below a folder named "endless" every folder holds one more, "deeper", that can always be
    //   entered (each with its own unique fact), for ever;
    // - a folder named "unreadable", or holding an entry ".unreadable", cannot be listed: its data
    //   connection fails (425) while the control connection works;
    // - a file whose name starts with "kept", and a folder holding one, are said to be removed
    //   (250) and stay; so is everything at or below a folder holding ".keepall", and every file
    //   at or below one holding ".keepfiles" (its folders are removed honestly, once empty);
    // - the folder a session stands in, or one above it, is never removed (550);
    // - a folder holding ".vanish" is removed, as by another client, just before a command names
    //   it or something below it; one holding ".vanish-on-list" just before its parent is listed
    //   by LIST (with MLSD: after the MLSD listing, before the LIST that checks it);
    // - a change into a folder named "silent" is never answered (logged as SILENT), as if the
    //   server had stopped answering;
    // - an upload into a folder holding ".cutupload", or below one, loses its data connection
    //   after the first megabyte (426), as when the network fails half-way.
    bool StartMisbehaving();
    void Stop();
    const std::string& LastError() const { return m_strError; }
    // The first listing of the folder (as the server names it: "/pdm/Qv/Resource") once the path
    // (the same way) is gone gets its answer only after ReleaseListing; the server serves every
    // other request meanwhile.
    void HoldListing(const std::string& strFolder, const std::string& strOnceGone);
    // Whether a held listing not released yet has been asked for, waiting up to the timeout.
    bool WaitForHeldListing(int nTimeoutMs = 30000) const;
    void ReleaseListing();

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return m_nPort; }
    // The folder on disk that the server shows as "/" (UTF-8 path).
    const std::string& RootFolder() const { return m_strRoot; }
    std::string User() const { return "qvtest"; }
    const std::string& Password() const { return m_strPassword; }
    // Control connections the server has accepted so far (from its log).
    int SessionCount() const;
    // Control connections that have ended so far (from its log).
    int ClosedSessionCount() const;
    // Commands of that name (CWD, DELE, RMD, MKD) the server has answered so far (from its log).
    int CommandCount(const std::string& strCommand) const;

private:
    bool Fail(const std::string& strError);
    bool ReadPort(int nFd);

    std::string m_strDir;
    std::string m_strRoot;
    std::string m_strPassword;
    std::string m_strError;
    int m_nPort = 0;
    pid_t m_nPid = 0;
    int m_nLifeline = -1; // the child ends when this pipe closes
    int m_nReleases = 0;
};
