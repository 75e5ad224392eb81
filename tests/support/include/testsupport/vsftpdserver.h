// A private vsftpd for tests on a free loopback port, with its own configuration, certificate and
// folder, as a child process. Logins are virtual users, each with a password made up for this
// server, checked by a PAM service of its own (pam_userdb): vsftpd only reads PAM services from /etc/pam.d,
// so the child mounts its own folder there in a mount namespace of its own, and nothing of the
// system changes. That needs root; Start says why when it cannot.
//
// The users are set up as docs/administration.md shows: "wang" may write, "zhao" only reads.
//
// In a test:
//     CVsftpdTestServer server;
//     ASSERT_TRUE(server.Start(CVsftpdTestServer::TlsRequired)) << server.LastError();
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CVsftpdTestServer
{
public:
    enum ETls
    {
        NoTls,      // the server knows no AUTH TLS
        TlsRequired // logins and data only over TLS (a self-signed certificate for 127.0.0.1)
    };

    CVsftpdTestServer() = default;
    CVsftpdTestServer(const CVsftpdTestServer&) = delete;
    CVsftpdTestServer& operator=(const CVsftpdTestServer&) = delete;
    ~CVsftpdTestServer();

    // strExtraUser: one more user that may write (such as the account running the test).
    bool Start(ETls tls, const std::string& strExtraUser = {});
    void Stop();
    const std::string& LastError() const { return m_strError; }

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return m_nPort; }
    // The folder on disk the users see as "/".
    const std::string& RootFolder() const { return m_strRoot; }
    // The certificate the server shows; it is its own CA.
    const std::string& CertificateFile() const { return m_strCertificate; }
    std::string Writer() const { return "wang"; }
    std::string Reader() const { return "zhao"; }
    // The password of one of the users; empty for one the server does not know.
    std::string PasswordOf(const std::string& strUser) const;
    // Logins the server accepted, and the ones it refused (from its log).
    int LoginCount() const;
    int FailedLoginCount() const;

private:
    bool Fail(const std::string& strError);
    bool LaunchFailed(const std::string& strError);
    bool WriteFile(const std::string& strPath, const std::string& strText, int nMode);
    bool AddUser(const std::string& strUser, bool bWrite);
    bool WriteLogins();
    bool Launch(const std::string& strTls);
    bool WaitUntilListening();
    std::string Log() const;

    std::string m_strDir;
    std::string m_strRoot;
    std::string m_strCertificate;
    std::string m_strError;
    std::vector<std::pair<std::string, std::string>> m_users;
    int m_nPort = 0;
    pid_t m_nPid = 0;
};
