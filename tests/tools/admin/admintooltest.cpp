#include "admintooltest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

void CAdminToolTest::SetUp()
{
    const char* pszStage = std::getenv("QV_STAGE");
    ASSERT_NE(pszStage, nullptr) << "run through ctest (QV_STAGE)";
    m_strTool = std::string(pszStage) + "/bin/qvpdm-admin";
    ASSERT_TRUE(fs::exists(m_strTool)) << m_strTool;
    char pattern[] = "/tmp/qvadmin-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_strRoot = pattern;
}

void CAdminToolTest::TearDown()
{
    // Releases the connection before its database file is removed.
    m_pDb = nullptr;
    std::error_code ec;
    fs::remove_all(m_strRoot, ec);
}

// One shell word: it's becomes 'it'\''s'.
std::string CAdminToolTest::Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CAdminRun CAdminToolTest::Admin(const std::vector<CString>& args)
{
    std::vector<std::string> bytes;
    for (const CString& arg : args)
        bytes.push_back(arg.ToUtf8());
    return AdminBytes(bytes);
}

CAdminRun CAdminToolTest::AdminBytes(const std::vector<std::string>& args)
{
    return Run(args, " 2>&1");
}

CAdminRun CAdminToolTest::AdminStreams(const std::vector<CString>& args, std::string* pErrors)
{
    std::vector<std::string> bytes;
    for (const CString& arg : args)
        bytes.push_back(arg.ToUtf8());
    const std::string strErrors = m_strRoot + "/stderr.txt";
    const CAdminRun run = Run(bytes, " 2>" + Quote(strErrors));
    std::FILE* pFile = std::fopen(strErrors.c_str(), "rb");
    pErrors->clear();
    char buffer[4096];
    size_t n;
    while (pFile && (n = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pErrors->append(buffer, n);
    if (pFile)
        std::fclose(pFile);
    std::remove(strErrors.c_str());
    return run;
}

CAdminRun CAdminToolTest::Run(const std::vector<std::string>& args, const std::string& strRedirect)
{
    std::string command = Quote(m_strTool) + " --install " + Quote(m_strRoot);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    CAdminRun run;
    FILE* pipe = popen((command + strRedirect).c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.strOutput.append(buffer, n);
    const int status = pclose(pipe);
    run.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

_ConnectionPtr CAdminToolTest::Db()
{
    if (m_pDb)
        return m_pDb;
    CAdoConnectInfo info;
    info.strSqliteFile = CString(m_strRoot + "/data/pdm.sqlite");
    m_pDb = ADOConnection::Create();
    m_pDb->Open(info);
    return m_pDb;
}

// The first column of the first row, or empty without rows. Database errors are not caught here.
CString CAdminToolTest::Text(const CSqlStatement& statement)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, Db());
    return pRecordset->IsEOF() ? CString() : pRecordset->GetText(0);
}

long long CAdminToolTest::Count(const CSqlStatement& statement)
{
    return std::atoll(Text(statement));
}
