// A test of the real qvpdm-admin program: a fresh folder that is not yet an installation, the
// program run on it as an administrator would run it, and the installation's SQLite database.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What one run printed (stdout and stderr) and how it ended.
struct CAdminRun
{
    int nExit = -1;
    std::string strOutput;
    bool Says(const char* pszGbk) const
    {
        return strOutput.find(CString(pszGbk).ToUtf8()) != std::string::npos;
    }
};

class CAdminToolTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Arguments are GBK like every text here; the command line is UTF-8.
    CAdminRun Admin(const std::vector<CString>& args);
    // The arguments exactly as given, also when they are not UTF-8.
    CAdminRun AdminBytes(const std::vector<std::string>& args);
    // The two streams apart: the standard output in strOutput, the standard error in *pErrors.
    CAdminRun AdminStreams(const std::vector<CString>& args, std::string* pErrors);

    _ConnectionPtr Db();
    CString Text(const CSqlStatement& statement);
    long long Count(const CSqlStatement& statement);

    static std::string Quote(const std::string& s);
    CAdminRun Run(const std::vector<std::string>& args, const std::string& strRedirect);

    std::string m_strTool;
    std::string m_strRoot;
    _ConnectionPtr m_pDb;
};
