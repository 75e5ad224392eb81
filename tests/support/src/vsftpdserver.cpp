#include "testsupport/vsftpdserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
const char* const kVsftpd = "/usr/sbin/vsftpd";
// The account every virtual user's files belong to (the vsftpd package makes it; its home must exist).
const char* const kGuest = "ftp";

std::string MakePassword()
{
    std::random_device device;
    std::string strPassword;
    for (int i = 0; i < 16; ++i)
        strPassword += static_cast<char>('a' + device() % 26);
    return strPassword;
}

// A port nobody listens on now; vsftpd cannot be asked to choose one and tell it.
int FreePort()
{
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    int nPort = 0;
    if (bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
        nPort = ntohs(address.sin_port);
    close(nSocket);
    return nPort;
}

bool Answers(int nPort)
{
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    const bool bConnected = connect(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (bConnected)
    {
        char szGreeting[64] = {};
        (void)!read(nSocket, szGreeting, sizeof(szGreeting) - 1);
    }
    close(nSocket);
    return bConnected;
}

int CountLines(const std::string& strFile, const char* pszText)
{
    std::ifstream log(strFile);
    int nLines = 0;
    for (std::string strLine; std::getline(log, strLine);)
        if (strLine.find(pszText) != std::string::npos)
            ++nLines;
    return nLines;
}
} // namespace

bool CVsftpdTestServer::Fail(const std::string& strError)
{
    m_strError = strError;
    Stop();
    return false;
}

// A start that may be tried again: the folder stays.
bool CVsftpdTestServer::LaunchFailed(const std::string& strError)
{
    m_strError = strError;
    if (m_nPid > 0)
    {
        kill(m_nPid, SIGKILL);
        int nStatus = 0;
        waitpid(m_nPid, &nStatus, 0);
        m_nPid = 0;
    }
    return false;
}

bool CVsftpdTestServer::WriteFile(const std::string& strPath, const std::string& strText, int nMode)
{
    std::ofstream file(strPath);
    file << strText;
    file.close();
    return file.good() && chmod(strPath.c_str(), static_cast<mode_t>(nMode)) == 0;
}

bool CVsftpdTestServer::AddUser(const std::string& strUser, bool bWrite)
{
    m_users.emplace_back(strUser, MakePassword());
    // As in the documented set-up: reading is the default, writing a user's own setting.
    const std::string strSetting = bWrite ? "write_enable=YES\n" : "write_enable=NO\n";
    return WriteFile(m_strDir + "/users/" + strUser, strSetting, 0644);
}

// pam_userdb reads the logins from a Berkeley DB hash: user name to password.
bool CVsftpdTestServer::WriteLogins()
{
    std::string strLines;
    for (const auto& [strUser, strPassword] : m_users)
        strLines += strUser + " " + strPassword + "\n";
    if (!WriteFile(m_strDir + "/logins.txt", strLines, 0600))
        return false;
    const std::string strCommand =
        "perl -MDB_File -MFcntl -e 'tie my %h, \"DB_File\", $ARGV[0], O_RDWR|O_CREAT, 0600, "
        "$DB_HASH or die \"$!\\n\"; open my $f, \"<\", $ARGV[1] or die; "
        "while (<$f>) { chomp; my ($u, $p) = split / /; $h{$u} = $p } untie %h' " +
        m_strDir + "/logins.db " + m_strDir + "/logins.txt >" + m_strDir + "/perl.log 2>&1";
    return std::system(strCommand.c_str()) == 0;
}

std::string CVsftpdTestServer::PasswordOf(const std::string& strUser) const
{
    for (const auto& [strName, strPassword] : m_users)
        if (strName == strUser)
            return strPassword;
    return {};
}

int CVsftpdTestServer::LoginCount() const
{
    return CountLines(m_strDir + "/vsftpd.log", "OK LOGIN");
}

int CVsftpdTestServer::FailedLoginCount() const
{
    return CountLines(m_strDir + "/vsftpd.log", "FAIL LOGIN");
}

std::string CVsftpdTestServer::Log() const
{
    std::ifstream output(m_strDir + "/output.log");
    std::stringstream text;
    text << output.rdbuf();
    return text.str();
}

bool CVsftpdTestServer::Start(ETls tls, const std::string& strExtraUser)
{
    if (access(kVsftpd, X_OK) != 0)
        return Fail(std::string(kVsftpd) + " is missing: scripts/install-deps installs vsftpd");
    if (geteuid() != 0)
        return Fail("vsftpd's virtual users need root here (a private PAM service mounted in a "
                    "namespace of its own, and vsftpd logs users in only as root)");
    const passwd* pGuest = getpwnam(kGuest);
    if (!pGuest)
        return Fail(std::string("no account ") + kGuest + " for the virtual users' files");
    char pattern[] = "/tmp/qvvsftpd-XXXXXX";
    if (!mkdtemp(pattern))
        return Fail("cannot make a temporary folder");
    m_strDir = pattern;
    chmod(m_strDir.c_str(), 0755);
    m_strRoot = m_strDir + "/root";
    for (const char* pszFolder : {"/root", "/users", "/passwords", "/pam.d", "/empty"})
        if (mkdir((m_strDir + pszFolder).c_str(), 0755) != 0)
            return Fail("cannot make " + m_strDir + pszFolder);
    if (chown(m_strRoot.c_str(), pGuest->pw_uid, pGuest->pw_gid) != 0)
        return Fail("cannot give " + m_strRoot + " to " + kGuest);
    m_users.clear();
    if (!AddUser(Writer(), true) || !AddUser(Reader(), false) ||
        (!strExtraUser.empty() && !AddUser(strExtraUser, true)))
        return Fail("cannot write the users' files in " + m_strDir);

    if (!WriteLogins())
        return Fail("perl's DB_File could not write the logins for pam_userdb; see " + m_strDir +
                    "/perl.log");
    const std::string strPam = "auth required pam_userdb.so crypt=none db=" + m_strDir +
                               "/logins\n"
                               "account required pam_permit.so\n"
                               "session required pam_permit.so\n";
    if (!WriteFile(m_strDir + "/pam.d/qvpdm-ftp", strPam, 0644))
        return Fail("cannot write the PAM service in " + m_strDir);

    std::string strTls = "ssl_enable=NO\n";
    if (tls == TlsRequired)
    {
        m_strCertificate = m_strDir + "/server.pem";
        const std::string strKey = m_strDir + "/server.key";
        const std::string strCommand =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            strKey + " -out " + m_strCertificate + " >" + m_strDir + "/openssl.log 2>&1";
        if (std::system(strCommand.c_str()) != 0)
            return Fail("openssl could not make the certificate; see " + m_strDir + "/openssl.log");
        strTls = "ssl_enable=YES\n"
                 "rsa_cert_file=" +
                 m_strCertificate +
                 "\n"
                 "rsa_private_key_file=" +
                 strKey +
                 "\n"
                 "force_local_logins_ssl=YES\n"
                 "force_local_data_ssl=YES\n"
                 "ssl_sslv2=NO\nssl_sslv3=NO\nssl_tlsv1=YES\n"
                 // As documented: with TLS 1.3 libcurl may open a data connection before the
                 // control connection's session ticket arrived, and vsftpd 3.0.3 then refuses it (522).
                 "require_ssl_reuse=NO\n";
    }
    // The port was free a moment ago; another process may take it first: then another one.
    for (int nTry = 0;; ++nTry)
    {
        if (Launch(strTls))
            return true;
        if (nTry == 4 || m_strError.find("could not bind") == std::string::npos)
            return Fail(m_strError);
    }
}

bool CVsftpdTestServer::Launch(const std::string& strTls)
{
    m_nPort = FreePort();
    if (m_nPort <= 0)
        return LaunchFailed("no free port on 127.0.0.1");
    const std::string strConfig = m_strDir + "/vsftpd.conf";
    const std::string strSettings = "listen=YES\nlisten_ipv6=NO\nbackground=NO\n"
                                    "listen_address=127.0.0.1\nlisten_port=" +
                                    std::to_string(m_nPort) +
                                    "\n"
                                    "anonymous_enable=NO\nlocal_enable=YES\n"
                                    "guest_enable=YES\nguest_username=" +
                                    kGuest +
                                    "\n"
                                    "virtual_use_local_privs=YES\nwrite_enable=NO\nlocal_umask=022\n"
                                    "user_config_dir=" +
                                    m_strDir +
                                    "/users\n"
                                    "local_root=" +
                                    m_strRoot +
                                    "\n"
                                    "chroot_local_user=YES\nallow_writeable_chroot=YES\n"
                                    "secure_chroot_dir=" +
                                    m_strDir +
                                    "/empty\n"
                                    "pam_service_name=qvpdm-ftp\n"
                                    "xferlog_enable=YES\nvsftpd_log_file=" +
                                    m_strDir +
                                    "/vsftpd.log\n"
                                    "seccomp_sandbox=NO\nlog_ftp_protocol=YES\n" +
                                    strTls;
    if (!WriteFile(strConfig, strSettings, 0600))
        return LaunchFailed("cannot write " + strConfig);

    // Everything the child needs is made before fork: only async-signal-safe calls after it.
    const std::string strOutput = m_strDir + "/output.log";
    const std::string strPamFolder = m_strDir + "/pam.d";
    const pid_t nParent = getpid();
    m_nPid = fork();
    if (m_nPid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != nParent)
            _exit(1);
        const int nOutput = open(strOutput.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (nOutput >= 0)
        {
            // vsftpd writes its start-up errors to standard input.
            dup2(nOutput, STDIN_FILENO);
            dup2(nOutput, STDOUT_FILENO);
            dup2(nOutput, STDERR_FILENO);
        }
        const char szNoMount[] = "cannot mount the private PAM folder in a namespace of its own\n";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(strPamFolder.c_str(), "/etc/pam.d", nullptr, MS_BIND, nullptr) != 0)
        {
            (void)!write(STDERR_FILENO, szNoMount, sizeof(szNoMount) - 1);
            _exit(126);
        }
        execl(kVsftpd, kVsftpd, strConfig.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (m_nPid < 0)
    {
        m_nPid = 0;
        return LaunchFailed("cannot start vsftpd");
    }
    return WaitUntilListening();
}

bool CVsftpdTestServer::WaitUntilListening()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Answers(m_nPort))
    {
        int nStatus = 0;
        if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid)
        {
            m_nPid = 0;
            return LaunchFailed("vsftpd ended at start: " + Log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            return LaunchFailed("vsftpd did not listen within 10 s: " + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CVsftpdTestServer::Stop()
{
    if (m_nPid > 0)
    {
        kill(m_nPid, SIGTERM);
        int nStatus = 0;
        waitpid(m_nPid, &nStatus, 0);
        m_nPid = 0;
    }
    if (!m_strDir.empty())
    {
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
        m_strDir.clear();
    }
    m_nPort = 0;
}

CVsftpdTestServer::~CVsftpdTestServer()
{
    Stop();
}
