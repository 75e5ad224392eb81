// The file server of an installation: the embedded local folder and a real FTP server on
// loopback, logged in with the password from the environment or from ~/.netrc.
#include "savefile/qvsavefiletoftp.h"

#include "platform/ftp.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
const char* const kPasswordVariable = "QVPDM_TEST_SAVEFILE_PASSWORD";

// A loopback port on which nothing listens.
int ClosedPort()
{
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    // The port in the address is still 0, so the system picks a free one; getsockname then tells
    // which.
    bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &nLength);
    const int nPort = ntohs(address.sin_port);
    // Once the socket is closed the number is free again, and a connection to it is refused.
    close(nSocket);
    return nPort;
}

// Walks one folder at a time, each step relative to the one before, starting at the reported root.
// The first refusal ends the chain, and a missing connection gives false.
bool EntersResourceFolder(CQVSaveFileToFTP& saveFile)
{
    CFtpConnection* pFtp = saveFile.GetCurrentFtp();
    return pFtp && pFtp->SetCurrentDirectory(saveFile.GetFtpRoot()) && pFtp->SetCurrentDirectory("Qv") &&
           pFtp->SetCurrentDirectory("Resource");
}
} // namespace

TEST(SaveFileLocal, WithoutASettingTheInstallationFolderIsTheServer)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    // Made directly on disk and removed through the connection below, which shows that both look
    // at the same folder.
    std::ofstream(inst.Path("fileserver/Qv/Resource/marker.txt")) << "x";

    CQVSaveFileToFTP saveFile;
    EXPECT_EQ(saveFile.GetCurrentFtp(), nullptr) << "no connection before InitQVPDMFTP";
    ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
    EXPECT_EQ(saveFile.GetFtpRoot(), "/");
    EXPECT_TRUE(saveFile.GetLastError().IsEmpty());
    ASSERT_TRUE(EntersResourceFolder(saveFile));
    EXPECT_TRUE(saveFile.GetCurrentFtp()->Remove("marker.txt"));
    EXPECT_FALSE(fs::exists(inst.Path("fileserver/Qv/Resource/marker.txt")));
}

TEST(SaveFileLocal, AnotherFolderOfTheInstallationCanBeNamed)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    fs::create_directories(
        inst.Path(CString("共享 文件/Qv/Resource").ToUtf8())); // names are GBK here, UTF-8 on disk
    // Kind "local", with the folder given relative to the installation. Its name has a space and
    // Chinese characters, so both must survive the settings and the conversion to UTF-8.
    inst.SetFileServerSetting("类型", "本地");
    inst.SetFileServerSetting("文件夹", "共享 文件");
    CQVSaveFileToFTP saveFile;
    ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
    EXPECT_TRUE(EntersResourceFolder(saveFile));
}

TEST(SaveFileLocal, MissingFolderOrUnknownKindFailsWithAReason)
{
    // Each row spoils one setting: a folder that does not exist, then a kind of server that is not
    // known.
    const std::pair<const char*, const char*> settings[] = {
        {"文件夹", "nowhere"},
        {"类型", "WebDAV"},
    };
    for (const auto& [pszKey, pszValue] : settings)
    {
        // A new installation for each row, so the bad value of the first is not there in the
        // second.
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        inst.SetFileServerSetting(pszKey, pszValue);
        CQVSaveFileToFTP saveFile;
        EXPECT_EQ(saveFile.InitQVPDMFTP(), 0) << pszValue;
        EXPECT_EQ(saveFile.GetCurrentFtp(), nullptr) << pszValue;
        // The reason has to quote the offending value, so that the user can find it in the
        // settings.
        EXPECT_NE(saveFile.GetLastError().Find(pszValue), -1) << saveFile.GetLastError().ToUtf8();
    }
}

// Gives each test a running server and an installation whose settings lead to it. A test then
// changes the one thing it is about.
class SaveFileFtp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the tests can rely on a
        // started server.
        if (!CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        ASSERT_TRUE(m_server.Start()) << m_server.LastError();
        ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error();
        fs::create_directories(m_server.RootFolder() + CString("/pdm 根/Qv/Resource").ToUtf8());
        m_inst.SetFileServerSetting("类型", "FTP");
        m_inst.SetFileServerSetting("主机", m_server.Host().c_str());
        m_inst.SetFileServerSetting("端口", std::to_string(m_server.Port()).c_str());
        m_inst.SetFileServerSetting("用户", m_server.User().c_str());
        // Written with backslashes at both ends on purpose; GetFtpRoot must turn it into "/pdm 根".
        m_inst.SetFileServerSetting("根目录", "\\pdm 根\\");
        m_inst.SetFileServerSetting("密码变量", kPasswordVariable);
        m_inst.SetFileServerSetting("超时", "5");
        // The environment belongs to the whole process, so TearDown has to take the variable out
        // again before other tests run.
        setenv(kPasswordVariable, m_server.Password().c_str(), 1);
    }
    void TearDown() override { unsetenv(kPasswordVariable); }

    // The server logs the end of a session shortly after the client closed it.
    bool WaitForClosedSessions(int nCount)
    {
        // Polls up to 100 times with 50 ms between, so it gives up after about 5 seconds.
        for (int i = 0; i < 100 && m_server.ClosedSessionCount() < nCount; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Counts again, so a session that closed during the last sleep is still seen.
        return m_server.ClosedSessionCount() >= nCount;
    }

    CFtpTestServer m_server;
    CTestInstallation m_inst;
};

TEST_F(SaveFileFtp, LogsInWithThePasswordFromTheEnvironmentAndReportsTheRoot)
{
    // Held by pointer so that the test can destroy it while the server is still there to count the
    // closed session.
    auto pSaveFile = std::make_unique<CQVSaveFileToFTP>();
    ASSERT_NE(pSaveFile->InitQVPDMFTP(), 0) << pSaveFile->GetLastError().ToUtf8();
    EXPECT_EQ(pSaveFile->GetFtpRoot(), "/pdm 根") << "either separator, one leading slash";
    EXPECT_TRUE(EntersResourceFolder(*pSaveFile));
    EXPECT_EQ(m_server.SessionCount(), 1);
    EXPECT_EQ(m_server.ClosedSessionCount(), 0);
    pSaveFile.reset();
    EXPECT_TRUE(WaitForClosedSessions(1)) << "deleting the object ends its session";
}

TEST_F(SaveFileFtp, ASecondInitReplacesTheConnection)
{
    CQVSaveFileToFTP saveFile;
    ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
    // The same object connects again, which makes two sessions on the server, of which the first
    // must end.
    ASSERT_NE(saveFile.InitQVPDMFTP(), 0) << saveFile.GetLastError().ToUtf8();
    EXPECT_TRUE(WaitForClosedSessions(1)) << "the first session is closed, not left open";
    EXPECT_TRUE(EntersResourceFolder(saveFile));
}

TEST_F(SaveFileFtp, LogsInWithThePasswordFromNetrc)
{
    // Without the variable, the .netrc written below is the source left for the password.
    unsetenv(kPasswordVariable);
    char pattern[] = "/tmp/qvhome-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string strHome = pattern;
    {
        // The block closes the stream, so the content is on disk before InitQVPDMFTP looks for it.
        std::ofstream netrc(strHome + "/.netrc");
        netrc << "machine " << m_server.Host() << " login " << m_server.User() << " password "
              << m_server.Password() << "\n";
    }
    // Readable by the owner alone, as programs that read .netrc commonly refuse passwords open to
    // others.
    fs::permissions(strHome + "/.netrc", fs::perms::owner_read | fs::perms::owner_write);
    const char* pszOldHome = std::getenv("HOME");
    // A copy, because the pointer from getenv may no longer be valid after setenv.
    const std::string strOldHome = pszOldHome ? pszOldHome : "";
    setenv("HOME", strHome.c_str(), 1);
    CQVSaveFileToFTP saveFile;
    const int nResult = saveFile.InitQVPDMFTP();
    // Both results are stored while HOME still points to the temporary folder. The checks wait
    // until HOME is restored and the folder removed.
    const bool bEntered = nResult && EntersResourceFolder(saveFile);
    if (pszOldHome)
        setenv("HOME", strOldHome.c_str(), 1);
    else
        unsetenv("HOME");
    fs::remove_all(strHome);
    EXPECT_NE(nResult, 0) << saveFile.GetLastError().ToUtf8();
    EXPECT_TRUE(bEntered);
}

TEST_F(SaveFileFtp, WrongPasswordFailsAndTheReasonNeverHoldsIt)
{
    // The wrong password contains the right one. A message quoting what was sent, such as
    // "wrong-abc" for "abc", is therefore caught by the search for the right one.
    const std::string strWrong = "wrong-" + m_server.Password();
    setenv(kPasswordVariable, strWrong.c_str(), 1);
    CQVSaveFileToFTP saveFile;
    EXPECT_EQ(saveFile.InitQVPDMFTP(), 0);
    EXPECT_EQ(saveFile.GetCurrentFtp(), nullptr);
    EXPECT_FALSE(saveFile.GetLastError().IsEmpty());
    EXPECT_EQ(saveFile.GetLastError().Find(m_server.Password().c_str()), -1)
        << saveFile.GetLastError().ToUtf8();
    // "没有密码" means "no password", the reason kept for the case in which none was found.
    EXPECT_EQ(saveFile.GetLastError().Find("没有密码"), -1)
        << "a password was given: " << saveFile.GetLastError().ToUtf8();
}

// With no password anywhere the refusal says where one may come from, not only "530".
TEST_F(SaveFileFtp, WithoutAPasswordTheRefusalNamesTheTwoPlacesItMayComeFrom)
{
    unsetenv(kPasswordVariable);
    char pattern[] = "/tmp/qvhome-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* pszOldHome = std::getenv("HOME");
    const std::string strOldHome = pszOldHome ? pszOldHome : "";
    setenv("HOME", pattern, 1); // a home without .netrc
    CQVSaveFileToFTP saveFile;
    const int nResult = saveFile.InitQVPDMFTP();
    // Copied before the cleanup and checked after it, so a failed check leaves no changed HOME
    // behind.
    const CString strError = saveFile.GetLastError();
    if (pszOldHome)
        setenv("HOME", strOldHome.c_str(), 1);
    else
        unsetenv("HOME");
    fs::remove_all(pattern);
    EXPECT_EQ(nResult, 0);
    // The message must hold all four parts, the last being the start of the .netrc line the user
    // would have to write.
    for (const std::string& strPart :
         {std::string("没有密码"), std::string(kPasswordVariable), std::string(".netrc"),
          "machine " + m_server.Host() + " login " + m_server.User()})
        EXPECT_NE(strError.Find(strPart.c_str()), -1) << strPart << ": " << strError.ToUtf8();
}

TEST_F(SaveFileFtp, UnreachableServerOrMissingRootFails)
{
    struct CCase
    {
        const char* pszKey;
        std::string strValue;
    };
    // One setting is spoiled in each row: a port where nothing listens, a root that does not
    // exist, a root whose two ".." steps climb above "/", and an empty host.
    const CCase cases[] = {
        {"端口", std::to_string(ClosedPort())},
        {"根目录", "/没有的根"},
        {"根目录", "/pdm 根/../.."},
        {"主机", ""},
    };
    for (const CCase& c : cases)
    {
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        const std::string strFile = m_inst.Path("yelt/spt/qvfileserver.ini");
        // Starts from the working settings of the fixture, so the one replaced below is the sole
        // reason to fail. m_inst itself stays unchanged for the next row.
        fs::copy_file(strFile, inst.Path("yelt/spt/qvfileserver.ini"), fs::copy_options::overwrite_existing);
        inst.SetFileServerSetting(c.pszKey, c.strValue.c_str());
        const auto start = std::chrono::steady_clock::now();
        CQVSaveFileToFTP saveFile;
        EXPECT_EQ(saveFile.InitQVPDMFTP(), 0) << c.pszKey << "=" << c.strValue;
        EXPECT_EQ(saveFile.GetCurrentFtp(), nullptr);
        EXPECT_FALSE(saveFile.GetLastError().IsEmpty());
        // The timeout setting is 5, so a failure has to come well before 10 seconds. The steady
        // clock is not disturbed when the system time is set.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}
