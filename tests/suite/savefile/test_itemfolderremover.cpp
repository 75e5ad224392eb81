// The item folder walk on the local folder when the folders change between the listing of
// /Qv/Resource/ and the removal of an item's folder: what the walk finds then is never followed
// out of the item's folder, and what stays is reported with its reason.
#include "savefile/itemfolderremover.h"

#include "platform/ftp.h"
#include "testsupport/ftpserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Runs CItemFolderRemover on a temporary folder and checks that removing an item's folder deletes
// nothing behind a link. The fixture builds the item folders A1 and B2, and beside them a keep
// folder whose file must survive. CLocalFtpConnection serves that temporary folder, so the
// remover's "/" stands for m_root. One test lists the folders, changes the disk and then removes;
// the other fills A1 with links, a pipe and nested folders first.
void MakeFileAt(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
}

class ItemFolderRemoverLocal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char szTemplate[] = "/tmp/qvremover-XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        m_items = m_root / "Qv" / "Resource";
        MakeFileAt(m_items / "A1" / "doc.dwg");
        MakeFileAt(m_items / "A1" / "sub" / "part.dwg");
        MakeFileAt(m_items / "B2" / "doc.dwg");
        MakeFileAt(m_root / "keep" / "precious.txt");
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure without throwing. It deletes links
        // themselves and leaves their targets alone.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path m_root;
    fs::path m_items;
};

// One row of the table: a change to the disk between listing and removal, and the answer expected
// afterwards.
struct CChange
{
    const char* pszName;
    // Done after the listing; what must stay afterwards.
    std::function<std::vector<fs::path>(const fs::path& root, const fs::path& items)> change;
    bool bRemoved;         // what RemoveItemFolder("A1") answers
    const char* pszReason; // in WhyLeft, when not removed
};
} // namespace

TEST_F(ItemFolderRemoverLocal, ChangesAfterTheListingAreNeverFollowedOutOfTheItemsFolder)
{
    const std::vector<CChange> changes = {
        {"the item's folder replaced by a link to another item's folder",
         [](const fs::path&, const fs::path& items)
         {
             fs::remove_all(items / "A1");
             fs::create_directory_symlink("B2", items / "A1");
             return std::vector<fs::path>{items / "B2" / "doc.dwg", items / "A1"};
         },
         false, "无法进入"},
        {"a sub-folder replaced by a link out of the installation",
         [](const fs::path& root, const fs::path& items)
         {
             fs::remove_all(items / "A1" / "sub");
             fs::create_directory_symlink(root / "keep", items / "A1" / "sub");
             return std::vector<fs::path>{root / "keep" / "precious.txt"};
         },
         true, nullptr},
        {"/Qv/Resource/ itself replaced by a link to another folder",
         [](const fs::path& root, const fs::path& items)
         {
             fs::rename(items, root / "Qv" / "Moved");
             fs::create_directory_symlink(root / "keep", items);
             MakeFileAt(root / "keep" / "A1" / "doc.dwg");
             return std::vector<fs::path>{root / "keep" / "A1" / "doc.dwg", root / "keep" / "precious.txt"};
         },
         true, nullptr},
        {"the item's folder gone: another client removed it first",
         [](const fs::path&, const fs::path& items)
         {
             fs::remove_all(items / "A1");
             return std::vector<fs::path>{items / "B2" / "doc.dwg"};
         },
         true, nullptr},
    };
    for (const CChange& c : changes)
    {
        TearDown();
        SetUp();
        CLocalFtpConnection connection(CString::FromUtf8(m_root.string()));
        CItemFolderRemover remover(&connection, "/");
        std::set<std::string> present;
        ASSERT_TRUE(remover.ReadItemFolders(present)) << c.pszName;
        EXPECT_EQ(present, (std::set<std::string>{"A1", "B2"})) << c.pszName;
        const std::vector<fs::path> stays = c.change(m_root, m_items);
        EXPECT_EQ(remover.RemoveItemFolder("A1"), c.bRemoved ? TRUE : FALSE) << c.pszName;
        for (const fs::path& path : stays)
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.pszName << ": " << path;
        const CString strWhy = remover.WhyLeft("A1");
        if (c.pszReason)
            EXPECT_GE(gbk::Find(strWhy.View(), c.pszReason), 0) << c.pszName << ": " << strWhy.ToUtf8();
        else
            EXPECT_TRUE(strWhy.IsEmpty()) << c.pszName << ": " << strWhy.ToUtf8();
        EXPECT_TRUE(remover.RemoveItemFolder("B2") || !fs::exists(m_items / "B2")) << c.pszName;
    }
}

// Entries of every kind the disk holds go as entries, links never followed; the order of the
// names does not decide what goes.
TEST_F(ItemFolderRemoverLocal, EveryKindOfEntryGoesAndNothingThroughALink)
{
    const fs::path item = m_items / "A1";
    fs::create_directory_symlink(m_root / "keep", item / "to-keep");
    fs::create_symlink(m_root / "keep" / "precious.txt", item / "to-file");
    // A check that follows links would call this entry absent, yet it would still keep A1 from
    // being empty.
    fs::create_symlink(m_root / "nowhere", item / "dangling");
    // The quotes keep the path one word for the shell. Opening a pipe to read it can block until a
    // writer comes, so it must be removed without being opened.
    ASSERT_EQ(std::system(("mkfifo '" + (item / "pipe").string() + "'").c_str()), 0);
    // Two levels down: deeper must be emptied before sub, and sub before A1.
    MakeFileAt(item / "sub" / "deeper" / "z.txt");
    CLocalFtpConnection connection(CString::FromUtf8(m_root.string()));
    CItemFolderRemover remover(&connection, "/");
    // No listing precedes this call, so RemoveItemFolder has to work without ReadItemFolders.
    EXPECT_TRUE(remover.RemoveItemFolder("A1")) << remover.WhyLeft("A1").ToUtf8();
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    EXPECT_TRUE(fs::exists(m_root / "keep" / "precious.txt"));
    EXPECT_TRUE(fs::exists(m_items / "B2" / "doc.dwg"));
    EXPECT_TRUE(remover.RemoveItemFolder("C3")) << "not there: nothing to remove";
}

// Servers that lie about removals, refuse to remove the folder a session stands in, or lose a
// folder to another client between the listing and the removal: the walk believes only what it
// sees. One misbehaving FTP server listed both ways, and the local folder where the case can
// happen there.
namespace
{
enum class EServer
{
    LocalFolder,
    FtpMlsd,
    FtpList
};

std::string ServerName(const ::testing::TestParamInfo<EServer>& info)
{
    switch (info.param)
    {
    case EServer::LocalFolder:
        return "LocalFolder";
    case EServer::FtpMlsd:
        return "FtpMlsd";
    case EServer::FtpList:
        return "FtpList";
    }
    return "";
}

constexpr const char* kStillThere = "服务器答复已删除，但文件夹仍然存在";

struct CServerCase
{
    const char* pszName;
    bool bLocalToo;
    // Makes the item's folder; what stays, or nothing when all of it goes.
    std::function<std::vector<fs::path>(const fs::path& item)> make;
};

const std::vector<CServerCase>& ServerCases()
{
    static const std::vector<CServerCase> cases = {
        {"only files, the server keeps everything it says it removed", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / ".keepall");
             MakeFileAt(item / "a.txt");
             MakeFileAt(item / "b.txt");
             return std::vector<fs::path>{item / "a.txt", item / "b.txt"};
         }},
        {"sub-folders, the server keeps everything it says it removed", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / ".keepall");
             MakeFileAt(item / "sub" / "deeper" / "c.txt");
             return std::vector<fs::path>{item / "sub" / "deeper" / "c.txt"};
         }},
        {"files kept, an empty folder removed honestly", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / ".keepfiles");
             MakeFileAt(item / "a.txt");
             return std::vector<fs::path>{item / "a.txt"};
         }},
        {"a sub-folder kept, the item's folder removed honestly", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / "a.txt");
             MakeFileAt(item / "sub" / ".keepall");
             MakeFileAt(item / "sub" / "deeper" / "b.txt");
             return std::vector<fs::path>{item / "sub" / "deeper" / "b.txt"};
         }},
        {"sub-folders on a server that never removes the folder a session stands in", true,
         [](const fs::path& item)
         {
             MakeFileAt(item / "a.txt");
             MakeFileAt(item / "sub" / "deeper" / "b.txt");
             MakeFileAt(item / "sub" / "c.txt");
             MakeFileAt(item / "other" / "d.txt");
             return std::vector<fs::path>{};
         }},
        {"the item's folder removed by another client before its walk", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / ".vanish");
             MakeFileAt(item / "sub" / "b.txt");
             return std::vector<fs::path>{};
         }},
        {"a sub-folder removed by another client before it is entered", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / "a.txt");
             MakeFileAt(item / "sub" / ".vanish");
             MakeFileAt(item / "sub" / "b.txt");
             return std::vector<fs::path>{};
         }},
        {"the item's folder removed by another client between two listings of the items folder", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / ".vanish-on-list");
             MakeFileAt(item / "b.txt");
             return std::vector<fs::path>{};
         }},
        {"a sub-folder removed by another client between two listings of its parent", false,
         [](const fs::path& item)
         {
             MakeFileAt(item / "a.txt");
             MakeFileAt(item / "sub" / ".vanish-on-list");
             MakeFileAt(item / "sub" / "b.txt");
             return std::vector<fs::path>{};
         }},
    };
    return cases;
}

CFtpTestServer* MisbehavingServer()
{
    static std::unique_ptr<CFtpTestServer> s_pServer;
    if (!s_pServer)
    {
        s_pServer = std::make_unique<CFtpTestServer>();
        if (!s_pServer->StartMisbehaving())
            ADD_FAILURE() << s_pServer->LastError();
    }
    return s_pServer->Port() > 0 ? s_pServer.get() : nullptr;
}
} // namespace

class ItemFolderRemoverServers : public ::testing::TestWithParam<EServer>
{
protected:
    void SetUp() override
    {
        if (GetParam() == EServer::LocalFolder)
        {
            char szTemplate[] = "/tmp/qvremover-XXXXXX";
            ASSERT_NE(::mkdtemp(szTemplate), nullptr);
            m_root = m_temp = szTemplate;
            return;
        }
        if (!CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        m_pServer = MisbehavingServer();
        ASSERT_NE(m_pServer, nullptr);
        m_root = m_pServer->RootFolder();
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!m_temp.empty())
            fs::remove_all(m_temp, ec);
    }

    std::unique_ptr<CFtpConnection> Connect()
    {
        if (!m_pServer)
            return std::make_unique<CLocalFtpConnection>(CString::FromUtf8(m_root.string()));
        CFtpLogin login;
        login.strHost = m_pServer->Host().c_str();
        login.nPort = m_pServer->Port();
        login.nTimeoutSeconds = 5;
        CString strError;
        std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login, &strError);
        EXPECT_TRUE(pFtp) << strError.ToUtf8();
        if (pFtp)
            pFtp->SetUseMlsd(GetParam() == EServer::FtpMlsd);
        return pFtp;
    }

    fs::path m_root;
    fs::path m_temp;
    CFtpTestServer* m_pServer = nullptr;
};

// Each case's item is removed beside another item whose folder must stay untouched, and a third
// removed after it: the answer and the reason follow what is on the disk afterwards.
TEST_P(ItemFolderRemoverServers, WhatTheServerKeepsIsReportedAndWhatAnotherClientRemovedCountsAsRemoved)
{
    for (const CServerCase& c : ServerCases())
    {
        if (GetParam() == EServer::LocalFolder && !c.bLocalToo)
            continue;
        const fs::path items = m_root / "Qv" / "Resource";
        std::error_code ec;
        fs::remove_all(m_root / "Qv", ec);
        MakeFileAt(items / "N1" / "doc.dwg");
        MakeFileAt(items / "N2" / "sub" / "doc.dwg");
        const std::vector<fs::path> stays = c.make(items / "A1");
        std::unique_ptr<CFtpConnection> pConnection = Connect();
        ASSERT_TRUE(pConnection) << c.pszName;
        CItemFolderRemover remover(pConnection.get(), "/");
        std::set<std::string> present;
        ASSERT_TRUE(remover.ReadItemFolders(present)) << c.pszName;
        const BOOL bRemoved = remover.RemoveItemFolder("A1");
        const CString strWhy = remover.WhyLeft("A1");
        for (const fs::path& path : stays)
            EXPECT_TRUE(fs::exists(path)) << c.pszName << ": " << path;
        if (stays.empty())
        {
            EXPECT_TRUE(bRemoved) << c.pszName << ": " << strWhy.ToUtf8();
            EXPECT_TRUE(strWhy.IsEmpty()) << c.pszName << ": " << strWhy.ToUtf8();
            EXPECT_FALSE(fs::exists(items / "A1")) << c.pszName;
        }
        else
        {
            EXPECT_FALSE(bRemoved) << c.pszName;
            EXPECT_GE(gbk::Find(strWhy.View(), kStillThere), 0) << c.pszName << ": " << strWhy.ToUtf8();
        }
        EXPECT_TRUE(remover.RemoveItemFolder("N2")) << c.pszName << ": " << remover.WhyLeft("N2").ToUtf8();
        EXPECT_FALSE(fs::exists(items / "N2")) << c.pszName;
        EXPECT_TRUE(fs::exists(items / "N1" / "doc.dwg")) << c.pszName;
    }
}

INSTANTIATE_TEST_SUITE_P(FileServers, ItemFolderRemoverServers,
                         ::testing::Values(EServer::LocalFolder, EServer::FtpMlsd, EServer::FtpList),
                         ServerName);
