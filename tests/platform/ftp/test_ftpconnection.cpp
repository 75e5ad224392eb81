// The file-server connection on its three back ends with one table of cases: a local folder, a
// real FTP server on loopback listing with MLSD, and the same server listing with LIST. Trees are
// made and checked on disk; names are GBK here and UTF-8 on disk and on the wire.
#include "platform/ftp.h"

#include "testsupport/ftpserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace
{
// The values index the names in BackendName, so a new back end goes into both in the same order.
enum class EBackend
{
    Local,
    FtpMlsd,
    FtpList
};

CFtpLogin AnonymousLogin(const CFtpTestServer& server)
{
    CFtpLogin login;
    login.strHost = server.Host();
    login.nPort = server.Port();
    login.nTimeoutSeconds = 10;
    return login;
}

// One entry as a search reported it. The two folder flags come from different calls, IsDirectory
// and MatchesMask, and are kept apart so that a test can see them disagree.
struct CListed
{
    CString strName;
    bool bDirectory;
    bool bMaskedAsDirectory;
    // By the bytes: a tuple of CStrings would compare the pointers they convert to.
    bool operator<(const CListed& o) const
    {
        return std::make_tuple(strName.View(), bDirectory) < std::make_tuple(o.strName.View(), o.bDirectory);
    }
    // Comparing two sets goes through this operator and takes in bMaskedAsDirectory, which the
    // ordering leaves out. Entries that differ in that flag alone would count as one inside a set.
    bool operator==(const CListed& o) const = default;
};

// The classic loop: FindFile, then FindNextFile before each entry; the last entry comes with 0.
std::vector<CListed> ListCurrentFolder(CFtpConnection* pConnection, const char* pszMask = "*")
{
    std::vector<CListed> listed;
    CFtpFileFind find(pConnection, 1);
    BOOL bWorking = find.FindFile(pszMask, INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        // The call moves to an entry and answers whether another one follows, so the entry is read
        // before the answer is acted on. Two files give FindFile 1, then 1 with the first name and
        // 0 with the second; leaving at once on 0 would lose the second.
        bWorking = find.FindNextFile();
        EXPECT_FALSE(find.IsDots());
        listed.push_back({find.GetFileName(), find.IsDirectory() != FALSE,
                          find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE});
    }
    find.Close();
    return listed;
}

// GoogleTest finds this function by the argument's type and prints entries with it; UTF-8 makes
// the names readable in the output.
void PrintTo(const CListed& listed, std::ostream* pOut)
{
    *pOut << "{" << listed.strName.ToUtf8() << (listed.bDirectory ? ", folder" : ", file")
          << (listed.bMaskedAsDirectory ? ", masked as folder}" : "}");
}

// Servers may list in any order, so listings are compared as sets. Double entries merge here,
// which is why a test that cares about them checks the size of the vector too.
std::set<CListed> AsSet(const std::vector<CListed>& listed)
{
    return {listed.begin(), listed.end()};
}
} // namespace

// Runs a test body against one back end, chosen by the parameter. The body uses m_pConnection for
// the requests and the disk helpers, which work directly below m_strRoot, for making and checking
// trees; because the two ways are independent, a request that reports success without doing its
// work is noticed. The local back end owns its root, whereas both FTP variants share the root of
// one running server.
class FileServerTest : public ::testing::TestWithParam<EBackend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == EBackend::Local)
            return SetUpLocal();
        // The skip leaves SetUp and the body is not run, but TearDown still is, so the members
        // must be valid in their initial state.
        if (!CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        m_pServer = CFtpTestServer::Shared();
        ASSERT_NE(m_pServer, nullptr);
        m_strRoot = m_pServer->RootFolder();
        // The shared server outlives a test, and TearDown does not touch its root; leftovers are
        // cleared here before the next tree is made.
        for (const auto& entry : fs::directory_iterator(m_strRoot))
            fs::remove_all(entry.path());
        CString strError;
        std::unique_ptr<CCurlFtpConnection> pFtp =
            CCurlFtpConnection::Open(AnonymousLogin(*m_pServer), &strError);
        ASSERT_TRUE(pFtp) << strError.ToUtf8();
        // The connection starts with what the server offers. Checking that first makes sure the
        // FtpMlsd variant lists with MLSD, before the FtpList variant turns it off on the same
        // kind of server.
        ASSERT_TRUE(pFtp->UsesMlsd()) << "the test server offers MLST in its FEAT reply";
        pFtp->SetUseMlsd(GetParam() == EBackend::FtpMlsd);
        m_pConnection = std::move(pFtp);
    }

    void SetUpLocal()
    {
        char pattern[] = "/tmp/qvlocalftp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Filling m_strTemp marks the root for removal in TearDown. The FTP variants leave it
        // empty, which keeps the server's root in place.
        m_strTemp = m_strRoot = pattern;
        m_pConnection = std::make_unique<CLocalFtpConnection>(CString::FromUtf8(m_strRoot));
    }

    void TearDown() override
    {
        // The connection goes first, while its folder still exists. The error code form of
        // remove_all keeps a failed clean-up from throwing.
        m_pConnection.reset();
        std::error_code ec;
        if (!m_strTemp.empty())
            fs::remove_all(m_strTemp, ec);
        if (!m_strLocalDir.empty())
            fs::remove_all(m_strLocalDir, ec);
    }

    // Files of this machine that are uploaded or downloaded, in a folder of the test's own.
    std::string LocalFile(const CString& strName, const std::string& strContent)
    {
        // Made on first use, so tests without transfers leave no such folder; later calls add to
        // the same one.
        if (m_strLocalDir.empty())
        {
            char pattern[] = "/tmp/qvftplocal-XXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            m_strLocalDir = pattern;
        }
        const std::string strPath = m_strLocalDir + "/" + strName.ToUtf8();
        std::ofstream(strPath, std::ios::binary) << strContent;
        return strPath;
    }
    static std::string ReadLocal(const std::string& strPath)
    {
        std::ifstream file(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string ReadDisk(const CString& strPath) const { return ReadLocal(Disk(strPath).string()); }
    // Needs an earlier LocalFile call, because the iterator throws on the empty path. Tests use
    // the count to find temporary files left by a transfer.
    size_t LocalEntries() const
    {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(m_strLocalDir), fs::directory_iterator()));
    }

    // Paths below the served root, in GBK with "/" separators.
    fs::path Disk(const CString& strPath) const { return fs::path(m_strRoot) / strPath.ToUtf8(); }
    // Paths given to these helpers must not begin with a slash: joining an absolute path would
    // drop m_strRoot and reach elsewhere on the disk.
    void MakeFolder(const CString& strPath) const { fs::create_directories(Disk(strPath)); }
    void MakeFile(const CString& strPath) const
    {
        fs::create_directories(Disk(strPath).parent_path());
        std::ofstream(Disk(strPath)) << "content";
    }
    // symlink_status looks at the entry itself, so a link counts as present even when its target
    // is gone.
    bool Exists(const CString& strPath) const { return fs::exists(fs::symlink_status(Disk(strPath))); }
    CString Current() const
    {
        CString strPath;
        m_pConnection->GetCurrentDirectory(strPath);
        return strPath;
    }

    // How a caller enters a folder: from the root, one name at a time.
    bool EnterFolder(const std::vector<CString>& names)
    {
        // Starting at the root makes the result independent of the current folder. When a name
        // fails, the connection stays in the last folder that was entered.
        m_pConnection->SetCurrentDirectory("/");
        for (const CString& strName : names)
            if (!m_pConnection->SetCurrentDirectory(strName))
                return false;
        return true;
    }

    // How a caller empties a folder: files at once, then each sub-folder emptied and removed,
    // re-entering the folder from the root because the recursion moved the current folder.
    void EmptyFolder(std::vector<CString> names)
    {
        if (!EnterFolder(names))
            return;
        // Sub-folders are put aside until the listing has been worked through, since their names
        // count from the current folder and the recursion changes that.
        std::vector<CString> folders;
        for (const CListed& entry : ListCurrentFolder(m_pConnection.get()))
        {
            if (entry.bMaskedAsDirectory)
                folders.push_back(entry.strName);
            else
                EXPECT_TRUE(m_pConnection->Remove(entry.strName)) << entry.strName.ToUtf8();
        }
        for (const CString& strFolder : folders)
        {
            // For {Qv} holding sub: names becomes {Qv, sub}, the call empties it, names returns to
            // {Qv}, and that folder is entered again before sub is removed by its bare name. If
            // entering fails, the assertion leaves the function, so no name is removed from a
            // wrong folder.
            names.push_back(strFolder);
            EmptyFolder(names);
            names.pop_back();
            ASSERT_TRUE(EnterFolder(names));
            EXPECT_TRUE(m_pConnection->RemoveDirectory(strFolder)) << strFolder.ToUtf8();
        }
    }

    CFtpTestServer* m_pServer = nullptr;
    std::string m_strRoot;
    std::string m_strTemp;
    std::string m_strLocalDir;
    std::unique_ptr<CFtpConnection> m_pConnection;
};

TEST_P(FileServerTest, EntersNestedFoldersOneNameAtATimeFromTheRoot)
{
    // "淺" has a backslash as its second GBK byte: it must not split the name.
    MakeFolder("Qv/Resource/工装 夹具/淺色");
    ASSERT_TRUE(m_pConnection->SetCurrentDirectory("\\"));
    EXPECT_EQ(Current(), "/");
    // The steps build on one another: a bare name counts from the folder the previous step
    // reached, while a leading slash or backslash starts at the root. Reordering them changes the
    // expected paths.
    const std::pair<const char*, const char*> steps[] = {
        {"Qv", "/Qv"},
        {"Resource", "/Qv/Resource"},
        {"工装 夹具", "/Qv/Resource/工装 夹具"},
        {"淺色", "/Qv/Resource/工装 夹具/淺色"},
        {"\\", "/"},
        {"Qv/Resource", "/Qv/Resource"},
        {"/Qv", "/Qv"},
        {"/", "/"},
    };
    for (const auto& [pszName, pszExpected] : steps)
    {
        EXPECT_TRUE(m_pConnection->SetCurrentDirectory(pszName)) << CString(pszName).ToUtf8();
        EXPECT_EQ(Current(), pszExpected) << CString(pszName).ToUtf8();
    }
}

TEST_P(FileServerTest, FailedChangeLeavesTheCurrentFolderWhereItWas)
{
    MakeFolder("Qv/Resource");
    MakeFile("Qv/f.txt");
    MakeFile("Qv/Resource/f.txt");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    // From /Qv, '../..' would climb above the root, and f.txt exists but is no folder. The last
    // name carries a line break: sent as it is, the text behind it would reach an FTP server as a
    // command of its own, and f.txt would already be gone at the Remove below.
    const char* const badNames[] = {"缺少的目录", "f.txt",       "",
                                    "../..",      "/Qv/nowhere", "Resource\r\nDELE f.txt"};
    for (const char* pszName : badNames)
    {
        EXPECT_FALSE(m_pConnection->SetCurrentDirectory(pszName)) << CString(pszName).ToUtf8();
        EXPECT_EQ(Current(), "/Qv") << CString(pszName).ToUtf8();
    }
    EXPECT_FALSE(m_pConnection->SetCurrentDirectory(nullptr));
    // The next request still acts in /Qv, whatever the failures did to the session.
    EXPECT_TRUE(m_pConnection->Remove("f.txt"));
    EXPECT_FALSE(Exists("Qv/f.txt"));
    EXPECT_TRUE(Exists("Qv/Resource/f.txt"));
}

TEST_P(FileServerTest, ListsFilesAndFoldersWithSpacesAndChineseNames)
{
    MakeFile("Qv/a b.txt");
    // A name starting with a dot has to be listed too; left out, it would keep its folder from
    // being removed.
    MakeFile("Qv/.隐藏");
    MakeFile("Qv/图纸 第1版.dwg");
    MakeFolder("Qv/子 目录");
    MakeFile("Qv/二级/x.txt");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    const std::set<CListed> expected = {
        {"a b.txt", false, false}, {".隐藏", false, false}, {"图纸 第1版.dwg", false, false},
        {"子 目录", true, true},   {"二级", true, true},
    };
    const std::vector<CListed> listed = ListCurrentFolder(m_pConnection.get());
    EXPECT_EQ(listed.size(), expected.size()) << "each entry once, the last one included";
    EXPECT_EQ(AsSet(listed), expected);
    EXPECT_EQ(Current(), "/Qv") << "listing does not move the current folder";

    const std::set<CListed> masked = {{"图纸 第1版.dwg", false, false}};
    EXPECT_EQ(AsSet(ListCurrentFolder(m_pConnection.get(), "图纸*.dwg")), masked);
    // A mask with a folder in front searches that folder and still gives bare names.
    const std::set<CListed> inFolder = {{"x.txt", false, false}};
    EXPECT_EQ(AsSet(ListCurrentFolder(m_pConnection.get(), "二级/*")), inFolder);
}

TEST_P(FileServerTest, OneEntryFolderEndsTheLoopAtOnceAndFindAnswersItsContext)
{
    MakeFile("Qv/only.txt");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    CFtpFileFind find(m_pConnection.get(), 7);
    EXPECT_EQ(find.GetContext(), 7u);
    ASSERT_TRUE(find.FindFile("*", INTERNET_FLAG_RELOAD));
    EXPECT_TRUE(find.GetFileName().IsEmpty()) << "no entry before the first FindNextFile";
    // The entry is loaded although the answer is 0, and a further call neither moves on nor clears
    // it.
    EXPECT_FALSE(find.FindNextFile()) << "the entry moved to is the last one";
    EXPECT_EQ(find.GetFileName(), "only.txt");
    EXPECT_FALSE(find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), "only.txt") << "stays on the last entry";
}

TEST_P(FileServerTest, EmptyFolderListsNothing)
{
    MakeFolder("Qv/空 目录");
    ASSERT_TRUE(EnterFolder({"Qv", "空 目录"}));
    CFtpFileFind find(m_pConnection.get(), 1);
    EXPECT_FALSE(find.FindFile("*", INTERNET_FLAG_RELOAD));
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_TRUE(find.GetFileName().IsEmpty());
    EXPECT_FALSE(find.IsDirectory());
}

// FindFile answers 0 both for a folder without entries and for one it could not read; the
// walk that removes folders must tell the two apart.
TEST_P(FileServerTest, ListingTellsAnEmptyFolderFromOneThatCannotBeRead)
{
    MakeFolder("Qv/空");
    MakeFile("Qv/满/a.txt");
    struct CCase
    {
        const char* pszMask;
        EFtpListing listing;
    };
    // A mask without a match counts as Empty, because the folder itself was read; a missing folder
    // is Failed.
    const CCase cases[] = {
        {"/Qv/满/*", EFtpListing::Done},
        {"/Qv/空/*", EFtpListing::Empty},
        {"/Qv/满/*.dwg", EFtpListing::Empty},
        {"/Qv/没有/*", EFtpListing::Failed},
    };
    // One search object serves the whole table, so a result left from the case before would show
    // up here.
    CFtpFileFind find(m_pConnection.get(), 1);
    for (const CCase& c : cases)
    {
        EXPECT_EQ(find.FindFile(c.pszMask, INTERNET_FLAG_RELOAD) != FALSE, c.listing == EFtpListing::Done)
            << c.pszMask;
        EXPECT_EQ(find.GetListing(), c.listing) << c.pszMask;
        EXPECT_EQ(find.GetListingError().IsEmpty(), c.listing != EFtpListing::Failed)
            << c.pszMask << ": the server's reason comes with a failure only";
    }
}

// Links are entries of their own: never folders, whatever they point to, so that a walk removes
// them and never enters them. (A link to a file may come as a file: it goes the same way.) MLSD's
// unique fact names a folder the same by every name.
TEST_P(FileServerTest, LinksAreListedAsLinksNeverAsFolders)
{
    MakeFile("Qv/real/x.txt");
    // The targets are relative to the folder of the link, so 'self' leads back to Qv. A walk that
    // followed it would find Qv inside Qv without end.
    fs::create_directory_symlink("real", Disk("Qv/to-folder"));
    fs::create_directory_symlink(".", Disk("Qv/self"));
    fs::create_symlink("real/x.txt", Disk("Qv/to-file"));
    ASSERT_TRUE(EnterFolder({"Qv"}));
    std::map<std::string, bool> folders;
    std::set<std::string> links;
    CFtpFileFind find(m_pConnection.get(), 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        const std::string strName = find.GetFileName().ToStdString();
        EXPECT_EQ(find.IsLink() != FALSE, find.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT) != FALSE) << strName;
        EXPECT_FALSE(find.IsLink() && find.IsDirectory()) << strName;
        // The unique fact belongs to MLSD replies, so the check is limited to that variant.
        if (GetParam() == EBackend::FtpMlsd && strName == "real")
        {
            EXPECT_FALSE(find.GetUnique().IsEmpty()) << "the server was asked for its unique fact";
        }
        folders[strName] = find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE;
        if (find.IsLink())
            links.insert(strName);
    }
    const std::map<std::string, bool> expected = {
        {"real", true}, {"to-folder", false}, {"self", false}, {"to-file", false}};
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(links.count("to-folder") + links.count("self"), 2u);
    EXPECT_EQ(links.count("real"), 0u);
    EXPECT_TRUE(m_pConnection->Remove("to-folder"));
    EXPECT_TRUE(m_pConnection->Remove("self"));
    EXPECT_TRUE(Exists("Qv/real/x.txt")) << "removing a link removes the link only";
    EXPECT_FALSE(Exists("Qv/to-folder"));
}

TEST_P(FileServerTest, ListingIsReadFromTheServerEachTime)
{
    MakeFile("Qv/one");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    EXPECT_EQ(ListCurrentFolder(m_pConnection.get()).size(), 1u);
    // Added on disk without the connection's knowledge; a listing kept from before would still
    // give one entry.
    MakeFile("Qv/two");
    EXPECT_EQ(ListCurrentFolder(m_pConnection.get()).size(), 2u);
}

TEST_P(FileServerTest, RemovesFilesAndThenTheEmptiedFolder)
{
    MakeFile("Qv/资料 夹/文件 一.txt");
    MakeFile("Qv/资料 夹/two.txt");
    ASSERT_TRUE(EnterFolder({"Qv", "资料 夹"}));
    EXPECT_TRUE(m_pConnection->Remove("文件 一.txt"));
    EXPECT_FALSE(Exists("Qv/资料 夹/文件 一.txt"));
    EXPECT_FALSE(m_pConnection->Remove("文件 一.txt")) << "already gone";
    EXPECT_TRUE(m_pConnection->Remove("two.txt"));
    ASSERT_TRUE(EnterFolder({"Qv"}));
    EXPECT_FALSE(m_pConnection->Remove("资料 夹")) << "a folder is not a file";
    EXPECT_TRUE(m_pConnection->RemoveDirectory("资料 夹"));
    EXPECT_FALSE(Exists("Qv/资料 夹"));
    EXPECT_FALSE(m_pConnection->RemoveDirectory("资料 夹")) << "already gone";
    EXPECT_FALSE(m_pConnection->RemoveDirectory("/")) << "never the root";
}

TEST_P(FileServerTest, RemovingAFolderThatStillHoldsSomethingFails)
{
    MakeFile("Qv/满/f");
    MakeFolder("Qv/有子目录/sub");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    EXPECT_FALSE(m_pConnection->RemoveDirectory("满"));
    EXPECT_FALSE(m_pConnection->RemoveDirectory("有子目录"));
    EXPECT_TRUE(Exists("Qv/满/f"));
    EXPECT_TRUE(Exists("Qv/有子目录/sub"));
}

TEST_P(FileServerTest, ThreeLevelTreeIsRemovedDepthFirst)
{
    // The item has dot files at two levels and an empty folder at the bottom. Anything the walk
    // overlooks makes the removal of the folder around it fail, so one missed name shows up at the
    // end.
    const CString strItem = "Qv/Resource/202612220001";
    MakeFile(strItem + "/item.dwg");
    MakeFile(strItem + "/.hidden");
    MakeFile(strItem + "/一级 A/a.txt");
    MakeFile(strItem + "/一级 A/二级/b.txt");
    MakeFile(strItem + "/一级 A/二级/三级/c.txt");
    MakeFile(strItem + "/一级 A/二级/三级/.keep");
    MakeFolder(strItem + "/一级 A/二级/三级/空");
    MakeFile(strItem + "/一级 B/d.txt");
    MakeFile("Qv/Resource/202612220002/keep.txt");

    // EmptyFolder leaves the folder it was given in place, so the item itself is removed from its
    // parent afterwards.
    EmptyFolder({"Qv", "Resource", "202612220001"});
    ASSERT_TRUE(EnterFolder({"Qv", "Resource"}));
    EXPECT_TRUE(m_pConnection->RemoveDirectory("202612220001"));

    EXPECT_FALSE(Exists(strItem));
    EXPECT_TRUE(Exists("Qv/Resource/202612220002/keep.txt")) << "the neighbour stays";
}

TEST_P(FileServerTest, ClosedConnectionRefusesEverything)
{
    MakeFile("Qv/f");
    m_pConnection->Close();
    EXPECT_FALSE(m_pConnection->IsOpen());
    EXPECT_FALSE(m_pConnection->SetCurrentDirectory("Qv"));
    EXPECT_FALSE(m_pConnection->Remove("Qv/f"));
    CFtpFileFind find(m_pConnection.get(), 1);
    EXPECT_FALSE(find.FindFile("*", INTERNET_FLAG_RELOAD));
    EXPECT_FALSE(m_pConnection->CreateDirectory("Qv/new"));
    // The local file exists, so the upload is refused because of the closed connection and not for
    // want of a source.
    const std::string strLocal = LocalFile("local.bin", "x");
    EXPECT_FALSE(m_pConnection->PutFile(CString::FromUtf8(strLocal), "Qv/g"));
    EXPECT_FALSE(m_pConnection->GetFile("Qv/f", CString::FromUtf8(strLocal)));
    EXPECT_TRUE(Exists("Qv/f"));
    EXPECT_FALSE(Exists("Qv/new"));
    EXPECT_FALSE(Exists("Qv/g"));
}

TEST_P(FileServerTest, CreatesFoldersOneLevelAtATime)
{
    MakeFolder("Qv");
    ASSERT_TRUE(EnterFolder({"Qv"}));
    EXPECT_TRUE(m_pConnection->CreateDirectory("Resource"));
    EXPECT_TRUE(m_pConnection->CreateDirectory("/Qv/Resource/图纸 资料"));
    EXPECT_TRUE(fs::is_directory(Disk("Qv/Resource/图纸 资料"))) << "UTF-8 on disk";
    EXPECT_EQ(Current(), "/Qv") << "making a folder does not enter it";
    // A name that is taken, a child of a missing parent, the root and an empty name. The second
    // must not make its parent on the way, as checked at the end.
    const char* const refused[] = {"Resource", "missing/child", "/", ""};
    for (const char* pszName : refused)
        EXPECT_FALSE(m_pConnection->CreateDirectory(pszName)) << CString(pszName).ToUtf8();
    EXPECT_FALSE(Exists("Qv/missing"));
}

TEST_P(FileServerTest, UploadsAndDownloadsFilesWithChineseNamesByteForByte)
{
    MakeFolder("Qv/Resource/202612220001");
    // Every byte value, line ends and NULs included, and more than one block.
    std::string strContent;
    // 7 and 256 have no common factor, so 256 steps pass through every byte value once: 0, 7, 14
    // and so on. The 307200 bytes hold 1200 such rounds.
    for (int i = 0; i < 300 * 1024; ++i)
        strContent += static_cast<char>((i * 7) % 256);
    const std::string strLocal = LocalFile("本地 文件.bin", strContent);
    ASSERT_TRUE(EnterFolder({"Qv", "Resource"}));
    long long nLastDone = -1;
    long long nLastTotal = -1;
    const auto progress = [&](long long nDone, long long nTotal)
    {
        EXPECT_GE(nDone, nLastDone) << "progress only grows";
        nLastDone = nDone;
        nLastTotal = nTotal;
        // true lets the transfer go on; stopHalfWay in a later test returns false to break it off.
        return true;
    };
    ASSERT_TRUE(
        m_pConnection->PutFile(CString::FromUtf8(strLocal), "202612220001/装配图 第1版.dwg", progress))
        << m_pConnection->GetLastErrorText().ToUtf8();
    EXPECT_EQ(ReadDisk("Qv/Resource/202612220001/装配图 第1版.dwg"), strContent);
    EXPECT_EQ(nLastDone, static_cast<long long>(strContent.size()));
    EXPECT_EQ(nLastTotal, static_cast<long long>(strContent.size()));
    EXPECT_EQ(Current(), "/Qv/Resource");

    // A second upload of that name replaces the file.
    const std::string strSmaller = LocalFile("小.txt", "short");
    ASSERT_TRUE(
        m_pConnection->PutFile(CString::FromUtf8(strSmaller), "/Qv/Resource/202612220001/装配图 第1版.dwg"));
    EXPECT_EQ(ReadDisk("Qv/Resource/202612220001/装配图 第1版.dwg"), "short");

    MakeFile("Qv/Resource/202612220001/说明.txt");
    std::ofstream(Disk("Qv/Resource/202612220001/说明.txt"), std::ios::binary) << strContent;
    const std::string strCopy = m_strLocalDir + "/" + CString("副本.txt").ToUtf8();
    // Back to -1, because the upload left the full size here and the download counts from the
    // start again.
    nLastDone = -1;
    ASSERT_TRUE(m_pConnection->GetFile("202612220001/说明.txt", CString::FromUtf8(strCopy), progress))
        << m_pConnection->GetLastErrorText().ToUtf8();
    EXPECT_EQ(ReadLocal(strCopy), strContent);
    EXPECT_EQ(nLastDone, static_cast<long long>(strContent.size()));
    EXPECT_EQ(LocalEntries(), 3u) << "no temporary file is left beside the copy";
}

// A download is an ordinary new file: the mode the umask allows, given when it is made (the umask
// is never changed to read it, which would hit files other threads make meanwhile).
TEST_P(FileServerTest, DownloadGetsTheModeTheUmaskAllows)
{
    MakeFile("Qv/a.txt");
    const std::string strLocal = LocalFile("copy.txt", "old");
    // 0666 without the mask bits gives 0644, 0640 and 0600. The target exists from the start and
    // is replaced in each round, so a mode kept from the old file could not match all three.
    for (const mode_t nMask : {mode_t(022), mode_t(027), mode_t(077)})
    {
        // The umask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        const mode_t nBefore = ::umask(nMask);
        const BOOL bDone = m_pConnection->GetFile("/Qv/a.txt", CString::FromUtf8(strLocal));
        ::umask(nBefore);
        ASSERT_TRUE(bDone) << m_pConnection->GetLastErrorText().ToUtf8();
        struct stat info
        {
        };
        ASSERT_EQ(::stat(strLocal.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~nMask) << std::oct << nMask;
    }
}

TEST_P(FileServerTest, FailedTransfersLeaveNothingHalfDone)
{
    MakeFolder("Qv/Resource/item");
    MakeFile("Qv/Resource/item/there.txt");
    const std::string strLocal = LocalFile("big.bin", std::string(512 * 1024, 'b'));
    const CString strLocalGbk = CString::FromUtf8(strLocal);
    ASSERT_TRUE(EnterFolder({"Qv", "Resource"}));

    // The failures come from different ends: no folder on the server, no local source, a local
    // folder as the source. None may leave a name on the server.
    EXPECT_FALSE(m_pConnection->PutFile(strLocalGbk, "missing/x.bin"));
    EXPECT_FALSE(Exists("Qv/Resource/missing"));
    EXPECT_FALSE(m_pConnection->PutFile(CString::FromUtf8(m_strLocalDir + "/none"), "item/none.bin"));
    EXPECT_FALSE(m_pConnection->PutFile(CString::FromUtf8(m_strLocalDir), "item/folder.bin"))
        << "a folder is no file";
    EXPECT_FALSE(Exists("Qv/Resource/item/none.bin"));
    EXPECT_FALSE(Exists("Qv/Resource/item/folder.bin"));

    // Stopped half-way: the part that arrived is removed again.
    const auto stopHalfWay = [](long long nDone, long long nTotal) { return nDone < 200 * 1024; };
    // The source has 524288 bytes and the callback says stop once 204800 or more are reported, so
    // the transfer breaks off with part of the file already sent.
    EXPECT_FALSE(m_pConnection->PutFile(strLocalGbk, "item/stopped.bin", stopHalfWay));
    EXPECT_FALSE(m_pConnection->GetLastErrorText().IsEmpty());
    EXPECT_FALSE(Exists("Qv/Resource/item/stopped.bin"));

    // A failed download keeps what the local file held before.
    const std::string strKept = LocalFile("kept.txt", "before");
    const CString strKeptGbk = CString::FromUtf8(strKept);
    EXPECT_FALSE(m_pConnection->GetFile("item/missing.txt", strKeptGbk));
    EXPECT_FALSE(m_pConnection->GetFile("item", strKeptGbk)) << "a folder is no file";
    // As large as the upload, so that the same callback stops this download too before its end;
    // kept.txt must still hold its old text.
    std::ofstream(Disk("Qv/Resource/item/big.bin"), std::ios::binary) << std::string(512 * 1024, 'c');
    EXPECT_FALSE(m_pConnection->GetFile("item/big.bin", strKeptGbk, stopHalfWay));
    EXPECT_EQ(ReadLocal(strKept), "before");
    EXPECT_EQ(LocalEntries(), 2u) << "no temporary file is left";

    // The session goes on after the failures.
    EXPECT_TRUE(m_pConnection->PutFile(strLocalGbk, "item/after.bin"));
    EXPECT_EQ(ReadDisk("Qv/Resource/item/after.bin").size(), 512u * 1024u);
    EXPECT_EQ(ReadDisk("Qv/Resource/item/there.txt"), "content");
}

// Test names in GoogleTest may hold letters, digits and underscores, hence no blanks or dashes
// here. The array is indexed by the enum value.
std::string BackendName(const ::testing::TestParamInfo<EBackend>& info)
{
    const char* const names[] = {"LocalFolder", "FtpMlsd", "FtpList"};
    return names[static_cast<int>(info.param)];
}

// Each TEST_P above runs once per value, so the same expectations have to hold for the three back
// ends.
INSTANTIATE_TEST_SUITE_P(Backends, FileServerTest,
                         ::testing::Values(EBackend::Local, EBackend::FtpMlsd, EBackend::FtpList),
                         BackendName);

// Logging in: the password comes from the environment or .netrc, never from us.
class FtpLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        m_pServer = CFtpTestServer::Shared();
        ASSERT_NE(m_pServer, nullptr);
    }

    CFtpLogin UserLogin() const
    {
        CFtpLogin login = AnonymousLogin(*m_pServer);
        login.strUser = m_pServer->User();
        // The login holds the name of a variable and not the password, which is looked up when the
        // connection is opened; tests therefore set or clear it before Open.
        login.strPasswordVariable = "QV_TEST_FTP_PASSWORD";
        return login;
    }

    CFtpTestServer* m_pServer = nullptr;
};

TEST_F(FtpLoginTest, PasswordFromTheEnvironmentLogsIn)
{
    setenv("QV_TEST_FTP_PASSWORD", m_pServer->Password().c_str(), 1);
    CString strError;
    EXPECT_TRUE(CCurlFtpConnection::Open(UserLogin(), &strError)) << strError.ToUtf8();

    setenv("QV_TEST_FTP_PASSWORD", "wrong", 1);
    EXPECT_FALSE(CCurlFtpConnection::Open(UserLogin(), &strError));
    EXPECT_FALSE(strError.IsEmpty());
    unsetenv("QV_TEST_FTP_PASSWORD");
}

TEST_F(FtpLoginTest, PasswordFromNetrcLogsIn)
{
    unsetenv("QV_TEST_FTP_PASSWORD");
    char pattern[] = "/tmp/qvnetrc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string strNetrc = std::string(pattern) + "/netrc";
    std::ofstream(strNetrc) << "machine " << m_pServer->Host() << " login " << m_pServer->User()
                            << " password " << m_pServer->Password() << "\n";
    CFtpLogin login = UserLogin();
    login.strNetrcFile = CString::FromUtf8(strNetrc);
    CString strError;
    EXPECT_TRUE(CCurlFtpConnection::Open(login, &strError)) << strError.ToUtf8();

    // Opening the stream again empties the file. The same login now fails, which shows that the
    // file is read at each Open.
    std::ofstream(strNetrc) << "machine " << m_pServer->Host() << " login " << m_pServer->User()
                            << " password wrong\n";
    EXPECT_FALSE(CCurlFtpConnection::Open(login, &strError));
    fs::remove_all(pattern);
}

TEST_F(FtpLoginTest, NoServerOnThePortFailsToOpen)
{
    // Starting and stopping a server gives a port on which nothing listens any more; the login is
    // built in between, while host and port are known.
    CFtpTestServer stopped;
    ASSERT_TRUE(stopped.Start()) << stopped.LastError();
    CFtpLogin login = AnonymousLogin(stopped);
    stopped.Stop();
    CString strError;
    EXPECT_FALSE(CCurlFtpConnection::Open(login, &strError));
    EXPECT_FALSE(strError.IsEmpty());
}

TEST_F(FtpLoginTest, ManyRequestsShareOneSession)
{
    // The server is shared and its count includes sessions of earlier tests, so the difference is
    // what says something.
    const int nBefore = m_pServer->SessionCount();
    CString strError;
    std::unique_ptr<CCurlFtpConnection> pFtp =
        CCurlFtpConnection::Open(AnonymousLogin(*m_pServer), &strError);
    ASSERT_TRUE(pFtp) << strError.ToUtf8();
    fs::create_directories(fs::path(m_pServer->RootFolder()) / "session");
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE(pFtp->SetCurrentDirectory("/session"));
        EXPECT_EQ(ListCurrentFolder(pFtp.get()).size(), 0u);
        // Failing requests are part of the loop because an error must not cost the session and
        // force a new login.
        EXPECT_FALSE(pFtp->SetCurrentDirectory("missing"));
        EXPECT_FALSE(pFtp->Remove("missing.txt"));
    }
    pFtp->SetUseMlsd(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ListCurrentFolder(pFtp.get()).size(), 0u);
    EXPECT_EQ(m_pServer->SessionCount() - nBefore, 1);
    fs::remove_all(fs::path(m_pServer->RootFolder()) / "session");
}

TEST_F(FtpLoginTest, ServerWithoutMlsdIsListedWithListDotFilesIncluded)
{
    CFtpTestServer older;
    // This server is started without MLSD, so Open has to settle on LIST by itself, unlike the
    // FtpList variant, which is switched over afterwards.
    ASSERT_TRUE(older.Start(false)) << older.LastError();
    const fs::path folder = fs::path(older.RootFolder()) / gbk::ToUtf8("旧 服务器");
    fs::create_directories(folder / "sub");
    std::ofstream(folder / ".keep") << "x";
    CString strError;
    std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(AnonymousLogin(older), &strError);
    ASSERT_TRUE(pFtp) << strError.ToUtf8();
    EXPECT_FALSE(pFtp->UsesMlsd());
    ASSERT_TRUE(pFtp->SetCurrentDirectory("旧 服务器"));
    const std::set<CListed> expected = {{".keep", false, false}, {"sub", true, true}};
    EXPECT_EQ(AsSet(ListCurrentFolder(pFtp.get())), expected);
}

// Some servers never remove the folder a session stands in (the misbehaving one, too): removing
// the current folder steps out of it first, by its path as by ".".
TEST_F(FtpLoginTest, TheFolderTheSessionStandsInIsLeftAndRemoved)
{
    CFtpTestServer server;
    ASSERT_TRUE(server.StartMisbehaving()) << server.LastError();
    const fs::path root = server.RootFolder();
    fs::create_directories(root / "Qv" / "a" / "b");
    CString strError;
    std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(AnonymousLogin(server), &strError);
    ASSERT_TRUE(pFtp) << strError.ToUtf8();
    ASSERT_TRUE(pFtp->SetCurrentDirectory("/Qv/a/b"));
    EXPECT_TRUE(pFtp->RemoveDirectory("/Qv/a/b")) << pFtp->GetLastErrorText().ToUtf8();
    EXPECT_FALSE(fs::exists(root / "Qv" / "a" / "b"));
    CString strCurrent;
    pFtp->GetCurrentDirectory(strCurrent);
    EXPECT_EQ(strCurrent, "/Qv/a");
    EXPECT_TRUE(pFtp->RemoveDirectory(".")) << pFtp->GetLastErrorText().ToUtf8();
    EXPECT_FALSE(fs::exists(root / "Qv" / "a"));
    pFtp->GetCurrentDirectory(strCurrent);
    EXPECT_EQ(strCurrent, "/Qv");
}

// The local folder writes and reads files only below its root, whatever links lie there.
TEST(LocalFolderTransfers, NeverGoThroughASymbolicLink)
{
    char pattern[] = "/tmp/qvlocallink-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    fs::create_directories(base / "root/Qv");
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside/secret.txt") << "secret";
    std::ofstream(base / "upload.txt") << "upload";
    // The two links cover two positions: 'linked' stands in the middle of a path, 'secret.txt' at
    // its end.
    fs::create_directory_symlink(base / "outside", base / "root/Qv/linked");
    fs::create_symlink(base / "outside/secret.txt", base / "root/Qv/secret.txt");

    CLocalFtpConnection connection(CString::FromUtf8((base / "root").string()));
    const CString strUpload = CString::FromUtf8((base / "upload.txt").string());
    const CString strCopy = CString::FromUtf8((base / "copy.txt").string());
    // Upload and download are tried through both links. One upload aims at a new name, the others
    // at a file that exists outside, and nothing outside may change.
    EXPECT_FALSE(connection.PutFile(strUpload, "/Qv/linked/new.txt"));
    EXPECT_FALSE(connection.PutFile(strUpload, "/Qv/linked/secret.txt"));
    EXPECT_FALSE(connection.PutFile(strUpload, "/Qv/secret.txt")) << "not written through the link";
    EXPECT_FALSE(connection.GetFile("/Qv/linked/secret.txt", strCopy));
    EXPECT_FALSE(connection.GetFile("/Qv/secret.txt", strCopy));
    EXPECT_FALSE(connection.CreateDirectory("/Qv/linked/made"));

    EXPECT_FALSE(fs::exists(base / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(base / "outside/made"));
    EXPECT_FALSE(fs::exists(base / "copy.txt"));
    std::ifstream secret(base / "outside/secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), std::istreambuf_iterator<char>()),
              "secret");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base / "root/Qv/secret.txt")))
        << "a refused upload removes nothing";
    fs::remove_all(base);
}

// The local folder never reaches outside its root through a symbolic link: not by entering it,
// listing it, passing through it on a longer path, nor by removing it.
TEST(LocalFolderTest, LinkOutOfTheRootIsNeverFollowed)
{
    char pattern[] = "/tmp/qvlocallink-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path top = pattern;
    const fs::path outside = top / "outside";
    fs::create_directories(outside / "sub");
    std::ofstream(outside / "f.txt") << "keep";
    std::ofstream(outside / "sub" / "g.txt") << "keep";
    fs::create_directories(top / "root" / "Qv" / "Resource");
    fs::create_directory_symlink(outside, top / "root" / "Qv" / "Resource" / "link");
    fs::create_directory_symlink(outside, top / "root" / "Qv" / "Resource" / "gone");

    CLocalFtpConnection connection(CString::FromUtf8((top / "root").string()));
    EXPECT_FALSE(connection.SetCurrentDirectory("/Qv/Resource/link"));
    // Here the link is in the middle: sub is a real folder, so a check of the last name alone
    // would let it pass.
    EXPECT_FALSE(connection.SetCurrentDirectory("/Qv/Resource/link/sub"));
    CFtpFileFind find(&connection, 1);
    EXPECT_FALSE(find.FindFile("/Qv/Resource/link/*", INTERNET_FLAG_RELOAD));
    EXPECT_FALSE(find.FindFile("/Qv/Resource/link/sub/*", INTERNET_FLAG_RELOAD));
    EXPECT_FALSE(connection.Remove("/Qv/Resource/link/f.txt"));
    EXPECT_FALSE(connection.Remove("/Qv/Resource/link/sub/g.txt"));
    EXPECT_FALSE(connection.RemoveDirectory("/Qv/Resource/link/sub"));
    EXPECT_FALSE(connection.RemoveDirectory("/Qv/Resource/link"));

    ASSERT_TRUE(connection.SetCurrentDirectory("/Qv/Resource"));
    ASSERT_TRUE(find.FindFile("*", INTERNET_FLAG_RELOAD));
    // Resource holds nothing but the two links, so whichever comes first will do.
    find.FindNextFile();
    EXPECT_FALSE(find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) << "a link is listed as a file";
    EXPECT_TRUE(connection.Remove("gone"));
    // A plain exists would follow the link and answer for its target, while the question is
    // whether the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(top / "root" / "Qv" / "Resource" / "gone")));

    EXPECT_TRUE(fs::exists(outside / "f.txt"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "g.txt"));
    fs::remove_all(top);
}
