// Faults while the view writes: a read-only or locked SQLite file, a PostgreSQL server stopped
// before and during a rename and a deletion, an FTP server stopped during an upload, a full disk
// under the INI file. The view keeps running, the user is told what failed, a rename or a deletion
// is all or nothing, and nothing already saved is lost.
#include "hostilefixture.h"

#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/profile.h"
#include "testsupport/postgresserver.h"

#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
bool Contains(const std::vector<std::string>& texts, const char* pszPart)
{
    const std::string strPart = gbk::ToUtf8(pszPart);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& s) { return s.find(strPart) != std::string::npos; });
}

std::string ReadBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A user's in-place edit of one cell of the editor's extension list.
std::function<void(CDialog*)> EditCell(int nRow, int nColumn, const char* pszText)
{
    const std::string strUtf8 = gbk::ToUtf8(pszText);
    return [=](CDialog* pDlg)
    {
        auto* pList = static_cast<CListCtrl*>(pDlg->GetDlgItem(IDC_ITEM_EXT_LIST));
        ASSERT_NE(pList, nullptr);
        ASSERT_TRUE(pList->EditSubItem(nRow, nColumn));
        auto* pEditor = pList->GetWidget()->findChild<QLineEdit*>();
        ASSERT_NE(pEditor, nullptr);
        pEditor->setText(QString::fromUtf8(strUtf8.c_str()));
        pList->EndEditing(TRUE);
    };
}

// Makes a file or folder unwritable for its life, also for root (the immutable attribute).
class CReadOnly
{
public:
    explicit CReadOnly(std::string strPath) : m_strPath(std::move(strPath))
    {
        m_bImmutable = geteuid() == 0 && Run("chattr +i");
        if (!m_bImmutable)
            fs::permissions(m_strPath,
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    }
    ~CReadOnly()
    {
        if (m_bImmutable)
            Run("chattr -i");
        else
            fs::permissions(m_strPath, fs::perms::owner_write, fs::perm_options::add);
    }

private:
    bool Run(const char* pszCommand) const
    {
        return std::system((std::string(pszCommand) + " '" + m_strPath + "' 2>/dev/null").c_str()) == 0;
    }
    std::string m_strPath;
    bool m_bImmutable = false;
};
} // namespace

// The view on a base of two items with documents and folders, and what every fault test checks.
class WriteFaults : public CHostileFixture
{
protected:
    void SetUp() override
    {
        CHostileFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_strA = AddItem(kView, "A", 1, true);
        m_strB = AddItem("A\\", "B", 1, true);
    }

    void OpenAndRecord()
    {
        m_pView = OpenView();
        ASSERT_NE(m_pView, nullptr);
        m_hA = FindPath(m_pView->m_tree, {kPrompt, "A"});
        ASSERT_NE(m_hA, nullptr);
        m_tablesBefore = Tables();
        m_filesBefore = Files();
        m_treeBefore = TreePaths(m_pView->m_tree);
    }

    // A rename that cannot be saved: the editor stays open with the reason; the tree keeps the name.
    void ExpectRenameRefused(const char* pszReason)
    {
        const size_t nFirst = CAutomation::MessageBoxes().size();
        EXPECT_EQ(Rename(m_pView, m_hA, "新名").nResult, IDCANCEL);
        EXPECT_TRUE(Contains(MessageTexts(nFirst), pszReason))
            << testing::PrintToString(MessageTexts(nFirst));
        EXPECT_EQ(m_pView->m_tree.GetItemText(m_hA), "A");
        EXPECT_EQ(TreePaths(m_pView->m_tree), m_treeBefore);
    }

    // A deletion that cannot run: the dialog stays open with the reason; the tree keeps the item.
    void ExpectDeletionRefused(const char* pszReason)
    {
        const size_t nFirst = CAutomation::MessageBoxes().size();
        CAutomation::AnswerNextMessageBox(IDYES);
        bool bStillOpen = false;
        const CDialogRecord record = RunDeleteDialog(
            m_pView, m_hA,
            CDialogScript().Press(IDOK).Call([&](CDialog*) { bStillOpen = true; }).Press(IDCANCEL));
        EXPECT_EQ(record.nResult, IDCANCEL);
        EXPECT_TRUE(bStillOpen);
        EXPECT_TRUE(Contains(MessageTexts(nFirst), pszReason))
            << testing::PrintToString(MessageTexts(nFirst));
        EXPECT_EQ(TreePaths(m_pView->m_tree), m_treeBefore);
        CAutomation::Reset();
    }

    void ExpectNothingChanged()
    {
        EXPECT_EQ(Tables(), m_tablesBefore);
        EXPECT_EQ(Files(), m_filesBefore);
    }

    CString m_strA;
    CString m_strB;
    CResourceMainView* m_pView = nullptr;
    HTREEITEM m_hA = nullptr;
    std::vector<std::string> m_tablesBefore;
    std::map<std::string, std::string> m_filesBefore;
    std::vector<std::string> m_treeBefore;
};

class SqliteWriteFaults : public WriteFaults
{
};

TEST_P(SqliteWriteFaults, AReadOnlyDatabaseFileRefusesEachWriteWithItsReason)
{
    const std::string strDb = m_pInst->Path("data/pdm.sqlite");
    {
        // Read-only from the start, as a file copied from a medium or a share without write access.
        CReadOnly file(strDb);
        CReadOnly folder(m_pInst->Path("data"));
        OpenAndRecord();
        ASSERT_FALSE(HasFatalFailure());

        const size_t nFirst = CAutomation::MessageBoxes().size();
        EXPECT_EQ(NewItem(m_pView, m_pView->m_rootItem.GetItem(), "新").nResult, IDCANCEL);
        EXPECT_TRUE(Contains(MessageTexts(nFirst), "视图项保存失败, 数据库保持原样"))
            << testing::PrintToString(MessageTexts(nFirst));
        CAutomation::Reset();
        ExpectRenameRefused("attempt to write a readonly database");
        CAutomation::Reset();
        ExpectDeletionRefused("删除数据库中的数据失败");
        // A document: its file is uploaded, its row refused, and the file goes again.
        const CString strFile = LocalFile("图纸.txt", "drawing");
        const size_t nBeforeAttach = CAutomation::MessageBoxes().size();
        ManageDocuments(m_pView, m_hA,
                        [&](CQVDocManageDlg& dlg)
                        {
                            CDocFileChooser::QueueFilesToAttach({strFile});
                            dlg.OnAdd();
                        });
        EXPECT_TRUE(Contains(MessageTexts(nBeforeAttach), "readonly"))
            << testing::PrintToString(MessageTexts(nBeforeAttach));
        ExpectNothingChanged();
    }
    // The view still answers: a refresh shows the same tree.
    CAutomation::ChooseNextMenuItem(3);
    RightClickItem(m_pView->m_tree, m_pView->m_rootItem.GetItem());
    EXPECT_EQ(TreePaths(m_pView->m_tree), m_treeBefore);
}

// The deletion's refusal on a failed write is shown on the read-only file; a lock costs the busy
// timeout per write, so one write is tried here.
TEST_P(SqliteWriteFaults, ALockedDatabaseRefusesARenameAndTheNextTryGoesThrough)
{
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    // Another program holds the write lock for the whole time.
    ASSERT_TRUE(m_pInst->Execute({"BEGIN IMMEDIATE"}));
    const auto start = std::chrono::steady_clock::now();
    ExpectRenameRefused("database is locked");
    std::printf("locked database: the rename gave up after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(m_pInst->Execute({"ROLLBACK"}));
    ExpectNothingChanged();

    // The lock is gone: the same view renames, its sub-tree with it.
    ASSERT_EQ(Rename(m_pView, m_hA, "新名").nResult, IDOK) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(m_pInst->QueryText({"SELECT PathName FROM QvresAll_View WHERE UpCode = ?", {m_strB}}),
              "新名\\");
}

// A small file system that is full: the captions cannot be written, the INI file keeps every byte,
// the user is told, and the item itself is saved.
TEST_P(SqliteWriteFaults, AFullDiskKeepsTheIniFileAndTheUserIsTold)
{
    const std::string strFolder = m_pInst->Path("yelt/spt");
    const std::string strSaved = m_pInst->Path("spt-saved");
    fs::copy(strFolder, strSaved, fs::copy_options::recursive);
    if (mount("tmpfs", strFolder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP()
            << "a small tmpfs cannot be mounted here (needs root): the INI writer's behaviour on a full disk "
               "is covered by WriterOnAFullDiskKeepsTheFile";
    struct CUnmount
    {
        std::string strPath;
        ~CUnmount() { umount2(strPath.c_str(), MNT_DETACH); }
    } unmount{strFolder};
    fs::copy(strSaved, strFolder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string strIni = m_pInst->Path("yelt/spt/qvpdmcad.ini");
    m_pInst->SetSetting("资源视图信息", "视图其他1", "旧的名称");
    const std::string strIniBefore = ReadBytes(strIni);
    ASSERT_FALSE(strIniBefore.empty());
    {
        std::ofstream filler(strFolder + "/filler", std::ios::binary);
        const std::string strBlock(4096, 'x');
        while (filler.write(strBlock.data(), static_cast<std::streamsize>(strBlock.size())) && filler.flush())
        {
        }
    }
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());

    const size_t nFirst = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord editor = RunEditor(m_pView, m_pView->m_rootItem.GetItem(), kRootNew,
                                           CDialogScript()
                                               .SetText(IDC_ITEM_NAME, "新")
                                               .Call(EditCell(0, 0, "一个更长的新名称"))
                                               .Press(IDOK)
                                               .Press(IDCANCEL));
    EXPECT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts(nFirst));
    EXPECT_TRUE(Contains(MessageTexts(nFirst), "未能写入配置文件"))
        << testing::PrintToString(MessageTexts(nFirst));
    EXPECT_EQ(ReadBytes(strIni), strIniBefore);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
                    {kView, kView, "新"}),
              1);
    for (const auto& entry : fs::directory_iterator(strFolder))
        EXPECT_TRUE(entry.path().filename() == "filler" ||
                    fs::exists(fs::path(strSaved) / entry.path().filename()))
            << entry.path() << ": no temporary file is left behind";
}

// Without root a file-size limit stands for the full disk: the writer runs in a child process that
// may not write more than the file holds now.
TEST_P(SqliteWriteFaults, WriterOnAFullDiskKeepsTheFile)
{
    m_pInst->SetSetting("资源视图信息", "视图其他1", "旧的名称");
    const std::string strIni = m_pInst->Path("yelt/spt/qvpdmcad.ini");
    const std::string strBefore = ReadBytes(strIni);
    const CString strIniGbk = CString::FromUtf8(strIni);
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t nLimit = static_cast<rlim_t>(strBefore.size());
        const rlimit limit{nLimit, nLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        const BOOL bWritten =
            WritePrivateProfileString("资源视图信息", "视图其他1", "一个比原来长得多的新名称", strIniGbk);
        _exit(bWritten ? 1 : 0);
    }
    ASSERT_GT(pid, 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "the write reports its failure";
    EXPECT_EQ(ReadBytes(strIni), strBefore);
}

INSTANTIATE_TEST_SUITE_P(Setups, SqliteWriteFaults,
                         ::testing::Values(CHostileSetup{CTestDb::Sqlite, EFileServer::LocalFolder}),
                         HostileSetupName);

class PostgresWriteFaults : public WriteFaults
{
protected:
    void TearDown() override
    {
        if (m_bHalted)
            CPostgresServer::Shared()->Resume(); // for the tests after a failed one
        WriteFaults::TearDown();
    }
    void Halt()
    {
        m_bHalted = true;
        ASSERT_TRUE(CPostgresServer::Shared()->Halt());
    }
    // After the server came back: the test's own connection is opened again.
    void ServerBack()
    {
        ASSERT_TRUE(CPostgresServer::Shared()->Resume());
        m_bHalted = false;
        ASSERT_TRUE(m_pInst->Reconnect()) << m_pInst->Error();
    }
    // The statement on the table waits, so that the server can be stopped while it runs.
    void SlowDown(const char* pszEvent, const char* pszTable)
    {
        ASSERT_TRUE(
            m_pInst->Execute({"CREATE FUNCTION qv_slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(10); "
                              "RETURN NEW; END $$ LANGUAGE plpgsql"}));
        ASSERT_TRUE(m_pInst->Execute({CString("CREATE TRIGGER qv_slow BEFORE ") + pszEvent + " ON " +
                                      pszTable + " FOR EACH ROW EXECUTE FUNCTION qv_slow()"}));
    }
    // Stops the server as soon as the user's action waits in the slowed statement; m_bSawWait
    // tells whether it got that far.
    std::thread HaltWhenWaiting()
    {
        m_bHalted = true;
        return std::thread(
            [this]
            {
                CPostgresServer* pServer = CPostgresServer::Shared();
                for (int i = 0; i < 200 && !m_bSawWait; ++i)
                {
                    std::string strOutput;
                    pServer->Psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'",
                                  &strOutput);
                    m_bSawWait = strOutput.rfind("1", 0) == 0;
                    if (!m_bSawWait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                pServer->Halt();
            });
    }
    std::atomic<bool> m_bSawWait{false};
    bool m_bHalted = false;
};

TEST_P(PostgresWriteFaults, AServerStoppedBeforeARenameAndADeletionChangesNothing)
{
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    Halt();
    ExpectRenameRefused("terminating connection due to administrator command");
    CAutomation::Reset();
    // The listing fails, so the deletion refuses to run on an incomplete list.
    ExpectDeletionRefused("删除列表未能完整读出");
    ServerBack();
    ExpectNothingChanged();

    // The server is back: the same view saves again.
    CAutomation::Reset();
    EXPECT_EQ(Rename(m_pView, m_hA, "新名").nResult, IDOK) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(m_pInst->QueryText({"SELECT PathName FROM QvresAll_View WHERE UpCode = ?", {m_strB}}),
              "新名\\");
}

TEST_P(PostgresWriteFaults, AServerStoppedDuringARenameUndoesAllOfIt)
{
    SlowDown("UPDATE OF Other1", "EngineerViewDoc"); // the last statement of the rename
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    std::thread halt = HaltWhenWaiting();
    ExpectRenameRefused("terminating connection due to administrator command");
    halt.join();
    EXPECT_TRUE(m_bSawWait) << "the server was stopped while the rename waited in its last statement";
    ServerBack();
    ExpectNothingChanged();
}

TEST_P(PostgresWriteFaults, AServerStoppedDuringADeletionUndoesAllOfIt)
{
    SlowDown("DELETE", "QvresAll_View"); // after every documents statement of the deletion
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    std::thread halt = HaltWhenWaiting();
    ExpectDeletionRefused("删除数据库中的数据失败");
    halt.join();
    EXPECT_TRUE(m_bSawWait) << "the server was stopped while the deletion waited in its row statement";
    ServerBack();
    ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(Setups, PostgresWriteFaults,
                         ::testing::Values(CHostileSetup{CTestDb::Postgres, EFileServer::LocalFolder}),
                         HostileSetupName);

class FtpWriteFaults : public WriteFaults
{
};

// The server goes away while the second of two files is on its way: the first stays attached with
// its row and file, the second has no row, and the user is told which file failed.
TEST_P(FtpWriteFaults, AServerStoppedDuringAnUploadKeepsWhatWasAttached)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    UseFtpServer(server);
    const CString strFirst = LocalFile("一.txt", "first");
    const CString strSecond = LocalFile("二.bin", std::string(64 << 20, 'x'));
    OpenAndRecord();
    ASSERT_FALSE(HasFatalFailure());

    CProgressWatcher watcher;
    bool bStopped = false;
    bool bFirstThere = false;
    watcher.m_onSample = [&](const CProgressSample& sample)
    {
        if (bStopped || sample.strText.Find("(2/2)") < 0 || sample.nValue < 1)
            return;
        bFirstThere = Exists(Folder(m_strA) / gbk::ToUtf8("一.txt"));
        server.Stop();
        bStopped = true;
    };
    const size_t nFirst = CAutomation::MessageBoxes().size();
    ManageDocuments(m_pView, m_hA,
                    [&](CQVDocManageDlg& dlg)
                    {
                        CDocFileChooser::QueueFilesToAttach({strFirst, strSecond});
                        dlg.OnAdd();
                    });
    ASSERT_TRUE(bStopped) << "the second upload was seen under way";
    EXPECT_TRUE(bFirstThere);
    EXPECT_EQ(
        Count("SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ? AND DocName = ?", {m_strA, "一.txt"}),
        1);
    EXPECT_EQ(
        Count("SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ? AND DocName = ?", {m_strA, "二.bin"}),
        0);
    EXPECT_EQ(Documents(m_strA), 2) << "the one made with the item and the first file";
    EXPECT_TRUE(Contains(MessageTexts(nFirst), "二.bin")) << testing::PrintToString(MessageTexts(nFirst));
    EXPECT_FALSE(Contains(MessageTexts(nFirst), "一.txt"));
    EXPECT_EQ(TreePaths(m_pView->m_tree), m_treeBefore);
}

INSTANTIATE_TEST_SUITE_P(Setups, FtpWriteFaults,
                         ::testing::Values(CHostileSetup{CTestDb::Sqlite, EFileServer::LocalFolder}),
                         HostileSetupName);
