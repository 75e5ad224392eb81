// Document management end to end: the real dialog on the offscreen platform, the real database
// (SQLite, and PostgreSQL for the statements), the real file server (the installation's local
// folder, or a pyftpdlib server on loopback). Only the user's answers are queued: the files chosen
// in the file dialogs, the buttons pressed, the message boxes answered.
#include "dbconnect/qvdbconnect.h"
#include "docmanage/docfilechooser.h"
#include "docmanage/itemdocuments.h"
#include "docmanage/qvdocmanage.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "savefile/plainname.h"
#include "testsupport/ftpserver.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Takes the desktop's "open this file" in place of the desktop, through Qt's own handler hook.
class COpenedUrls : public QObject
{
    Q_OBJECT
public:
    // In order of opening; an empty list means that nothing was handed to the desktop.
    std::vector<QUrl> urls;
public slots:
    // Qt finds this by the name "Open" given to setUrlHandler(), so it has to stay a slot with
    // that name and one QUrl argument.
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace
{
enum class EServer
{
    Local,
    Ftp
};

struct CSetup
{
    EServer server;
    CTestDb db;
};

// A file that cannot be opened reads as empty text. A comparison with non-empty content therefore
// also proves that the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every case runs the document command through Run() and then looks at the results from outside:
// rows through the installation's own queries, files directly on disk below m_serverRoot. That
// works for the FTP server too, because its root is a folder of this machine.
class DocManageTest : public ::testing::TestWithParam<CSetup>
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        // Scripts, answers and records are static, so what an earlier case left unused has to go
        // first.
        CAutomation::Reset();
        CDocFileChooser::Reset();
        if (GetParam().db == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        m_pInst = std::make_unique<CTestInstallation>(GetParam().db);
        ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
        if (GetParam().server == EServer::Ftp)
        {
            if (!CFtpTestServer::Available())
                GTEST_SKIP() << CFtpTestServer::SkipReason();
            m_pServer = CFtpTestServer::Shared();
            ASSERT_NE(m_pServer, nullptr);
            // The FTP server is shared by the cases, so files of the case before are cleared out;
            // the local folder comes with a new installation and needs no such step.
            for (const auto& entry : fs::directory_iterator(m_pServer->RootFolder()))
                fs::remove_all(entry.path());
            // A root below the server's top, with a Chinese name: the paths go from there.
            m_serverRoot = fs::path(m_pServer->RootFolder()) / CString("资料 库").ToUtf8();
            fs::create_directories(m_serverRoot);
            m_pInst->SetFileServerSetting("类型", "FTP");
            m_pInst->SetFileServerSetting("主机", m_pServer->Host().c_str());
            m_pInst->SetFileServerSetting("端口", std::to_string(m_pServer->Port()).c_str());
            m_pInst->SetFileServerSetting("根目录", "/资料 库");
            m_pInst->SetFileServerSetting("超时", "5");
        }
        else
        {
            m_serverRoot = m_pInst->FileServerRoot();
        }
        // mkdtemp() writes the folder's name over the six X, so the pattern must be a writable
        // array and not a pointer to a literal. Each case gets a new, empty folder.
        char pattern[] = "/tmp/qvdocs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_localDir = pattern;

        m_pInst->AddUser(m_pInst->CurrentLogin());
        m_pInst->AddView("设计视图", "设计");
        // Two items, one below the other: "A" lies directly under the view, "轴承 座" under the path
        // "A\". The returned codes, not the names, become the server folder and the ItemCode of
        // the rows.
        m_strTopCode = m_pInst->AddItem("设计视图", "设计视图", "A");
        m_strUpCode = m_pInst->AddItem("设计视图", "A\\", "轴承 座");
        // The handler is registered for the whole process and points to a member of this fixture,
        // so it must be removed before the fixture goes.
        QDesktopServices::setUrlHandler("file", &m_opened, "Open");
    }

    // googletest calls this after a skipped or failed SetUp() as well, so members may still be
    // unset; hence the check of m_localDir. The error_code overloads keep a failed clean-up from
    // throwing.
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("file");
        CDocFileChooser::Reset();
        m_pInst.reset();
        std::error_code ec;
        if (!m_localDir.empty())
            fs::remove_all(m_localDir, ec);
        // The documents "opened" with the desktop stay there for the program that would open them.
        fs::remove_all(fs::path(FromQString(QDir::tempPath()).ToUtf8()) /
                           ("qvpdm-docs-" + std::to_string(getpid())),
                       ec);
    }

    bool IsFtp() const { return GetParam().server == EServer::Ftp; }

    // A file of this machine, as the user would choose it (GBK path).
    CString LocalFile(const CString& strName, const std::string& strContent)
    {
        const fs::path path = m_localDir / strName.ToUtf8();
        // strName may carry folders, as in "one/图纸.dwg" and "two/图纸.dwg", which gives several
        // local files with the same name.
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is handed out.
        std::ofstream(path, std::ios::binary) << strContent;
        return CString::FromUtf8(path.string());
    }

    // Where the file server keeps a path "Qv/Resource/..." (GBK) on disk.
    fs::path OnServer(const CString& strPath) const { return m_serverRoot / strPath.ToUtf8(); }
    // The folder is named by the item's code alone; the item's path in the tree plays no part.
    fs::path ItemFolder(const CString& strUpCode) const
    {
        return OnServer(CString("Qv/Resource/") + strUpCode);
    }
    // A missing folder gives an empty set, just as an empty one does; a case that must tell them
    // apart asks fs::exists() itself. The error_code forms end the loop on a failure instead of
    // throwing.
    std::set<std::string> FilesIn(const fs::path& folder) const
    {
        std::set<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            names.insert(CString::FromUtf8(it->path().filename().string()).ToUtf8());
        return names;
    }

    // Counts with the installation's own query, so that the dialog's list is not used as proof of
    // itself.
    long long DocCount(const CString& strItemCode)
    {
        return m_pInst->QueryCount(
            {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {strItemCode}});
    }

    // Runs the document command on the item with the actions done in the open dialog.
    int Run(std::function<void(CQVDocManageDlg&)> actions, const CString& strPath = "A\\",
            const CString& strCode = "轴承 座", int nMode = 1)
    {
        // Queued before the command, which returns only when its dialog has ended. The actions run
        // inside the open dialog, then Cancel closes it; what was attached before that stays
        // attached.
        CAutomation::ScriptNextDialog(
            CQVDocManageDlg::IDD,
            CDialogScript()
                .Call([actions](CDialog* pDialog) { actions(*static_cast<CQVDocManageDlg*>(pDialog)); })
                .Press(IDCANCEL));
        // The answer tells whether something was attached, not how many: two files give 1, a
        // removal alone gives 0. The last four texts go to Other1 to Other4, the third being empty
        // so that a shift between the columns would show.
        return CQVDocManage::NewAddDocuments("DWG-1", "P-1", nMode, 1, strPath, strCode, "设计视图", "其他一",
                                             "其他二", "", "其他四");
    }

    // Open, save and remove work on the selected row, so this comes before a direct call of their
    // handlers.
    static void Select(CQVDocManageDlg& dlg, int nRow)
    {
        dlg.m_listDocs.SetItemState(nRow, LVIS_SELECTED, LVIS_SELECTED);
    }

    // The texts in the order shown, since the last CAutomation::Reset(). A question answered by
    // the script counts as well.
    std::vector<CString> Messages() const
    {
        std::vector<CString> texts;
        for (const CMessageBoxRecord& record : CAutomation::MessageBoxes())
            texts.push_back(record.strText);
        return texts;
    }

    std::unique_ptr<CTestInstallation> m_pInst;
    // Shared between cases and not owned here; stays null for the local folder.
    CFtpTestServer* m_pServer = nullptr;
    // The file server's root as a folder on this machine, whichever kind of server is used.
    fs::path m_serverRoot;
    fs::path m_localDir;
    CString m_strTopCode;
    CString m_strUpCode;
    COpenedUrls m_opened;
};

TEST_P(DocManageTest, AttachesChosenFilesIntoTheItemFolderWithOneRowEach)
{
    // 204800 bytes, compared whole further down, so an upload cut short or damaged on the way
    // shows.
    const std::string strDrawing(200 * 1024, 'd');
    CDocFileChooser::QueueFilesToAttach(
        {LocalFile("装配图 第1版.dwg", strDrawing), LocalFile("sub/readme.txt", "r")});
    int nListed = -1;
    CString strSecondRow;
    const int nResult = Run(
        [&](CQVDocManageDlg& dlg)
        {
            EXPECT_EQ(dlg.m_listDocs.GetItemCount(), 0);
            dlg.OnAdd();
            nListed = dlg.m_listDocs.GetItemCount();
            // Column 0 is the running number and column 2 the file name, so the second row reads
            // "2|readme.txt".
            strSecondRow = dlg.m_listDocs.GetItemText(1, 0) + "|" + dlg.m_listDocs.GetItemText(1, 2);
        });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(nListed, 2);
    EXPECT_EQ(strSecondRow, "2|readme.txt");
    // The text after << is evaluated only when the check fails, so Messages()[0] is not taken from
    // an empty vector.
    EXPECT_TRUE(Messages().empty()) << Messages()[0].ToUtf8();

    // Only the last part of the local path is kept: sub/readme.txt arrives as readme.txt, without
    // its folder.
    EXPECT_EQ(FilesIn(ItemFolder(m_strUpCode)),
              (std::set<std::string>{CString("装配图 第1版.dwg").ToUtf8(), "readme.txt"}));
    EXPECT_EQ(ReadFile(ItemFolder(m_strUpCode) / CString("装配图 第1版.dwg").ToUtf8()), strDrawing);

    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    ASSERT_NE(pConnect, nullptr);
    // The expected date comes from the database, as CreateDate must; the clock of this machine
    // could show another day.
    const CString strToday = pConnect->FetchServerDate(QVDS_PDM);
    _RecordsetPtr pRows = ADORecordset::Create();
    pRows->Open(
        CSqlStatement("SELECT DocId, DocName, FileName, FilePath, CreateUser, CreateDate, Other1, Other2, "
                      "Other3, Other4 FROM EngineerViewDoc WHERE ItemCode = ? ORDER BY DocId",
                      {m_strUpCode}),
        m_pInst->Connection());
    std::vector<std::vector<CString>> rows;
    for (; !pRows->IsEOF(); pRows->MoveNext())
    {
        std::vector<CString> row;
        // The index follows the SELECT list: 0 is DocId, 1 DocName, up to 9 for Other4. A change
        // to the list shifts the checks below.
        for (int i = 0; i < 10; ++i)
            row.push_back(pRows->GetText(i));
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    // The row stores the folder with a slash at both ends, counted from the file server's root and
    // not from the top of the FTP server.
    const CString strFolder = CString("/Qv/Resource/") + m_strUpCode + "/";
    const char* const names[] = {"装配图 第1版.dwg", "readme.txt"};
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(rows[i][1], names[i]);
        EXPECT_EQ(rows[i][2], names[i]);
        EXPECT_EQ(rows[i][3], strFolder);
        EXPECT_EQ(rows[i][4], m_pInst->CurrentLogin());
        EXPECT_EQ(rows[i][5], strToday);
        EXPECT_EQ(rows[i][6], "其他一");
        EXPECT_EQ(rows[i][7], "其他二");
        EXPECT_EQ(rows[i][8], "");
        EXPECT_EQ(rows[i][9], "其他四");
    }
    EXPECT_NE(rows[0][0], rows[1][0]);
    // The item above must not receive the documents of the one below it.
    EXPECT_EQ(DocCount(m_strTopCode), 0);
}

TEST_P(DocManageTest, SameNameTwiceKeepsBothFilesWhenTheUserSaysItIsNoNewVersion)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("one/图纸.dwg", "first")});
    CDocFileChooser::QueueFilesToAttach(
        {LocalFile("two/图纸.dwg", "second"), LocalFile("three/图纸.DWG", "third")});
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CAutomation::AnswerNextMessageBox(IDNO);
    CAutomation::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    EXPECT_EQ(CAutomation::PendingMessageBoxAnswers(), 0) << "each same name asks";
    const fs::path folder = ItemFolder(m_strUpCode);
    EXPECT_EQ(ReadFile(folder / CString("图纸.dwg").ToUtf8()), "first");
    EXPECT_EQ(ReadFile(folder / CString("图纸(2).dwg").ToUtf8()), "second");
    EXPECT_EQ(ReadFile(folder / CString("图纸(3).DWG").ToUtf8()), "third")
        << "names differing in case only count as one";
    EXPECT_EQ(DocCount(m_strUpCode), 3);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(DISTINCT DocId) FROM EngineerViewDoc"}), 3);

    // A file without a row (another client's upload on its way) is not overwritten either.
    std::ofstream(folder / CString("图纸(4).dwg").ToUtf8()) << "someone else's";
    CDocFileChooser::QueueFilesToAttach({LocalFile("four/图纸.dwg", "fourth")});
    CAutomation::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    EXPECT_EQ(ReadFile(folder / CString("图纸(4).dwg").ToUtf8()), "someone else's");
    EXPECT_EQ(ReadFile(folder / CString("图纸(5).dwg").ToUtf8()), "fourth");
}

TEST_P(DocManageTest, NothingChosenChangesNothingAndAnswersZero)
{
    CDocFileChooser::QueueFilesToAttach({});
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 0);
    // No answer at all: the offscreen file dialog counts as cancelled.
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 0);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 0);
    // The item's folder is made only when there is a file to put into it.
    EXPECT_FALSE(fs::exists(ItemFolder(m_strUpCode)));
}

TEST_P(DocManageTest, EmptyPathStandsForTheViewName)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("top.txt", "t")});
    // "A" was added with the view name as its path. With an empty path the command must find the
    // same item.
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }, "", "A"), 1);
    EXPECT_EQ(DocCount(m_strTopCode), 1);
    EXPECT_EQ(ReadFile(ItemFolder(m_strTopCode) / "top.txt"), "t");
}

TEST_P(DocManageTest, ListsTheItemsDocumentsAndOpensOneWithTheDesktop)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("说明 书.txt", "说明内容"), LocalFile("b.txt", "bbb")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    // Belongs to the item above and must not appear among the labels.
    m_pInst->AddDocument(m_strTopCode, "not of this item");
    CString strOpened;
    std::vector<CString> labels;
    Run(
        [&](CQVDocManageDlg& dlg)
        {
            for (int i = 0; i < dlg.m_listDocs.GetItemCount(); ++i)
                labels.push_back(dlg.m_listDocs.GetItemText(i, 1));
            // Without a selection this gives only the message checked below; no URL reaches the
            // desktop.
            dlg.OnOpen(); // nothing selected
            Select(dlg, 0);
            dlg.OnOpen();
            strOpened = dlg.GetLastOpenedFile();
        });
    EXPECT_EQ(labels, (std::vector<CString>{"说明 书.txt", "b.txt"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "请先选择文档。");
    ASSERT_EQ(m_opened.urls.size(), 1u);
    // The desktop gets a local copy, not a path on the file server, and GetLastOpenedFile() names
    // that same copy.
    EXPECT_EQ(FromQString(m_opened.urls[0].toLocalFile()), strOpened);
    EXPECT_EQ(ReadFile(strOpened.ToUtf8()), CString("说明内容").ToStdString());
    // The copy keeps the document's own name, and with it the extension by which the desktop
    // chooses a program.
    EXPECT_EQ(fs::path(strOpened.ToUtf8()).filename().string(), CString("说明 书.txt").ToUtf8());
}

TEST_P(DocManageTest, SavesACopyWhereTheUserSays)
{
    // Zero bytes followed by "end": code that handled the content as zero-terminated text would
    // lose all of it.
    CDocFileChooser::QueueFilesToAttach({LocalFile("原件.bin", std::string(100 * 1024, '\0') + "end")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    const CString strCopy = CString::FromUtf8((m_localDir / CString("副本 一.bin").ToUtf8()).string());
    // Three answers for the three calls of OnSave() below, used in this order: a good target, a
    // folder that does not exist, and a cancel.
    CDocFileChooser::QueueSaveTarget(strCopy);
    CDocFileChooser::QueueSaveTarget(CString::FromUtf8((m_localDir / "missing/x.bin").string()));
    CDocFileChooser::QueueSaveTarget(CString()); // cancelled
    CString strStatus;
    Run(
        [&](CQVDocManageDlg& dlg)
        {
            Select(dlg, 0);
            dlg.OnSave();
            // Taken right after the first save, before the failing and the cancelled one can
            // change the status.
            strStatus = dlg.m_strStatus;
            dlg.OnSave();
            dlg.OnSave();
        });
    EXPECT_EQ(ReadFile(strCopy.ToUtf8()), std::string(100 * 1024, '\0') + "end");
    EXPECT_NE(strStatus.Find(strCopy), -1) << strStatus.ToUtf8();
    ASSERT_EQ(Messages().size(), 1u) << "the folder that is missing is reported, the cancel is not";
    EXPECT_EQ(Messages()[0].Find("文档不能保存"), 0) << Messages()[0].ToUtf8();
    // Zero left over proves that each of the three saves asked for its target.
    EXPECT_EQ(CDocFileChooser::PendingAnswers(), 0);
}

TEST_P(DocManageTest, RemovesTheRowAndThenTheFileAfterYes)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("甲.txt", "a"), LocalFile("乙.txt", "b")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    // Queued in the order of the questions: the first removal is declined and must change nothing,
    // the second is confirmed.
    CAutomation::AnswerNextMessageBox(IDNO);
    CAutomation::AnswerNextMessageBox(IDYES);
    int nAfterNo = -1;
    int nAfterYes = -1;
    EXPECT_EQ(Run(
                  [&](CQVDocManageDlg& dlg)
                  {
                      Select(dlg, 0);
                      dlg.OnRemove();
                      nAfterNo = dlg.m_listDocs.GetItemCount();
                      Select(dlg, 0);
                      dlg.OnRemove();
                      nAfterYes = dlg.m_listDocs.GetItemCount();
                  }),
              0)
        << "a removal attaches nothing";
    EXPECT_EQ(nAfterNo, 2);
    EXPECT_EQ(nAfterYes, 1);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_NE(Messages()[0].Find("甲.txt"), -1);
    // Only the removed document's file goes; the other file in the same folder stays, as does its
    // row.
    EXPECT_EQ(FilesIn(ItemFolder(m_strUpCode)), (std::set<std::string>{CString("乙.txt").ToUtf8()}));
    EXPECT_EQ(m_pInst->QueryText({"SELECT FileName FROM EngineerViewDoc WHERE ItemCode = ?", {m_strUpCode}}),
              "乙.txt");
}

TEST_P(DocManageTest, RemovingARowWhoseFileIsGoneSaysNothingMore)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("gone.txt", "g")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    // Deleted behind the dialog's back. What the user asked for is already true of the file, so
    // its absence is no error and the row must still go.
    fs::remove(ItemFolder(m_strUpCode) / "gone.txt");
    CAutomation::AnswerNextMessageBox(IDYES);
    Run(
        [](CQVDocManageDlg& dlg)
        {
            Select(dlg, 0);
            dlg.OnRemove();
        });
    EXPECT_EQ(DocCount(m_strUpCode), 0);
    EXPECT_EQ(Messages().size(), 1u) << "only the question";
}

TEST_P(DocManageTest, InsertRefusedByTheDatabaseLeavesNoFile)
{
    const bool bSqlite = GetParam().db == CTestDb::Sqlite;
    // Both ways refuse every insert: the trigger aborts it, and the check demands an empty DocId,
    // which a new row does not have. The check can be added only because the table holds no rows
    // yet that would break it.
    if (bSqlite)
        ASSERT_TRUE(m_pInst->Execute({"CREATE TRIGGER refuse BEFORE INSERT ON EngineerViewDoc "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"}));
    else
        ASSERT_TRUE(
            m_pInst->Execute({"ALTER TABLE EngineerViewDoc ADD CONSTRAINT refuse CHECK (DocId = '')"}));
    CDocFileChooser::QueueFilesToAttach({LocalFile("x.txt", "x")});
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 0);
    EXPECT_EQ(DocCount(m_strUpCode), 0);
    // The file is uploaded before its row is written. When the insert fails the upload has to be
    // undone, or a file would stay that no row points to.
    EXPECT_TRUE(FilesIn(ItemFolder(m_strUpCode)).empty()) << "the uploaded file went again";
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].Find("x.txt"), -1) << Messages()[0].ToUtf8();
}

TEST_P(DocManageTest, RowThatCannotBeDeletedKeepsItsFile)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("keep.txt", "k")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    // Set up only after the file was attached, so that just the removal is hindered. On SQLite the
    // delete fails with an error. On PostgreSQL it reports success with no row deleted, so the
    // dialog must look at the number of rows and not only for an error.
    if (GetParam().db == CTestDb::Sqlite)
        ASSERT_TRUE(m_pInst->Execute({"CREATE TRIGGER refuse BEFORE DELETE ON EngineerViewDoc "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"}));
    else
        // A statement that succeeds and deletes nothing.
        ASSERT_TRUE(
            m_pInst->Execute({"CREATE RULE refuse AS ON DELETE TO EngineerViewDoc DO INSTEAD NOTHING"}));
    CAutomation::AnswerNextMessageBox(IDYES);
    Run(
        [](CQVDocManageDlg& dlg)
        {
            Select(dlg, 0);
            dlg.OnRemove();
        });
    EXPECT_EQ(DocCount(m_strUpCode), 1);
    // The row is deleted first and the file only after that has worked; the other order would
    // leave a row here that names a missing file.
    EXPECT_EQ(ReadFile(ItemFolder(m_strUpCode) / "keep.txt"), "k");
    ASSERT_EQ(Messages().size(), 2u);
    // The first box is the question, the second the report of the failure.
    EXPECT_EQ(Messages()[1].Find("文档未删除"), 0) << Messages()[1].ToUtf8();
}

TEST_P(DocManageTest, CancelledUploadLeavesNeitherRowNorFileAndTheWindowKeepsPainting)
{
    // 8 MiB, large enough that the upload is still running when the timer sees its first progress.
    const std::string strBig(8 * 1024 * 1024, 'z');
    CDocFileChooser::QueueFilesToAttach({LocalFile("大文件.bin", strBig), LocalFile("next.bin", "n")});
    // Events keep coming during the upload: a timer sees the progress window and presses cancel
    // once it has moved.
    int nTicks = 0;
    int nLastValue = -1;
    CString strLabel;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         ++nTicks;
                         // The progress window is not reachable through the dialog's members, so
                         // it is looked for among all widgets of the application. Hidden ones are
                         // passed over, as they may be left from something else.
                         for (QWidget* pWidget : QApplication::allWidgets())
                             if (auto* pProgress = qobject_cast<QProgressDialog*>(pWidget);
                                 pProgress && pProgress->isVisible())
                             {
                                 strLabel = FromQString(pProgress->labelText());
                                 nLastValue = pProgress->value();
                                 // Cancelling at 0 could hit before any data was sent. Waiting for
                                 // a larger value makes sure that a part of the file has to be
                                 // cleaned up.
                                 if (nLastValue > 0)
                                     pProgress->cancel();
                             }
                     });
    // An interval of 0 fires on every pass of the event loop. The timer runs in the same thread as
    // the upload, so it can see the window move only if the upload lets events through.
    timer.start(0);
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 0);
    timer.stop();
    EXPECT_GT(nTicks, 0);
    EXPECT_GT(nLastValue, 0);
    EXPECT_LT(nLastValue, 1000) << "cancelled before the end";
    EXPECT_NE(strLabel.Find("大文件.bin"), -1) << strLabel.ToUtf8();
    // Neither the file that was cut short nor the one after it may leave a trace, in the table or
    // in the folder.
    EXPECT_EQ(DocCount(m_strUpCode), 0);
    EXPECT_TRUE(FilesIn(ItemFolder(m_strUpCode)).empty());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].Find("next.bin"), -1) << "the files after the cancel are named as not added";
}

TEST_P(DocManageTest, UnsafeNamesNeverLeaveTheItemFolder)
{
    // A local file whose name holds backslashes and dots: it is stored under one plain name.
    CDocFileChooser::QueueFilesToAttach({LocalFile("..\\..\\evil.txt", "e")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    // Each backslash becomes an underscore and the dots stay, so the name is one plain part of a
    // path.
    EXPECT_EQ(FilesIn(ItemFolder(m_strUpCode)), (std::set<std::string>{".._.._evil.txt"}));

    // A row naming a file outside the folder is neither opened nor removed there.
    const fs::path victim = OnServer("Qv/victim.txt");
    std::ofstream(victim) << "victim";
    m_pInst->Execute(
        {"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName, FileName, FilePath) VALUES (?, ?, ?, ?, ?)",
         {"bad-1", m_strUpCode, "坏", "../../victim.txt", "/Qv/Resource/"}});
    // The answers are used in order: OK for the message of the refused open, then Yes for the
    // question of the removal.
    CAutomation::AnswerNextMessageBox(IDOK); // the refused open
    CAutomation::AnswerNextMessageBox(IDYES);
    Run(
        [](CQVDocManageDlg& dlg)
        {
            // The row is found by its document name, since its place in the list depends on the
            // other rows.
            for (int i = 0; i < dlg.m_listDocs.GetItemCount(); ++i)
                if (dlg.m_listDocs.GetItemText(i, 1) == "坏")
                {
                    Select(dlg, i);
                    dlg.OnOpen();
                    dlg.OnRemove();
                }
        });
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_TRUE(m_opened.urls.empty());
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE DocId = 'bad-1'"}), 0)
        << "the row goes, its file is not looked for outside the folder";

    // The folder a document is opened from is named by the system, not by the row's DocId.
    std::ofstream(ItemFolder(m_strUpCode) / "ok.txt") << "ok";
    // This row has no FilePath and is opened all the same, from the folder of its item. Its DocId
    // would lead out of the temporary folder if it were used as a folder name.
    m_pInst->Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName, FileName) VALUES (?, ?, ?, ?)",
                      {"../../逃出", m_strUpCode, "好", "ok.txt"}});
    CString strOpened;
    Run(
        [&](CQVDocManageDlg& dlg)
        {
            for (int i = 0; i < dlg.m_listDocs.GetItemCount(); ++i)
                if (dlg.m_listDocs.GetItemText(i, 1) == "好")
                {
                    Select(dlg, i);
                    dlg.OnOpen();
                    strOpened = dlg.GetLastOpenedFile();
                }
        });
    // Both paths are resolved first, so that links or ".." in them cannot make equal folders look
    // different or different ones equal.
    const fs::path opened = fs::weakly_canonical(strOpened.ToUtf8());
    const fs::path base = fs::weakly_canonical(FromQString(QDir::tempPath()).ToUtf8());
    // Three steps up from the file: the document's own folder, the folder of this process, and
    // then the system's temporary folder.
    EXPECT_EQ(opened.parent_path().parent_path().parent_path(), base) << opened;
    EXPECT_EQ(ReadFile(opened), "ok");

    // An item whose code is no plain folder name gets no documents at all.
    m_pInst->AddItem("设计视图", "设计视图", "坏编号", "H", "../Resource");
    CDocFileChooser::QueueFilesToAttach({LocalFile("y.txt", "y")});
    // Clears the message boxes of the steps above, so that the count below covers only the refused
    // item.
    CAutomation::Reset();
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }, "设计视图", "坏编号"), 0);
    ASSERT_FALSE(CAutomation::Dialogs().empty());
    EXPECT_EQ(CAutomation::Dialogs().back().nResult, IDCANCEL);
    ASSERT_EQ(Messages().size(), 1u);
    // The message names the code that was refused. Followed as a path, ../Resource would lead from
    // Qv/Resource back to Qv/Resource itself, the folder above those of the items.
    EXPECT_NE(Messages()[0].Find("../Resource"), -1);
    EXPECT_FALSE(fs::exists(OnServer("Qv/y.txt")));
}

TEST_P(DocManageTest, MissingItemOrUnreachableServerShowsNoDialogAndTouchesNothing)
{
    // The action fails the test if it is reached at all: for an item that is not found the command
    // must return before its dialog runs.
    EXPECT_EQ(Run([](CQVDocManageDlg&) { ADD_FAILURE() << "the dialog ran"; }, "A\\", "不存在"), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].Find("不存在"), -1);

    CAutomation::Reset();
    // Replaces the file server settings in every setup, the local one too. Port 1 on loopback
    // normally has no listener, so the connection is refused at once instead of waiting for a
    // timeout.
    m_pInst->SetFileServerSetting("类型", "FTP");
    m_pInst->SetFileServerSetting("主机", "127.0.0.1");
    m_pInst->SetFileServerSetting("端口", "1");
    m_pInst->SetFileServerSetting("根目录", "/");
    EXPECT_EQ(Run([](CQVDocManageDlg&) { ADD_FAILURE() << "the dialog ran"; }), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "不能正常连接文件服务器...");
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strCaption, "操作提示");
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 0);
}

TEST_P(DocManageTest, ShowOnlyModeOffersNoAddOrRemove)
{
    m_pInst->AddDocument(m_strUpCode, "已有");
    // Both start as true, so the false expected below can only come from the dialog.
    bool bAddEnabled = true;
    bool bRemoveEnabled = true;
    CDocFileChooser::QueueFilesToAttach({LocalFile("z.txt", "z")});
    EXPECT_EQ(Run(
                  [&](CQVDocManageDlg& dlg)
                  {
                      bAddEnabled = dlg.GetDlgItem(CQVDocManageDlg::IDC_DOC_ADD)->IsWindowEnabled();
                      bRemoveEnabled = dlg.GetDlgItem(CQVDocManageDlg::IDC_DOC_REMOVE)->IsWindowEnabled();
                      // Called directly, past the disabled buttons: the handlers must refuse by
                      // themselves as well.
                      dlg.OnAdd();
                      Select(dlg, 0);
                      dlg.OnRemove();
                  },
                  "A\\", "轴承 座", 0),
              0);
    EXPECT_FALSE(bAddEnabled);
    EXPECT_FALSE(bRemoveEnabled);
    EXPECT_EQ(DocCount(m_strUpCode), 1);
    // The queued file is still waiting, so OnAdd() returned without asking for one.
    EXPECT_EQ(CDocFileChooser::PendingAnswers(), 1);
}

// googletest allows only letters, digits and underscores in these names and needs them to be
// distinct. Here they are LocalFolderSqlite, FtpSqlite and LocalFolderPostgres.
std::string SetupName(const ::testing::TestParamInfo<CSetup>& info)
{
    return std::string(info.param.server == EServer::Local ? "LocalFolder" : "Ftp") +
           (info.param.db == CTestDb::Sqlite ? "Sqlite" : "Postgres");
}

INSTANTIATE_TEST_SUITE_P(Servers, DocManageTest,
                         ::testing::Values(CSetup{EServer::Local, CTestDb::Sqlite},
                                           CSetup{EServer::Ftp, CTestDb::Sqlite},
                                           CSetup{EServer::Local, CTestDb::Postgres}),
                         SetupName);

// The FTP server goes away while the dialog is open: nothing is recorded for the files.
TEST(DocManageServerLost, UploadToAStoppedServerRecordsNothing)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    AfxEnsureApplication();
    CAutomation::Reset();
    CDocFileChooser::Reset();
    // A server of its own, because this test stops it; stopping the shared one would take it away
    // from the other cases.
    CFtpTestServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.SetFileServerSetting("类型", "FTP");
    inst.SetFileServerSetting("主机", server.Host().c_str());
    inst.SetFileServerSetting("端口", std::to_string(server.Port()).c_str());
    inst.SetFileServerSetting("超时", "3");
    inst.AddUser(inst.CurrentLogin());
    inst.AddView("设计视图", "设计");
    const CString strUpCode = inst.AddItem("设计视图", "设计视图", "A");
    const std::string strLocal = inst.Path("chosen.txt");
    std::ofstream(strLocal) << "c";
    CDocFileChooser::QueueFilesToAttach({CString::FromUtf8(strLocal)});
    CAutomation::ScriptNextDialog(CQVDocManageDlg::IDD, CDialogScript()
                                                            .Call(
                                                                [&](CDialog* p)
                                                                {
                                                                    // Stopped only now, with the dialog already open.
                                                                    // The connection made at the start worked, so the
                                                                    // loss hits the upload itself.
                                                                    server.Stop();
                                                                    static_cast<CQVDocManageDlg*>(p)->OnAdd();
                                                                })
                                                            .Press(IDCANCEL));
    // Zero, because the only chosen file did not arrive; its message must name the file so that
    // the user knows what is missing.
    EXPECT_EQ(CQVDocManage::NewAddDocuments("", "", 1, 0, "", "A", "设计视图", "", "", "", ""), 0);
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 0);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_NE(CAutomation::MessageBoxes()[0].strText.Find("chosen.txt"), -1)
        << CAutomation::MessageBoxes()[0].strText.ToUtf8();
}

TEST(DocNames, OnlyPlainNamesAreUsedOnTheServer)
{
    // Only the exact names "." and ".." are refused, with blanks around them too, so "..a" is
    // fine. A line break is refused because FTP ends a command there: the rest, "DELE x", would be
    // read as a command of its own.
    const std::pair<const char*, bool> names[] = {
        {"图纸.dwg", true}, {"..a", true},  {"淺色", true}, // trail byte 0x5C is no backslash
        {"", false},        {".", false},   {"..", false},   {" .. ", false},
        {"  ", false},      {"a/b", false}, {"a\\b", false}, {"a\r\nDELE x", false},
    };
    for (const auto& [pszName, bPlain] : names)
        EXPECT_EQ(IsPlainServerName(pszName), bPlain) << CString(pszName).ToUtf8();

    // The part after the last slash is kept and backslashes and control characters become "_":
    // "..\..\x" turns into ".._.._x". If nothing usable is left, as for ".." or a path that ends
    // with a slash, the result is empty.
    const std::pair<const char*, const char*> stored[] = {
        {"/home/u/图纸 第1版.dwg", "图纸 第1版.dwg"},
        {"/home/u/..\\..\\x", ".._.._x"},
        {"/home/u/淺色.txt", "淺色.txt"},
        {"/home/u/a\tb", "a_b"},
        {"/home/u/", ""},
        {"/home/u/..", ""},
    };
    for (const auto& [pszPath, pszStored] : stored)
        EXPECT_EQ(CItemDocuments::StoredNameOf(pszPath), pszStored) << CString(pszPath).ToUtf8();
}
} // namespace

#include "test_docmanage.moc"
