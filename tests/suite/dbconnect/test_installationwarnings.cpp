// The warnings about an installation that others may rewrite: its settings, and an SQLite
// database other accounts may write or that lies on a network file system.
#include "dbconnect/installationwarnings.h"

#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace
{
std::string Joined(const std::vector<CString>& warnings)
{
    std::string strText;
    for (const CString& strWarning : warnings)
        strText += strWarning.ToUtf8() + "\n";
    return strText;
}

bool AddMode(const std::string& strPath, mode_t nMode)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && chmod(strPath.c_str(), (st.st_mode & 07777) | nMode) == 0;
}

// A group that is not the owner's own private group.
gid_t ForeignGroup()
{
    const group* pGroup = getgrnam("users");
    return pGroup ? pGroup->gr_gid : 100;
}
} // namespace

TEST(InstallationWarnings, WhatOthersMayRewriteIsNamed)
{
    struct CCase
    {
        const char* pszName;
        std::function<bool(CTestInstallation&)> change;
        const char* pszNamed; // empty: no warning at all
    };
    const passwd* pNobody = getpwnam("nobody");
    ASSERT_NE(pNobody, nullptr);
    const CCase cases[] = {
        {"as made", [](CTestInstallation&) { return true; }, ""},
        {"settings folder o+w", [](CTestInstallation& i) { return AddMode(i.Path("yelt/spt"), S_IWOTH); },
         "设置文件夹 "},
        {"folder above it o+w", [](CTestInstallation& i) { return AddMode(i.Path("yelt"), S_IWOTH); },
         "/yelt 可被"},
        {"settings file o+w",
         [](CTestInstallation& i) { return AddMode(i.Path("yelt/spt/qvdbconnect.ini"), S_IWOTH); },
         "qvdbconnect.ini 可被所有账户写入"},
        {"settings folder g+w, a shared group",
         [](CTestInstallation& i)
         {
             return chown(i.Path("yelt/spt").c_str(), geteuid(), ForeignGroup()) == 0 &&
                    AddMode(i.Path("yelt/spt"), S_IWGRP);
         },
         "可被组 "},
        {"database o+w", [](CTestInstallation& i) { return AddMode(i.Path("data/pdm.sqlite"), S_IWOTH); },
         "pdm.sqlite 可被所有账户写入"},
        {"database folder o+w, sticky",
         [](CTestInstallation& i) { return AddMode(i.Path("data"), S_IWOTH | S_ISVTX); },
         "他们能换掉数据库文件"},
        {"database of another account",
         [&](CTestInstallation& i)
         { return chown(i.Path("data/pdm.sqlite").c_str(), pNobody->pw_uid, pNobody->pw_gid) == 0; },
         "可被账户 nobody"},
    };
    for (const CCase& c : cases)
    {
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        ASSERT_TRUE(c.change(inst)) << c.pszName;
        const std::string strWarnings = Joined(CInstallationWarnings::Collect());
        const std::string strNamed = CString(c.pszNamed).ToUtf8();
        if (strNamed.empty())
            EXPECT_EQ(strWarnings, "") << c.pszName;
        else
        {
            EXPECT_NE(strWarnings.find(strNamed), std::string::npos) << c.pszName << ":\n" << strWarnings;
            EXPECT_EQ(strWarnings.find('\n'), strWarnings.size() - 1) << c.pszName << ": one finding:\n"
                                                                      << strWarnings;
        }
        // What the database findings advise.
        if (strWarnings.find("SQLite") != std::string::npos)
            EXPECT_NE(strWarnings.find(CString("多人共用的安装应使用 PostgreSQL").ToUtf8()),
                      std::string::npos);
    }
}

TEST(InstallationWarnings, NetworkFileSystemsAreKnownByTheirType)
{
    struct CCase
    {
        long long nType;
        const char* pszName; // null: a local file system
    };
    const CCase cases[] = {
        {0x6969, "NFS"},
        {0xFF534D42, "CIFS"},
        {static_cast<int32_t>(0xFF534D42), "CIFS"}, // where f_type is a signed 32-bit word
        {0xFE534D42, "SMB2"},
        {0x517B, "SMB"},
        {0x00C36400, "Ceph"},
        {0xEF53, nullptr},     // ext4
        {0x01021994, nullptr}, // tmpfs
        {0x794C7630, nullptr}, // overlayfs
        {0x9123683E, nullptr}, // btrfs
        {0x58465342, nullptr}, // xfs
    };
    for (const CCase& c : cases)
    {
        const char* pszName = CInstallationWarnings::NetworkFileSystem(c.nType);
        if (c.pszName)
            EXPECT_STREQ(pszName, c.pszName) << std::hex << c.nType;
        else
            EXPECT_EQ(pszName, nullptr) << std::hex << c.nType;
    }
}
