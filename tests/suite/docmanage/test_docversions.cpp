// Document versions through the real document dialog on the offscreen platform, the real
// database and the real file server; a second client is a second connection of its own.
#include "admin/installationcheck.h"
#include "dbconnect/qvdbconnect.h"
#include "docmanage/docfilechooser.h"
#include "docmanage/docversions.h"
#include "docmanage/qvdocmanage.h"
#include "docmanage/qvdocmanagedlg.h"
#include "docmanage/streamhash.h"
#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "savefile/qvsavefiletoftp.h"
#include "testsupport/ftpserver.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class COpenedDocs : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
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

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

CString Sha(const std::string& strBytes)
{
    CStreamHash hash;
    hash.Add(strBytes.data(), strBytes.size());
    return hash.Hex();
}

struct CVersionRow
{
    int nVersion;
    CString strSize, strSha, strComment, strPending;
    bool operator==(const CVersionRow&) const = default;
};

void PrintTo(const CVersionRow& row, std::ostream* pOut)
{
    *pOut << "{" << row.nVersion << ", " << row.strSize.ToUtf8() << ", " << row.strSha.ToUtf8().substr(0, 8)
          << ", " << row.strComment.ToUtf8() << ", " << row.strPending.ToUtf8() << "}";
}

// Another client of the same installation: its own database connection and file server session.
struct CClient
{
    CQVDBConnect connect;
    CQVSaveFileToFTP saveFile;
    std::unique_ptr<CDocVersions> pVersions;

    bool Open(const CString& strUpCode)
    {
        if (!connect.Init() || !connect.ConnectPDM() || !saveFile.InitQVPDMFTP() || !saveFile.GetCurrentFtp())
            return false;
        pVersions = std::make_unique<CDocVersions>(&connect, saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(),
                                                   strUpCode);
        return true;
    }
};

class DocVersionsTest : public ::testing::TestWithParam<CSetup>
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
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
            CFtpTestServer* pServer = CFtpTestServer::Shared();
            ASSERT_NE(pServer, nullptr);
            for (const auto& entry : fs::directory_iterator(pServer->RootFolder()))
                fs::remove_all(entry.path());
            m_serverRoot = pServer->RootFolder();
            m_pInst->SetFileServerSetting("类型", "FTP");
            m_pInst->SetFileServerSetting("主机", pServer->Host().c_str());
            m_pInst->SetFileServerSetting("端口", std::to_string(pServer->Port()).c_str());
            m_pInst->SetFileServerSetting("根目录", "/");
            m_pInst->SetFileServerSetting("超时", "5");
        }
        else
            m_serverRoot = m_pInst->FileServerRoot();
        char pattern[] = "/tmp/qvversions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_localDir = pattern;
        ::setenv("QVPDM_WORK_DIR", (m_localDir / "work").c_str(), 1);
        m_pInst->AddUser(m_pInst->CurrentLogin());
        m_pInst->AddView("设计视图", "设计");
        m_pInst->AddItem("设计视图", "设计视图", "A");
        m_strUpCode = m_pInst->AddItem("设计视图", "A\\", "轴承座");
        QDesktopServices::setUrlHandler("file", &m_opened, "Open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("file");
        CDocFileChooser::Reset();
        m_pInst.reset();
        std::error_code ec;
        if (!m_localDir.empty())
        {
            fs::permissions(m_localDir, fs::perms::all, ec);
            fs::remove_all(m_localDir, ec);
        }
        ::unsetenv("QVPDM_WORK_DIR");
    }

    CString LocalFile(const CString& strName, const std::string& strContent)
    {
        const fs::path path = m_localDir / "chosen" / strName.ToUtf8();
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << strContent;
        return CString::FromUtf8(path.string());
    }
    fs::path Folder() const { return m_serverRoot / "Qv/Resource" / m_strUpCode.ToUtf8(); }
    fs::path WorkingFile(const std::string& strName) const
    {
        return m_localDir / "work" / m_strUpCode.ToUtf8() / strName;
    }

    int Run(std::function<void(CQVDocManageDlg&)> actions)
    {
        CAutomation::ScriptNextDialog(
            CQVDocManageDlg::IDD,
            CDialogScript()
                .Call([actions](CDialog* pDialog) { actions(*static_cast<CQVDocManageDlg*>(pDialog)); })
                .Press(IDCANCEL));
        return CQVDocManage::NewAddDocuments("", "", 1, 1, "A\\", "轴承座", "设计视图", "", "", "", "");
    }
    static void Select(CQVDocManageDlg& dlg, int nRow)
    {
        dlg.m_listDocs.SetItemState(nRow, LVIS_SELECTED, LVIS_SELECTED);
    }
    static void Comment(CQVDocManageDlg& dlg, const CString& strText)
    {
        dlg.GetDlgItem(CQVDocManageDlg::IDC_DOC_COMMENT)->SetWindowText(strText);
    }
    // Selects version nVersion in the history the dialog shows (newest first).
    static void SelectVersion(CQVDocManageDlg& dlg, int nVersion)
    {
        for (int i = 0; i < dlg.m_listVersions.GetItemCount(); ++i)
            if (dlg.m_listVersions.GetItemText(i, 0) == CString::Formatted("%d", nVersion))
                dlg.m_listVersions.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    }

    CString DocId()
    {
        return m_pInst->QueryText({"SELECT DocId FROM EngineerViewDoc WHERE ItemCode = ?", {m_strUpCode}});
    }
    CDocRecord Doc()
    {
        CDocRecord doc;
        doc.strDocId = DocId();
        doc.strItemCode = m_strUpCode;
        doc.strFileName =
            m_pInst->QueryText({"SELECT FileName FROM EngineerViewDoc WHERE DocId = ?", {doc.strDocId}});
        doc.strDocName = doc.strFileName;
        return doc;
    }
    CString Holder()
    {
        return m_pInst->QueryText(
            {"SELECT CheckedOutBy FROM EngineerViewDoc WHERE ItemCode = ?", {m_strUpCode}});
    }
    std::vector<CVersionRow> Versions()
    {
        std::vector<CVersionRow> rows;
        _RecordsetPtr pRows = ADORecordset::Create();
        pRows->Open(CSqlStatement(
                        "SELECT Version, Size, Sha256, Comment, Pending FROM QvDocVersion WHERE ItemCode = ? "
                        "ORDER BY Version",
                        {m_strUpCode}),
                    m_pInst->Connection());
        for (; !pRows->IsEOF(); pRows->MoveNext())
            rows.push_back({std::atoi(pRows->GetText(0)), pRows->GetText(1), pRows->GetText(2),
                            pRows->GetText(3), pRows->GetText(4)});
        return rows;
    }
    static CVersionRow Row(int nVersion, const std::string& strBytes, const CString& strComment)
    {
        return {nVersion, CString::Formatted("%d", static_cast<int>(strBytes.size())), Sha(strBytes),
                strComment, ""};
    }
    // The file of each version on the server: the current one by its name, older ones aside.
    std::vector<std::string> FilesOnServer(int nNewest, const std::string& strName)
    {
        std::vector<std::string> files;
        for (int n = 1; n < nNewest; ++n)
            files.push_back(ReadFile(Folder() / "versions" / (std::to_string(n) + "_" + strName)));
        files.push_back(ReadFile(Folder() / strName));
        return files;
    }
    std::vector<std::string> Uploads()
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(Folder() / "versions", ec); !ec && it != fs::directory_iterator();
             ++it)
            if (it->path().filename().string().rfind("upload-", 0) == 0)
                names.push_back(it->path().filename().string());
        return names;
    }

    // What check finds about versions: kind and the last field, one line each.
    std::vector<std::string> VersionFindings(bool bHashes, CClient* pClient = nullptr)
    {
        CClient own;
        if (!pClient)
            EXPECT_TRUE(own.Open(m_strUpCode));
        CClient& client = pClient ? *pClient : own;
        FILE* pNull = std::fopen("/dev/null", "w");
        CInstallationCheck check(&client.connect, client.saveFile.GetCurrentFtp(),
                                 client.saveFile.GetFtpRoot(), pNull, nullptr);
        check.SetCheckHashes(bHashes);
        check.Run();
        std::fclose(pNull);
        std::vector<std::string> lines;
        for (const CInstallationCheck::CFinding& finding : check.Findings())
            if (finding.kind >= CInstallationCheck::VERSION_MISSING)
                lines.push_back(std::string(CInstallationCheck::KindName(finding.kind)) + " " +
                                finding.fields[2].ToUtf8() + " " + finding.fields.back().ToUtf8());
        return lines;
    }

    std::unique_ptr<CTestInstallation> m_pInst;
    fs::path m_serverRoot;
    fs::path m_localDir;
    CString m_strUpCode;
    COpenedDocs m_opened;
};

TEST_P(DocVersionsTest, CheckOutCheckInOpenBringBackUndoAndBreakThroughTheDialog)
{
    const std::string v1 = "第一版", v2 = "second, longer than the first", v3 = "third";
    m_pInst->AddRight(m_pInst->CurrentLogin(), "视图管理"); // may break a check-out
    CDocFileChooser::QueueFilesToAttach({LocalFile("图纸.dwg", v1)});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    const std::string strName = CString("图纸.dwg").ToUtf8();
    EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, v1, "")}));

    // A table of steps, each followed by what the rows, the files and the dialog show.
    struct CStep
    {
        const char* pszWhat;
        std::function<void(CQVDocManageDlg&)> act;
        CString strHolder;
        std::vector<std::string> files;
    };
    const CString strMe = m_pInst->CurrentLogin();
    std::vector<CVersionRow> expected{Row(1, v1, "")};
    CString strListedHolder, strState;
    const std::vector<CStep> steps = {
        {"check out",
         [&](CQVDocManageDlg& dlg)
         {
             Select(dlg, 0);
             dlg.OnCheckOut();
         },
         strMe,
         {v1}},
        {"check in v2",
         [&](CQVDocManageDlg& dlg)
         {
             std::ofstream(WorkingFile(strName), std::ios::binary) << v2;
             Comment(dlg, "加厚底板");
             Select(dlg, 0);
             dlg.OnCheckIn();
             expected.push_back(Row(2, v2, "加厚底板"));
         },
         "",
         {v1, v2}},
        {"check out and in v3",
         [&](CQVDocManageDlg& dlg)
         {
             Select(dlg, 0);
             dlg.OnCheckOut();
             EXPECT_EQ(ReadFile(WorkingFile(strName)), v2);
             std::ofstream(WorkingFile(strName), std::ios::binary) << v3;
             Comment(dlg, "改孔位");
             Select(dlg, 0);
             dlg.OnCheckIn();
             expected.push_back(Row(3, v3, "改孔位"));
         },
         "",
         {v1, v2, v3}},
        {"open v1 read-only",
         [&](CQVDocManageDlg& dlg)
         {
             Select(dlg, 0);
             dlg.OnHistory();
             EXPECT_EQ(dlg.m_listVersions.GetItemCount(), 3);
             SelectVersion(dlg, 1);
             dlg.OnOpenVersion();
             EXPECT_EQ(ReadFile(dlg.GetLastOpenedFile().ToUtf8()), v1);
             EXPECT_EQ(fs::status(dlg.GetLastOpenedFile().ToUtf8()).permissions() & fs::perms::owner_write,
                       fs::perms::none);
         },
         "",
         {v1, v2, v3}},
        {"bring back v1 as v4",
         [&](CQVDocManageDlg& dlg)
         {
             Select(dlg, 0);
             dlg.OnHistory();
             SelectVersion(dlg, 1);
             dlg.OnBringBack();
             expected.push_back(Row(4, v1, "恢复版本 1"));
             EXPECT_EQ(dlg.m_listVersions.GetItemText(0, 0), "4")
                 << "the history shows the new version first";
         },
         "",
         {v1, v2, v3, v1}},
        {"undo a check-out",
         [&](CQVDocManageDlg& dlg)
         {
             Select(dlg, 0);
             dlg.OnCheckOut();
             Select(dlg, 0);
             dlg.OnUndoCheckOut();
         },
         "",
         {v1, v2, v3, v1}},
        {"someone else's check-out shows",
         [&](CQVDocManageDlg& dlg)
         {
             CClient other;
             ASSERT_TRUE(other.Open(m_strUpCode));
             ASSERT_EQ(other.pVersions->CheckOut(Doc(), "other", nullptr), CDocVersions::DONE);
             dlg.OnHistory(); // nothing selected: a warning
             CAutomation::Reset();
             Select(dlg, 0);
             dlg.OnCheckOut(); // refused
             Select(dlg, 0);
             dlg.OnHistory();
             strListedHolder = dlg.m_listDocs.GetItemText(0, 5);
             strState = dlg.m_strState;
         },
         "other",
         {v1, v2, v3, v1}},
        {"the administrator breaks it",
         [&](CQVDocManageDlg& dlg)
         {
             CAutomation::AnswerNextMessageBox(IDYES);
             Select(dlg, 0);
             dlg.OnBreakCheckOut();
         },
         "",
         {v1, v2, v3, v1}},
    };
    for (const CStep& step : steps)
    {
        CAutomation::Reset();
        Run(step.act);
        EXPECT_EQ(Holder(), step.strHolder) << step.pszWhat;
        EXPECT_EQ(Versions(), expected) << step.pszWhat;
        EXPECT_EQ(FilesOnServer(static_cast<int>(step.files.size()), strName), step.files) << step.pszWhat;
        EXPECT_TRUE(Uploads().empty()) << step.pszWhat;
        if (std::string(step.pszWhat) == "someone else's check-out shows")
        {
            EXPECT_EQ(strListedHolder, "other");
            EXPECT_NE(strState.Find("已由 other"), -1) << strState.ToUtf8();
            ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
            EXPECT_NE(CAutomation::MessageBoxes()[0].strText.Find("文档已由 other"), -1)
                << CAutomation::MessageBoxes()[0].strText.ToUtf8();
        }
        else
            // No warning; the break only asks first.
            for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
                EXPECT_EQ(box.strText.Left(4), "解除") << step.pszWhat << ": " << box.strText.ToUtf8();
    }
}

TEST_P(DocVersionsTest, AttachingAnExistingNameAsksAndTheAnswerDecides)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("a/说明.txt", "one")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CDocFileChooser::QueueFilesToAttach({LocalFile("b/说明.txt", "two")});
    CAutomation::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 1);
    EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, "one", ""), Row(2, "two", "")}));
    // The hashes as any SHA-256 gives them, not only as our own streaming hash does.
    EXPECT_EQ(Versions()[0].strSha, "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed");
    EXPECT_EQ(Versions()[1].strSha, "3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3");
    CDocFileChooser::QueueFilesToAttach({LocalFile("c/说明.txt", "three")});
    CAutomation::AnswerNextMessageBox(IDCANCEL);
    EXPECT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 0);
    EXPECT_EQ(Versions().size(), 2u);
    EXPECT_EQ(ReadFile(Folder() / CString("说明.txt").ToUtf8()), "two");

    // Removing it waits for its check-out to end, then takes every version with it.
    CClient other;
    ASSERT_TRUE(other.Open(m_strUpCode));
    ASSERT_EQ(other.pVersions->CheckOut(Doc(), "other", nullptr), CDocVersions::DONE);
    const auto remove = [](CQVDocManageDlg& dlg)
    {
        CAutomation::AnswerNextMessageBox(IDYES);
        Select(dlg, 0);
        dlg.OnRemove();
    };
    CAutomation::Reset();
    Run(remove);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 1);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 2u);
    EXPECT_NE(CAutomation::MessageBoxes()[1].strText.Find("已由 other 签出"), -1)
        << CAutomation::MessageBoxes()[1].strText.ToUtf8();
    ASSERT_EQ(other.pVersions->UndoCheckOut(Doc(), "other"), CDocVersions::DONE);
    Run(remove);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc"}), 0);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvDocVersion"}), 0);
    EXPECT_FALSE(fs::exists(Folder() / CString("说明.txt").ToUtf8()));
    EXPECT_TRUE(fs::is_empty(Folder() / "versions"));
}

// Two clients, each step of the second one taken at the worst moment of the first: while its
// upload runs, before its commit.
TEST_P(DocVersionsTest, RacesBetweenTwoClients)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("件.bin", "base")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CClient a, b;
    ASSERT_TRUE(a.Open(m_strUpCode));
    ASSERT_TRUE(b.Open(m_strUpCode));
    const CDocRecord doc = Doc();
    const std::string strBig(3 << 20, 'x');
    const CString strWork = LocalFile("work.bin", strBig);

    // Two check-outs: one wins, the other is told and holds nothing.
    ASSERT_EQ(a.pVersions->CheckOut(doc, "alice", nullptr), CDocVersions::DONE);
    EXPECT_EQ(b.pVersions->CheckOut(doc, "bob", nullptr), CDocVersions::REFUSED);
    EXPECT_NE(b.pVersions->GetLastError().Find("alice"), -1) << b.pVersions->GetLastError().ToUtf8();
    EXPECT_EQ(Holder(), "alice");
    EXPECT_EQ(b.pVersions->CheckIn(doc, "bob", strWork, ""), CDocVersions::REFUSED);
    EXPECT_EQ(b.pVersions->UndoCheckOut(doc, "bob"), CDocVersions::REFUSED);
    EXPECT_EQ(Holder(), "alice");

    // A check-in against a break during its upload: no version, the upload gone.
    bool bBroken = false;
    const auto breakMidway = [&](long long nDone, long long)
    {
        if (!bBroken && nDone > 0)
            bBroken = b.pVersions->BreakCheckOut(doc) == CDocVersions::DONE;
        return true;
    };
    EXPECT_EQ(a.pVersions->CheckIn(doc, "alice", strWork, "", breakMidway), CDocVersions::REFUSED);
    EXPECT_TRUE(bBroken);
    EXPECT_EQ(Versions().size(), 1u);
    EXPECT_EQ(Holder(), "");
    EXPECT_TRUE(Uploads().empty());

    // Bringing back against someone else's check-out taken during the upload: refused.
    bool bTaken = false;
    const auto takeMidway = [&](long long nDone, long long)
    {
        if (!bTaken && nDone > 0)
            bTaken = b.pVersions->CheckOut(doc, "bob", nullptr) == CDocVersions::DONE;
        return true;
    };
    ASSERT_EQ(a.pVersions->AddVersion(doc, "alice", strWork, ""), CDocVersions::DONE);
    EXPECT_EQ(a.pVersions->BringBack(doc, 1, "alice", "", takeMidway), CDocVersions::REFUSED);
    EXPECT_TRUE(bTaken);
    EXPECT_EQ(Versions().size(), 2u);
    EXPECT_EQ(ReadFile(Folder() / CString("件.bin").ToUtf8()), strBig);
    EXPECT_EQ(Holder(), "bob");
    EXPECT_EQ(a.pVersions->BringBack(doc, 1, "alice", ""), CDocVersions::REFUSED)
        << "refused before any upload too";

    // A check-in against the item's deletion (its rows and folder gone, as a deletion takes them).
    bool bDeleted = false;
    const auto deleteMidway = [&](long long nDone, long long)
    {
        if (!bDeleted && nDone > 0)
            bDeleted = a.connect.ExecuteSQLStatement(
                           {"DELETE FROM EngineerViewDoc WHERE ItemCode = ?", {m_strUpCode}}, 0) &&
                       a.connect.ExecuteSQLStatement(
                           {"DELETE FROM QvDocVersion WHERE ItemCode = ?", {m_strUpCode}}, 0) &&
                       a.connect.ExecuteSQLStatement(
                           {"DELETE FROM QvresAll_View WHERE UpCode = ?", {m_strUpCode}}, 0);
        return true;
    };
    EXPECT_EQ(b.pVersions->CheckIn(doc, "bob", strWork, "", deleteMidway), CDocVersions::GONE)
        << b.pVersions->GetLastError().ToUtf8();
    EXPECT_TRUE(bDeleted);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvDocVersion"}), 0);
}

// The upload stops half-way: the current version and the check-out stay as they were.
TEST_P(DocVersionsTest, AFailedUploadKeepsTheCurrentVersionAndTheCheckOut)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("件.bin", "base")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CClient a;
    ASSERT_TRUE(a.Open(m_strUpCode));
    const CDocRecord doc = Doc();
    ASSERT_EQ(a.pVersions->CheckOut(doc, "alice", nullptr), CDocVersions::DONE);
    const CString strWork = LocalFile("work.bin", std::string(4 << 20, 'y'));
    const auto cutHalfway = [](long long nDone, long long nTotal) { return nDone < nTotal / 2; };
    EXPECT_EQ(a.pVersions->CheckIn(doc, "alice", strWork, "", cutHalfway), CDocVersions::FAILED);
    EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, "base", "")}));
    EXPECT_EQ(Holder(), "alice");
    EXPECT_EQ(ReadFile(Folder() / CString("件.bin").ToUtf8()), "base");
    EXPECT_TRUE(Uploads().empty());
    if (GetParam().server == EServer::Ftp)
    {
        // The server drops the data connection after the first megabyte.
        CFtpTestServer cutting;
        ASSERT_TRUE(cutting.StartMisbehaving()) << cutting.LastError();
        const fs::path folder = fs::path(cutting.RootFolder()) / "Qv/Resource" / m_strUpCode.ToUtf8();
        fs::create_directories(folder);
        std::ofstream(folder / ".cutupload") << "";
        m_pInst->SetFileServerSetting("端口", std::to_string(cutting.Port()).c_str());
        CClient b;
        ASSERT_TRUE(b.Open(m_strUpCode));
        EXPECT_EQ(b.pVersions->CheckIn(doc, "alice", strWork, ""), CDocVersions::FAILED);
        EXPECT_NE(b.pVersions->GetLastError().Find("上传失败"), -1) << b.pVersions->GetLastError().ToUtf8();
        EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, "base", "")}));
        EXPECT_EQ(Holder(), "alice");
        for (const auto& entry : fs::directory_iterator(folder / "versions"))
            ADD_FAILURE() << "left on the server: " << entry.path();
        m_pInst->SetFileServerSetting("端口", std::to_string(CFtpTestServer::Shared()->Port()).c_str());
    }
    EXPECT_EQ(a.pVersions->CheckIn(doc, "alice", strWork, "again"), CDocVersions::DONE)
        << "the holder tries again";
    EXPECT_EQ(Versions().size(), 2u);
}

// A client killed between its commit and the files being put in place: the next one to open the
// item's documents completes the version when its upload is there, and undoes it when it is lost.
TEST_P(DocVersionsTest, KilledBetweenCommitAndFilesCompletesOrUndoes)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("件.bin", "base")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    const CDocRecord doc = Doc();
    const CString strWork = LocalFile("work.bin", "newer");
    for (const bool bLoseUpload : {false, true})
    {
        const pid_t nChild = ::fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0)
        {
            CClient child;
            if (!child.Open(m_strUpCode) ||
                child.pVersions->RecordVersion(doc, "alice", strWork, "", nullptr, {}, nullptr, nullptr) !=
                    CDocVersions::DONE)
                ::_exit(3);
            ::kill(::getpid(), SIGKILL);
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;
        const std::vector<CVersionRow> pending = Versions();
        ASSERT_EQ(pending.size(), 2u);
        ASSERT_FALSE(pending[1].strPending.IsEmpty());
        ASSERT_EQ(Uploads().size(), 1u);
        if (bLoseUpload)
            fs::remove(Folder() / "versions" / Uploads()[0]);
        EXPECT_EQ(
            VersionFindings(false),
            (std::vector<std::string>{std::string("version-pending 2 ") +
                                      CString(bLoseUpload ? "上传的文件已丢失, 将撤销, 上一版本仍为当前版本"
                                                          : "上传的文件在, 将完成为当前版本")
                                          .ToUtf8()}));
        CClient next;
        ASSERT_TRUE(next.Open(m_strUpCode));
        std::vector<CString> report;
        EXPECT_TRUE(next.pVersions->SettlePending(&report));
        ASSERT_EQ(report.size(), 1u);
        if (bLoseUpload)
        {
            EXPECT_NE(report[0].Find("已撤销"), -1) << report[0].ToUtf8();
            EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, "base", "")}));
            EXPECT_EQ(ReadFile(Folder() / CString("件.bin").ToUtf8()), "base");
        }
        else
        {
            EXPECT_NE(report[0].Find("已完成"), -1) << report[0].ToUtf8();
            EXPECT_EQ(Versions(), (std::vector<CVersionRow>{Row(1, "base", ""), Row(2, "newer", "")}));
            EXPECT_EQ(FilesOnServer(2, CString("件.bin").ToUtf8()),
                      (std::vector<std::string>{"base", "newer"}));
            // The next round starts from one version again.
            ASSERT_TRUE(m_pInst->Execute({"DELETE FROM QvDocVersion WHERE Version = '000002'"}));
            fs::rename(Folder() / "versions" / (std::string("1_") + CString("件.bin").ToUtf8()),
                       Folder() / CString("件.bin").ToUtf8());
        }
        EXPECT_TRUE(Uploads().empty());
        EXPECT_TRUE(VersionFindings(true).empty());
    }
}

// check finds each version's file with its size, and with hashes its bytes; repair keeps every
// version row, whatever it found.
TEST_P(DocVersionsTest, CheckFindsEveryVersionsFileWithItsSizeAndWithHashesItsBytes)
{
    CDocFileChooser::QueueFilesToAttach({LocalFile("件.bin", "one")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CClient a;
    ASSERT_TRUE(a.Open(m_strUpCode));
    ASSERT_EQ(a.pVersions->AddVersion(Doc(), "alice", LocalFile("2", "two"), ""), CDocVersions::DONE);
    ASSERT_EQ(a.pVersions->AddVersion(Doc(), "alice", LocalFile("3", "three"), ""), CDocVersions::DONE);
    const fs::path v1 = Folder() / "versions" / (std::string("1_") + CString("件.bin").ToUtf8());
    const fs::path v2 = Folder() / "versions" / (std::string("2_") + CString("件.bin").ToUtf8());
    const fs::path current = Folder() / CString("件.bin").ToUtf8();
    const std::string strMissing =
        (CString("version-missing 1 /Qv/Resource/") + m_strUpCode + "/versions/1_件.bin").ToStdString();
    const struct
    {
        const char* pszWhat;
        fs::path file;
        const char* pszBytes; // null: the file is removed
        bool bHashes;
        std::vector<std::string> findings;
    } cases[] = {
        {"as written", v1, "one", true, {}},
        {"an old version lost", v1, nullptr, false, {strMissing}},
        {"same size, other bytes", v2, "twx", false, {}},
        {"same size, other bytes, hashed", v2, "twx", true, {"version-differs 2 SHA-256 不符"}},
        {"the current one cut short", current, "thr", false, {"version-differs 3 大小 3, 应为 5"}},
    };
    const std::vector<CVersionRow> rows = Versions();
    for (const auto& test : cases)
    {
        const std::string strBefore = ReadFile(test.file);
        if (test.pszBytes)
            std::ofstream(test.file, std::ios::binary) << test.pszBytes;
        else
            fs::remove(test.file);
        std::vector<std::string> expected;
        for (const std::string& strLine : test.findings)
            expected.push_back(CString(strLine.c_str()).ToUtf8());
        EXPECT_EQ(VersionFindings(test.bHashes, &a), expected) << test.pszWhat;
        {
            CClient& repairer = a;
            FILE* pNull = std::fopen("/dev/null", "w");
            CInstallationCheck check(&repairer.connect, repairer.saveFile.GetCurrentFtp(),
                                     repairer.saveFile.GetFtpRoot(), pNull, nullptr);
            check.Run();
            check.Repair([](const CString&, CString&) { return true; });
            std::fclose(pNull);
        }
        EXPECT_EQ(Versions(), rows) << test.pszWhat << ": repair keeps every version row";
        std::ofstream(test.file, std::ios::binary) << strBefore;
    }
    // Rows whose document went some other way than through the dialog or the bin are named.
    ASSERT_TRUE(m_pInst->Execute({"DELETE FROM EngineerViewDoc WHERE DocId = ?", {Doc().strDocId}}));
    EXPECT_EQ(VersionFindings(false, &a),
              (std::vector<std::string>{CString("version-orphan 1 没有文档").ToUtf8(),
                                        CString("version-orphan 2 没有文档").ToUtf8(),
                                        CString("version-orphan 3 没有文档").ToUtf8()}));
}

// With QV_SCREENSHOT_DIR set (run under Xvfb for the real look), the dialog with a document's
// history and its holder is written to document-history.png there.
TEST_P(DocVersionsTest, Screenshot)
{
    const char* pszDir = std::getenv("QV_SCREENSHOT_DIR");
    if (!pszDir || GetParam().server != EServer::Local)
        GTEST_SKIP() << "QV_SCREENSHOT_DIR is not set";
    CDocFileChooser::QueueFilesToAttach({LocalFile("轴承座 装配图.dwg", "v1"), LocalFile("说明书.pdf", "p")});
    ASSERT_EQ(Run([](CQVDocManageDlg& dlg) { dlg.OnAdd(); }), 1);
    CClient other;
    ASSERT_TRUE(other.Open(m_strUpCode));
    CDocRecord doc = Doc();
    doc.strDocId = m_pInst->QueryText({"SELECT min(DocId) FROM EngineerViewDoc"});
    doc.strFileName =
        m_pInst->QueryText({"SELECT FileName FROM EngineerViewDoc WHERE DocId = ?", {doc.strDocId}});
    const char* const comments[] = {"加厚底板", "改孔位 4-M8", "按评审意见修改倒角"};
    for (const char* pszComment : comments)
        ASSERT_EQ(other.pVersions->AddVersion(doc, "lisi", LocalFile(pszComment, std::string(20000, 'x')),
                                              pszComment),
                  CDocVersions::DONE);
    ASSERT_EQ(other.pVersions->CheckOut(doc, "zhangsan", nullptr), CDocVersions::DONE);
    const std::string strFile = std::string(pszDir) + "/document-history.png";
    bool bSaved = false;
    Run(
        [&](CQVDocManageDlg& dlg)
        {
            Select(dlg, 0);
            dlg.OnHistory();
            SelectVersion(dlg, 2);
            QWidget* pWidget = AfxGetWidget(dlg.GetSafeHwnd());
            ASSERT_NE(pWidget, nullptr);
            pWidget->show();
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            bSaved = pWidget->grab().save(QString::fromStdString(strFile));
        });
    EXPECT_TRUE(bSaved) << strFile;
}

INSTANTIATE_TEST_SUITE_P(Servers, DocVersionsTest,
                         ::testing::Values(CSetup{EServer::Local, CTestDb::Sqlite},
                                           CSetup{EServer::Ftp, CTestDb::Postgres}),
                         [](const ::testing::TestParamInfo<CSetup>& info)
                         { return info.param.server == EServer::Ftp ? "FtpPostgres" : "LocalFolderSqlite"; });
} // namespace

#include "test_docversions.moc"
