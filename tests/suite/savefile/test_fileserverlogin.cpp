// The file server's login: settings that could lead a password elsewhere are refused before
// anything is sent; with 加密=要求 each engineer logs in as himself over TLS to a real vsftpd, the
// certificate verified, and a server without TLS gets no login at all.
#include "savefile/qvsavefiletoftp.h"

#include "platform/ftp.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testinstallation.h"
#include "testsupport/vsftpdserver.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
const char* const kPasswordVariable = "QVPDM_TEST_FTPS_PASSWORD";

std::string ReadAll(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string AccountName()
{
    const passwd* pAccount = getpwuid(geteuid());
    return pAccount ? pAccount->pw_name : "";
}

// HOME set to a folder of the test's for the life of the object: libcurl finds .netrc there.
class CHome
{
public:
    explicit CHome(const std::string& strFolder)
    {
        const char* pszOld = std::getenv("HOME");
        m_bHad = pszOld != nullptr;
        if (m_bHad)
            m_strOld = pszOld;
        setenv("HOME", strFolder.c_str(), 1);
    }
    ~CHome()
    {
        if (m_bHad)
            setenv("HOME", m_strOld.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string m_strOld;
    bool m_bHad = false;
};
} // namespace

TEST(FileServerSettings, HostileSettingsAreRefusedBeforeAnythingIsSent)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer* pServer = CFtpTestServer::Shared();
    ASSERT_NE(pServer, nullptr);
    // Secrets of other programs that a hostile setting would send.
    setenv("PGPASSWORD", "the-database-password", 1);
    setenv("QVPDM_FTP_PASSWORD", pServer->Password().c_str(), 1);
    const std::string strPort = std::to_string(pServer->Port());
    struct CCase
    {
        const char* pszKey;
        std::string strValue;
        const char* pszNamed; // what the refusal names
    };
    const CCase cases[] = {
        {"密码变量", "PGPASSWORD", "QVPDM_"},
        {"密码变量", "qvpdm_ftp_password", "QVPDM_"},
        {"密码变量", "QVPDM_", "QVPDM_"},
        {"密码变量", "XQVPDM_FTP", "QVPDM_"},
        {"密码变量", "QVPDM_FTP-PASSWORD", "QVPDM_"},
        {"主机", "evil@127.0.0.1", "evil@127.0.0.1"},
        {"主机", "127.0.0.1/Qv", "不是主机名"},
        {"主机", "127.0.0.1:" + strPort, "不是主机名"},
        {"主机", "ftp://127.0.0.1", "不是主机名"},
        {"主机", "127.0.0.1 evil", "不是主机名"},
        {"主机", "127.0.0.1\x01", "\\x01"},
        {"主机", "-oProxy.example", "不是主机名"},
        {"主机", "1.2.3.256", "不是主机名"},
        {"主机", "a..b", "不是主机名"},
        {"用户", "qvtest\x01", "用户"},
        {"根目录", "/pdm\x02", "根目录"},
        {"加密", "尝试", "加密"},
    };
    for (const CCase& c : cases)
    {
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        inst.SetFileServerSetting("类型", "FTP");
        inst.SetFileServerSetting("主机", pServer->Host().c_str());
        inst.SetFileServerSetting("端口", strPort.c_str());
        inst.SetFileServerSetting("用户", pServer->User().c_str());
        inst.SetFileServerSetting(c.pszKey, c.strValue.c_str());
        const int nSessions = pServer->SessionCount();
        CQVSaveFileToFTP saveFile;
        EXPECT_EQ(saveFile.InitQVPDMFTP(), 0) << c.pszKey << "=" << c.strValue;
        EXPECT_EQ(saveFile.GetCurrentFtp(), nullptr);
        EXPECT_NE(saveFile.GetLastError().Find(c.pszNamed), -1)
            << c.pszKey << "=" << c.strValue << ": " << saveFile.GetLastError().ToUtf8();
        EXPECT_EQ(saveFile.GetLastError().Find("the-database-password"), -1);
        EXPECT_EQ(pServer->SessionCount(), nSessions) << c.pszKey << "=" << c.strValue << ": nothing is sent";
    }
    // The same installation with sound values logs in: the refusals are the values' doing.
    for (const char* pszHost : {"127.0.0.1", "localhost"})
    {
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        inst.SetFileServerSetting("类型", "FTP");
        inst.SetFileServerSetting("主机", pszHost);
        inst.SetFileServerSetting("端口", strPort.c_str());
        inst.SetFileServerSetting("用户", pServer->User().c_str());
        CQVSaveFileToFTP saveFile;
        EXPECT_NE(saveFile.InitQVPDMFTP(), 0) << pszHost << ": " << saveFile.GetLastError().ToUtf8();
    }
    unsetenv("PGPASSWORD");
    unsetenv("QVPDM_FTP_PASSWORD");
}

class FileServerTls : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error(); }
    void TearDown() override { unsetenv(kPasswordVariable); }

    // The installation's setting for this server, logging in as strUser (empty: none named).
    void PointAt(const CVsftpdTestServer& server, const std::string& strUser, bool bRequireTls)
    {
        m_inst.SetFileServerSetting("类型", "FTP");
        m_inst.SetFileServerSetting("主机", server.Host().c_str());
        m_inst.SetFileServerSetting("端口", std::to_string(server.Port()).c_str());
        m_inst.SetFileServerSetting("用户", strUser.c_str());
        m_inst.SetFileServerSetting("密码变量", kPasswordVariable);
        m_inst.SetFileServerSetting("加密", bRequireTls ? "要求" : "无");
        m_inst.SetFileServerSetting("证书", server.CertificateFile().c_str());
        m_inst.SetFileServerSetting("超时", "5");
        if (!strUser.empty())
            setenv(kPasswordVariable, server.PasswordOf(strUser).c_str(), 1);
        else
            unsetenv(kPasswordVariable);
    }

    std::string LocalFile(const std::string& strName, const std::string& strText)
    {
        const std::string strPath = m_inst.Path(strName);
        std::ofstream(strPath) << strText;
        return strPath;
    }

    CTestInstallation m_inst;
};

TEST_F(FileServerTls, EachEngineerLogsInAsHimselfAndTheOneWithoutMaintenanceOnlyReads)
{
    CVsftpdTestServer server;
    ASSERT_TRUE(server.Start(CVsftpdTestServer::TlsRequired, AccountName())) << server.LastError();
    fs::create_directories(server.RootFolder() + "/Qv/Resource");
    fs::permissions(server.RootFolder() + "/Qv", fs::perms::all);
    fs::permissions(server.RootFolder() + "/Qv/Resource", fs::perms::all);

    // The maintainer, password from the variable: writes and reads back over TLS.
    PointAt(server, server.Writer(), true);
    {
        CQVSaveFileToFTP saveFile;
        ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
        CFtpConnection* pFtp = saveFile.GetCurrentFtp();
        ASSERT_TRUE(pFtp->CreateDirectory("/Qv/Resource/U1")) << pFtp->GetLastErrorText().ToUtf8();
        ASSERT_TRUE(
            pFtp->PutFile(CString::FromUtf8(LocalFile("drawing.txt", "零件图 1")), "/Qv/Resource/U1/a.txt"))
            << pFtp->GetLastErrorText().ToUtf8();
        ASSERT_TRUE(pFtp->GetFile("/Qv/Resource/U1/a.txt", CString::FromUtf8(m_inst.Path("back.txt"))))
            << pFtp->GetLastErrorText().ToUtf8();
        EXPECT_EQ(ReadAll(m_inst.Path("back.txt")), "零件图 1");
    }
    EXPECT_EQ(ReadAll(server.RootFolder() + "/Qv/Resource/U1/a.txt"), "零件图 1");

    // The reader, found in his own .netrc: lists and fetches, but neither removes nor stores.
    {
        const std::string strHome = m_inst.Path("home-zhao");
        fs::create_directories(strHome);
        std::ofstream(strHome + "/.netrc")
            << "machine 127.0.0.1 login zhao password " << server.PasswordOf("zhao") << "\n";
        fs::permissions(strHome + "/.netrc", fs::perms::owner_read | fs::perms::owner_write);
        CHome home(strHome);
        PointAt(server, "", true);
        CQVSaveFileToFTP saveFile;
        ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
        CFtpConnection* pFtp = saveFile.GetCurrentFtp();
        std::vector<CFtpListingEntry> entries;
        ASSERT_TRUE(pFtp->ReadFolder("/Qv/Resource/U1", entries)) << pFtp->GetLastErrorText().ToUtf8();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].strName, "a.txt");
        EXPECT_TRUE(pFtp->GetFile("/Qv/Resource/U1/a.txt", CString::FromUtf8(m_inst.Path("zhao.txt"))))
            << pFtp->GetLastErrorText().ToUtf8();
        EXPECT_FALSE(pFtp->Remove("/Qv/Resource/U1/a.txt"));
        EXPECT_FALSE(pFtp->PutFile(CString::FromUtf8(LocalFile("forged.txt", "x")), "/Qv/Resource/U1/b.txt"));
        EXPECT_FALSE(pFtp->RemoveDirectory("/Qv/Resource/U1"));
        EXPECT_FALSE(pFtp->CreateDirectory("/Qv/Resource/U2"));
    }
    EXPECT_EQ(ReadAll(server.RootFolder() + "/Qv/Resource/U1/a.txt"), "零件图 1");
    EXPECT_FALSE(fs::exists(server.RootFolder() + "/Qv/Resource/U1/b.txt"));
    EXPECT_FALSE(fs::exists(server.RootFolder() + "/Qv/Resource/U2"));

    // No user named and a password in the variable: the account logs in under its own name.
    PointAt(server, "", true);
    setenv(kPasswordVariable, server.PasswordOf(AccountName()).c_str(), 1);
    const int nLogins = server.LoginCount();
    {
        CQVSaveFileToFTP saveFile;
        EXPECT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
    }
    EXPECT_EQ(server.LoginCount(), nLogins + 1);
    EXPECT_EQ(server.FailedLoginCount(), 0);
}

TEST_F(FileServerTls, RefusesWhatIsNotEncryptedOrNotVerified)
{
    CVsftpdTestServer tlsServer;
    ASSERT_TRUE(tlsServer.Start(CVsftpdTestServer::TlsRequired)) << tlsServer.LastError();
    CVsftpdTestServer plainServer;
    ASSERT_TRUE(plainServer.Start(CVsftpdTestServer::NoTls)) << plainServer.LastError();
    struct CCase
    {
        const char* pszName;
        CVsftpdTestServer* pServer;
        bool bRequireTls;
        const char* pszCaFile; // null: the server's own certificate
        const char* pszNamed;
    };
    const CCase cases[] = {
        // TLS required by the setting, the server has none: no user name, no password sent.
        {"server without TLS", &plainServer, true, nullptr, "不支持 TLS"},
        // The server requires TLS, the setting does not ask for it: the server refuses the login.
        {"plain login", &tlsServer, false, nullptr, "530"},
        // The self-signed certificate against the system's store, or another CA file.
        {"system store", &tlsServer, true, "", "证书未通过验证"},
        {"another CA", &tlsServer, true, "other.pem", "证书未通过验证"},
        {"missing CA file", &tlsServer, true, "/nonexistent/ca.pem", "/nonexistent/ca.pem"},
    };
    // A CA file that did not sign the server's certificate: the one of another test server.
    CVsftpdTestServer other;
    ASSERT_TRUE(other.Start(CVsftpdTestServer::TlsRequired)) << other.LastError();
    fs::copy_file(other.CertificateFile(), m_inst.Path("other.pem"));
    other.Stop();
    for (const CCase& c : cases)
    {
        PointAt(*c.pServer, c.pServer->Writer(), c.bRequireTls);
        if (c.pszCaFile)
            m_inst.SetFileServerSetting("证书", c.pszCaFile);
        const int nLogins = c.pServer->LoginCount();
        CQVSaveFileToFTP saveFile;
        EXPECT_EQ(saveFile.InitQVPDMFTP(), 0) << c.pszName;
        EXPECT_NE(saveFile.GetLastError().Find(c.pszNamed), -1)
            << c.pszName << ": " << saveFile.GetLastError().ToUtf8();
        EXPECT_EQ(saveFile.GetLastError().Find(c.pServer->PasswordOf(c.pServer->Writer()).c_str()), -1);
        EXPECT_EQ(c.pServer->LoginCount(), nLogins) << c.pszName;
        EXPECT_EQ(c.pServer->FailedLoginCount(), 0) << c.pszName << ": no password reached the server";
    }
}
