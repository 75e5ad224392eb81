// The recycle bin end to end: the real delete dialog moves a sub-tree into the bin, the bin gives it
// back (CRecycleBin, as the bin dialog and qvpdm-admin use it), and what comes back equals what went:
// rows, numbers, documents and file bytes. On SQLite with the local folder and on PostgreSQL with FTP.
#include "deletefixture.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/docversions.h"
#include "recyclebin/recyclebin.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/binstatements.h"
#include "raceclients.h"
#include "testsupport/postgresserver.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
struct CSetup
{
    EFileServer server;
    CTestDb db;
};

std::string SetupName(const ::testing::TestParamInfo<CSetup>& info)
{
    return std::string(info.param.db == CTestDb::Sqlite ? "Sqlite" : "Postgres") +
           (info.param.server == EFileServer::Ftp ? "Ftp" : "Local");
}

std::string AdminTool()
{
    const char* pszStage = std::getenv("QV_STAGE");
    return std::string(pszStage ? pszStage : ".") + "/bin/qvpdm-admin";
}

// qvpdm-admin with these arguments (GBK), its output and exit code.
struct CAdminResult
{
    int nExit = -1;
    std::string strOutput;
    bool Says(const char* pszGbk) const
    {
        return strOutput.find(CString(pszGbk).ToUtf8()) != std::string::npos;
    }
};

CAdminResult RunAdmin(const std::vector<CString>& args)
{
    std::string strCommand = "'" + AdminTool() + "'";
    for (const CString& strArg : args)
        strCommand += " '" + strArg.ToUtf8() + "'";
    strCommand += " 2>&1";
    CAdminResult result;
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (!pPipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;)
        result.strOutput.append(buffer, n);
    const int nStatus = ::pclose(pPipe);
    result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return result;
}

// qvpdm-admin started in the background, its output dropped: a process to kill.
pid_t StartAdmin(const std::vector<CString>& args)
{
    std::vector<std::string> words{AdminTool()};
    for (const CString& strArg : args)
        words.push_back(strArg.ToUtf8());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// What check found left after its repair: no move still to make, no stray folder. (The fixture's
// documents have no files, which it reports and leaves.)
void ExpectRepaired(const CAdminResult& repair)
{
    const size_t nAfter = repair.strOutput.find(CString("修复之后").ToUtf8());
    ASSERT_NE(nAfter, std::string::npos) << repair.strOutput;
    const std::string strAfter = repair.strOutput.substr(nAfter);
    for (const char* pszKind : {"pending-move", "stray-folder", "bin-missing-folder", "orphan-row"})
        EXPECT_EQ(strAfter.find(pszKind), std::string::npos) << strAfter;
}

size_t Entries(const fs::path& folder)
{
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// Every file below the folder, relative path and bytes.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), folder).string()] = bytes.str();
        }
    return files;
}
} // namespace

class RecycleBin : public CDeleteFixture, public ::testing::WithParamInterface<CSetup>
{
protected:
    void SetUp() override
    {
        CDeleteFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam().db == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << "no PostgreSQL server";
        if (GetParam().server == EFileServer::Ftp && !CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        Prepare(GetParam().server, GetParam().db);
        ASSERT_TRUE(m_pInst->Execute(CBinStatements::WriteSetting(CBinStatements::RetentionSetting(), "30")));
    }

    // Everything a round trip must give back: the rows with every column, the documents, the files.
    std::string Snapshot()
    {
        std::string text;
        const _ConnectionPtr pConnection = m_pInst->Connection();
        for (const char* pszSql : {"SELECT ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, "
                                   "CodeRemark, CreateWay, Other1, "
                                   "Other2, Other3, Other4 FROM QvresAll_View ORDER BY UpCode",
                                   "SELECT DocId, ItemCode, DocName, FileName, FilePath, CreateUser, "
                                   "CreateDate, Other1, Other2, Other3, "
                                   "Other4 FROM EngineerViewDoc ORDER BY DocId"})
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CSqlStatement(pszSql), pConnection);
            for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            {
                for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                    text += pRecordset->GetText(i).ToUtf8() + "|";
                text += "\n";
            }
            pRecordset->Close();
        }
        for (const auto& [strPath, strBytes] : Files(ItemsFolder()))
            text += strPath + ":" + std::to_string(std::hash<std::string>{}(strBytes)) + "\n";
        return text;
    }

    fs::path BinFolder() const { return ItemsFolder().parent_path() / "Bin"; }

    // The dialog's deletion of the item, answered yes; the boxes it showed.
    std::vector<CMessageBoxRecord> Delete(std::initializer_list<const char*> labels)
    {
        CResourceMainView* pView = OpenView();
        EXPECT_NE(pView, nullptr);
        if (!pView)
            return {};
        const size_t nBoxes = CAutomation::MessageBoxes().size();
        CAutomation::AnswerNextMessageBox(IDYES);
        std::vector<const char*> path{kPrompt};
        path.insert(path.end(), labels.begin(), labels.end());
        HTREEITEM hItem = nullptr;
        switch (path.size())
        {
        case 2:
            hItem = FindPath(pView->m_tree, {path[0], path[1]});
            break;
        case 3:
            hItem = FindPath(pView->m_tree, {path[0], path[1], path[2]});
            break;
        }
        EXPECT_NE(hItem, nullptr);
        const CDialogRecord record = RunDeleteDialog(pView, hItem, CDialogScript().Press(IDOK));
        EXPECT_EQ(record.nResult, IDOK);
        return MessageBoxesSince(nBoxes);
    }

    // The id of the entry whose top item has this label.
    CString EntryOf(const CString& strCode)
    {
        return m_pInst->QueryText({"SELECT EntryId FROM QvBinEntry WHERE Code = ?", {strCode}});
    }

    CRecycleBin::EResult Restore(const CString& strEntry, const CString& strPath = CString(),
                                 const CString& strCode = CString())
    {
        CQVSaveFileToFTP files;
        CFtpConnection* pFtp = files.InitQVPDMFTP() ? files.GetCurrentFtp() : nullptr;
        EXPECT_NE(pFtp, nullptr);
        CRecycleBin bin(CQVDBConnect::GetCurDBConnect(), pFtp, files.GetFtpRoot());
        CString strError;
        const CRecycleBin::EResult result = bin.Restore(strEntry, strPath, strCode, strError);
        EXPECT_NE(result, CRecycleBin::BIN_FAILED) << strError.ToUtf8();
        EXPECT_TRUE(bin.LastLeft().empty()) << bin.LastLeft()[0].strWhy.ToUtf8();
        return result;
    }

    long long BinRows()
    {
        return Count("SELECT (SELECT count(*) FROM QvBinEntry) + (SELECT count(*) FROM QvBinItem) + (SELECT "
                     "count(*) FROM QvBinDoc) + (SELECT count(*) FROM QvPendingMove)");
    }
};

// A leaf, and a sub-tree of a thousand items with documents (every tenth with a folder): the
// dialog names the bin, the rows and folders go there, and the restore gives back every byte.
TEST_P(RecycleBin, DeletionIntoTheBinAndTheRestoreGiveBackRowsDocumentsAndFiles)
{
    const CString strLeaf = AddItem(kView, "L", 1, true);
    const CString strTop = AddItem(kView, "T", 2, true);
    for (int i = 0; i < 999; ++i)
        AddItem("T\\", CString::Formatted("N%03d", i), 1, i % 10 == 0);
    AddItem(kView, "Keep", 1, true);
    const std::string strBefore = Snapshot();
    struct CCase
    {
        const char* pszLabel;
        CString strUpCode;
        long long nItems;
    } cases[] = {{"L", strLeaf, 1}, {"T", strTop, 1000}};
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::vector<CMessageBoxRecord> boxes = Delete({c.pszLabel});
        ASSERT_EQ(boxes.size(), 1u) << "the question only";
        EXPECT_NE(gbk::Find(boxes[0].strText.View(), CString("回收站，保留 30 天").View()), std::string::npos)
            << boxes[0].strText.ToUtf8();
        EXPECT_EQ(ItemRows(kView, c.pszLabel), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), c.nItems);
        EXPECT_EQ(Documents(c.strUpCode), 0);
        EXPECT_FALSE(Exists(Folder(c.strUpCode)));
        EXPECT_TRUE(Exists(BinFolder() / c.strUpCode.ToUtf8() / "doc.dwg"));
        EXPECT_EQ(Count("SELECT count(*) FROM QvPendingMove"), 0) << "every move made";
        const CString strEntry = EntryOf(c.pszLabel);
        EXPECT_EQ(Restore(strEntry), CRecycleBin::BIN_DONE);
        EXPECT_EQ(Snapshot(), strBefore);
        EXPECT_EQ(BinRows(), 0);
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        EXPECT_NE(FindPath(pView->m_tree, {kPrompt, c.pszLabel}), nullptr) << "the tree shows it again";
    }
}

// The parent went to the bin after the item: the item's place is gone until the parent is back,
// and another place takes it meanwhile if the user names one.
TEST_P(RecycleBin, AnItemWhoseParentWentMeanwhileComesBackOnceTheParentIsBackOrElsewhere)
{
    AddItem(kView, "P", 1, true);
    AddItem("P\\", "Q", 1, true);
    AddItem("P\\Q\\", "R", 1, true);
    const std::string strBefore = Snapshot();
    Delete({"P", "Q"});
    const CString strQ = EntryOf("Q");
    Delete({"P"});
    const CString strP = EntryOf("P");
    ASSERT_NE(strQ, strP);
    EXPECT_EQ(Restore(strQ), CRecycleBin::BIN_PLACE_GONE);
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem WHERE EntryId = ?", {strQ}), 2) << "nothing changed";
    EXPECT_EQ(Restore(strP), CRecycleBin::BIN_DONE);
    EXPECT_EQ(Restore(strQ), CRecycleBin::BIN_DONE);
    EXPECT_EQ(Snapshot(), strBefore);
    // Elsewhere: at the top, with its child below it.
    Delete({"P", "Q"});
    EXPECT_EQ(Restore(EntryOf("Q"), kView, CString()), CRecycleBin::BIN_DONE);
    EXPECT_EQ(ItemRows(kView, "Q"), 1);
    EXPECT_EQ(ItemRows("Q\\", "R"), 1);
    EXPECT_EQ(BinRows(), 0);
}

// Another client makes an item of the same label at the old place, with the view's own numbering:
// it does not get a number that waits in the bin, though that is the smallest. The restore is then
// told and changes nothing; under a new label the sub-tree comes back beside it, the new item
// untouched.
TEST_P(RecycleBin, ARestoreMeetsANewItemOfTheSameLabelAndComesBackUnderANewOne)
{
    ASSERT_NE(OpenView(), nullptr);
    const CString strDate = CQVDBConnect::GetCurDBConnect()->FetchServerDate(0);
    ASSERT_FALSE(strDate.IsEmpty());
    const CString strS = m_pInst->AddItem(kView, kView, "S", "H", strDate + "0001");
    m_pInst->AddDocument(strS);
    MakeFile(Folder(strS) / "doc.dwg");
    m_pInst->AddItem(kView, "S\\", "C", "H", strDate + "0002");
    Delete({"S"});
    const CString strEntry = EntryOf("S");
    CViewClient other({"new", kView, kView, kView, "S"});
    ASSERT_TRUE(other.WaitFor("ready"));
    other.Go();
    const CClientResult made = other.Finish();
    ASSERT_TRUE(made.bSaved) << made.strTrouble;
    const CString strNew = m_pInst->QueryText({"SELECT UpCode FROM QvresAll_View WHERE Code = ?", {"S"}});
    EXPECT_EQ(strNew, strDate + "0003") << "the numbers in the bin are not given again";
    const std::string strWithNew = Snapshot();
    EXPECT_EQ(Restore(strEntry), CRecycleBin::BIN_LABEL_TAKEN);
    EXPECT_EQ(Snapshot(), strWithNew);
    EXPECT_EQ(Restore(strEntry, CString(), "S2"), CRecycleBin::BIN_DONE);
    EXPECT_EQ(ItemRows(kView, "S2"), 1);
    EXPECT_EQ(ItemRows("S2\\", "C"), 1);
    EXPECT_EQ(ItemRows(kView, "S"), 1);
    EXPECT_EQ(m_pInst->QueryText({"SELECT UpCode FROM QvresAll_View WHERE Code = ?", {"S2"}}), strS);
    EXPECT_TRUE(Exists(Folder(strS) / "doc.dwg"));
    EXPECT_EQ(Documents(strS), 1);
}

// The bin dialog the host's menu opens through the view's command interface: it lists the view's
// entry, restores the selected one (the tree shows it again) and refuses an early purge to whoever
// is not the administrator.
TEST_P(RecycleBin, TheBinDialogListsTheViewsEntriesRestoresThemAndLeavesEarlyPurgesToTheAdministrator)
{
    const CString strA = AddItem(kView, "A", 2, true);
    AddItem("A\\", "B", 1, true);
    Delete({"A"});
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    ASSERT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
    std::vector<std::vector<CString>> shown;
    const auto readList = [&](CDialog* p)
    {
        CListCtrl* pList = dynamic_cast<CListCtrl*>(p->GetDlgItem(1601));
        ASSERT_NE(pList, nullptr);
        for (int i = 0; i < pList->GetItemCount(); ++i)
        {
            shown.emplace_back();
            for (int n = 0; n < 6; ++n)
                shown.back().push_back(pList->GetItemText(i, n));
        }
    };
    const auto select = [](CDialog* p)
    { dynamic_cast<CListCtrl*>(p->GetDlgItem(1601))->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED); };
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::ScriptNextDialog(310,
                                  CDialogScript().Call(readList).Call(select).Press(1602).Press(IDCANCEL));
    pView->ExecuteCommand("RecycleBin", nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][0], m_pInst->CurrentLogin());
    EXPECT_EQ(shown[0][2], CString("A"));
    EXPECT_EQ(shown[0][3], CString("2"));
    EXPECT_EQ(shown[0][4], CString("3"));
    EXPECT_EQ(shown[0][5], CString("30"));
    EXPECT_EQ(MessageBoxesSince(nBoxes).size(), 1u) << "the question only";
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr) << "the tree shows it again";
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));

    Delete({"A"});
    pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBefore = CAutomation::MessageBoxes().size();
    CAutomation::ScriptNextDialog(310, CDialogScript().Call(select).Press(1603).Press(IDCANCEL));
    pView->ExecuteCommand("RecycleBin", nullptr);
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBefore);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(gbk::Find(boxes[0].strText.View(), CString("只有 admin").View()), std::string::npos);
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), 2) << "the entry stays";
}

// check knows the bin: a folder still on its way is a pending move (which --repair makes), not a
// stray folder, and an entry whose folder is gone from the bin is named.
TEST_P(RecycleBin, CheckNamesTheBinsPendingMovesAndMissingFoldersAndRepairMakesTheMoves)
{
    const CString strA = AddItem(kView, "A", 1, true);
    const CString strB = AddItem(kView, "B", 1, true);
    Delete({"A"});
    Delete({"B"});
    // As a crash right after the commit leaves it: A's folder not moved yet, its record there.
    fs::rename(BinFolder() / strA.ToUtf8(), Folder(strA));
    ASSERT_TRUE(
        m_pInst->Execute({"INSERT INTO QvPendingMove (UpCode, EntryId, ViewName, Target, RequestedAt) "
                          "VALUES (?, ?, ?, 'bin', '20270101 08:00:00')",
                          {strA, EntryOf("A"), kView}}));
    fs::remove_all(BinFolder() / strB.ToUtf8());
    const CAdminResult check = RunAdmin({"check"});
    EXPECT_EQ(check.nExit, 1);
    EXPECT_NE(check.strOutput.find("pending-move\t" + CString(kView).ToUtf8() + "\t" + strA.ToUtf8()),
              std::string::npos)
        << check.strOutput;
    EXPECT_NE(
        check.strOutput.find("bin-missing-folder\t" + CString(kView).ToUtf8() + "\t" + EntryOf("B").ToUtf8()),
        std::string::npos)
        << check.strOutput;
    EXPECT_EQ(check.strOutput.find("stray-folder"), std::string::npos) << check.strOutput;
    const CAdminResult repair = RunAdmin({"check", "--repair"});
    EXPECT_TRUE(Exists(BinFolder() / strA.ToUtf8() / "doc.dwg")) << repair.strOutput;
    EXPECT_FALSE(Exists(Folder(strA)));
    EXPECT_EQ(Count("SELECT count(*) FROM QvPendingMove"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), 2) << "repair takes nothing out of the bin";
}

// bin purge takes what is past the retention, and everything once the bin is turned off (0).
TEST_P(RecycleBin, PurgeTakesTheEntriesPastTheRetentionAndAllOnceTheBinIsOff)
{
    const CString strA = AddItem(kView, "A", 1, true);
    Delete({"A"});
    // A day old: within 30 days.
    ASSERT_TRUE(
        m_pInst->Execute({"UPDATE QvBinEntry SET DeletedAt = ?",
                          {m_pInst->QueryText({GetParam().db == CTestDb::Sqlite
                                                   ? "SELECT strftime('%Y%m%d %H:%M:%S', 'now', "
                                                     "'localtime', '-1 days')"
                                                   : "SELECT to_char(localtimestamp - interval '1 day', "
                                                     "'YYYYMMDD HH24:MI:SS')"})}}));
    const struct
    {
        const char* pszRetention;
        const char* pszSays;
        long long nRowsLeft;
    } cases[] = {{"30", "已清除 0 个", 3}, {"0", "已清除 1 个", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszRetention);
        ASSERT_EQ(RunAdmin({"bin", "retention", c.pszRetention}).nExit, 0);
        const CAdminResult purge = RunAdmin({"bin", "purge"});
        EXPECT_EQ(purge.nExit, 0) << purge.strOutput;
        EXPECT_TRUE(purge.Says(c.pszSays)) << purge.strOutput;
        EXPECT_EQ(BinRows(), c.nRowsLeft);
        EXPECT_EQ(Exists(BinFolder() / strA.ToUtf8()), c.nRowsLeft > 0);
    }
}

// Another client's restore reaches a view that is open, as any change does.
TEST_P(RecycleBin, AnOpenViewShowsAnotherClientsRestore)
{
    AddItem(kView, "A", 1, true);
    AddItem("A\\", "B", 1, true);
    Delete({"A"});
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    ASSERT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
    const CAdminResult restore = RunAdmin({"bin", "restore", EntryOf("A")});
    ASSERT_EQ(restore.nExit, 0) << restore.strOutput;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && !FindPath(pView->m_tree, {kPrompt, "A", "B"}))
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr);
}

// Two clients at one entry at once: a restore against another restore of it, and a purge (the
// entry past its time) against a restore. One wins, the other is told; nothing is lost or doubled.
TEST_P(RecycleBin, ARestoreAgainstARestoreOrAPurgeHasOneWinnerAndTheOtherIsTold)
{
    const struct
    {
        const char* pszOther;
    } cases[] = {{"restore"}, {"purge"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszOther);
        const CString strA = AddItem(kView, "A", 1, true);
        for (int i = 0; i < 40; ++i)
            AddItem("A\\", CString::Formatted("N%02d", i), 1, true);
        const std::string strBefore = Snapshot();
        Delete({"A"});
        const CString strEntry = EntryOf("A");
        const bool bPurge = std::string(c.pszOther) == "purge";
        if (bPurge)
            ASSERT_TRUE(m_pInst->Execute({"UPDATE QvBinEntry SET DeletedAt = '20000101 00:00:00'"}));
        CAdminResult first, second;
        std::thread one([&] { first = RunAdmin({"bin", "restore", strEntry}); });
        std::thread two(
            [&]
            {
                second = RunAdmin(bPurge ? std::vector<CString>{"bin", "purge"}
                                         : std::vector<CString>{"bin", "restore", strEntry});
            });
        one.join();
        two.join();
        const bool bRestored = first.Says("已恢复: ") || second.Says("已恢复: ");
        const bool bPurged = bPurge && second.Says("已清除 1 个");
        EXPECT_NE(bRestored, bPurged) << first.strOutput << second.strOutput;
        if (!bPurge)
            EXPECT_NE(first.Says("已恢复: "), second.Says("已恢复: ")) << first.strOutput << second.strOutput;
        // The loser is told: a restore that lost fails with words, a purge that lost purged none.
        const CAdminResult& loser = first.Says("已恢复: ") ? second : first;
        if (bPurge && first.Says("已恢复: "))
            EXPECT_TRUE(second.Says("已清除 0 个")) << second.strOutput;
        else
            EXPECT_EQ(loser.nExit, 1) << loser.strOutput;
        EXPECT_EQ(BinRows(), 0);
        if (bRestored)
            EXPECT_EQ(Snapshot(), strBefore);
        else
        {
            EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE Code = 'A' OR PathName LIKE 'A\\%'"),
                      0);
            EXPECT_EQ(Entries(BinFolder()), 0u);
            EXPECT_FALSE(Exists(Folder(strA)));
        }
        // Ready for the next case.
        if (bRestored)
            Delete({"A"});
        RunAdmin({"bin", "purge"});
        ASSERT_TRUE(m_pInst->Execute({"UPDATE QvBinEntry SET DeletedAt = '20000101 00:00:00'"}));
        ASSERT_EQ(RunAdmin({"bin", "purge"}).nExit, 0);
        ASSERT_EQ(BinRows(), 0);
    }
}

// kill -9 while the folders move, into the bin (the delete dialog's client) and back (a restore):
// after check --repair every folder is where its rows say, in the bin with its entry or back with
// its rows.
TEST_P(RecycleBin, AKillDuringTheMovesIsCompletedByRepair)
{
    if (GetParam().server != EFileServer::Ftp)
        GTEST_SKIP() << "renames on the local folder end before a kill can land";
    constexpr size_t kFolders = 600;
    AddItem(kView, "A", 1, true);
    for (size_t i = 1; i < kFolders; ++i)
        AddItem("A\\", CString::Formatted("N%03zu", i), 1, true);
    const std::string strBefore = Snapshot();
    bool bCaughtMidway = true;

    CViewClient client({"delete", kView, kView, "A"});
    ASSERT_TRUE(client.WaitFor("ready"));
    client.Go();
    ASSERT_TRUE(client.WaitFor("listed"));
    client.Go();
    for (int i = 0; i < 20000 && Entries(BinFolder()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.Kill();
    bCaughtMidway = bCaughtMidway && Entries(BinFolder()) < kFolders;
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), static_cast<long long>(kFolders))
        << "the rows went at once";
    CAdminResult repair = RunAdmin({"check", "--repair"});
    ExpectRepaired(repair);
    EXPECT_EQ(Entries(BinFolder()), kFolders);
    EXPECT_EQ(Entries(ItemsFolder()), 0u);
    EXPECT_EQ(Count("SELECT count(*) FROM QvPendingMove"), 0);

    const pid_t pid = StartAdmin({"bin", "restore", EntryOf("A")});
    for (int i = 0; i < 20000 && Entries(ItemsFolder()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    bCaughtMidway = bCaughtMidway && Entries(ItemsFolder()) < kFolders;
    repair = RunAdmin({"check", "--repair"});
    ExpectRepaired(repair);
    EXPECT_EQ(Snapshot(), strBefore);
    EXPECT_EQ(BinRows(), 0);
    EXPECT_EQ(Entries(BinFolder()), 0u);
    std::printf("kill during the moves: %s\n",
                bCaughtMidway ? "both kills landed midway" : "a kill came late");
}

// Who may: a user who may not maintain the view cannot take its rows out of the bin, a maintainer
// cannot purge before the time, the administrator can; on PostgreSQL the server decides that too.
TEST_P(RecycleBin, OnTheServerOnlyMaintainersRestoreAndOnlyTheAdministratorPurgesEarly)
{
    AddItem(kView, "A", 1, true);
    AddItem("A\\", "B", 1, true);
    Delete({"A"});
    const CString strEntry = EntryOf("A");
    if (GetParam().db != CTestDb::Postgres)
    {
        // SQLite has no server to ask: the client's rules are all there is.
        const CAdminResult early = RunAdmin({"bin", "purge", strEntry});
        EXPECT_EQ(early.nExit, 1);
        EXPECT_TRUE(early.Says("只有 admin")) << early.strOutput;
        ASSERT_TRUE(
            m_pInst->Execute({"DELETE FROM QvUserRight WHERE LogName = ?", {m_pInst->CurrentLogin()}}));
        const CAdminResult restore = RunAdmin({"bin", "restore", strEntry});
        EXPECT_EQ(restore.nExit, 1);
        EXPECT_TRUE(restore.Says("只有能维护视图")) << restore.strOutput;
        EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), 2) << "the entry stays";
        return;
    }
    m_pInst->AddUser("qv_binother");
    m_pInst->AddRight("qv_binother", "视图管理");
    m_pInst->AddUser("qv_binkeeper");
    m_pInst->AddRight("qv_binkeeper", "视图管理");
    m_pInst->AddViewRight(kView, "qv_binkeeper");
    m_pInst->AddUser("admin");
    const struct
    {
        const char* pszRole;
        bool bPurge;
        bool bAllowed;
    } cases[] = {{"qv_binother", false, false}, {"qv_binkeeper", true, false}, {"admin", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszRole);
        ASSERT_TRUE(m_pInst->UseDatabaseRole(c.pszRole));
        CTestInstallation::ForgetProcessState();
        CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
        ASSERT_NE(pConnect, nullptr);
        // Straight to the engine: the client's own check of the right is not what is tested here.
        CRecycleBin bin(pConnect, nullptr, CString());
        CString strError;
        const CRecycleBin::EResult result =
            c.bPurge ? bin.Purge(strEntry, strError) : bin.Restore(strEntry, CString(), CString(), strError);
        EXPECT_EQ(result, c.bAllowed ? CRecycleBin::BIN_DONE : CRecycleBin::BIN_FAILED) << strError.ToUtf8();
        EXPECT_EQ(Count("SELECT count(*) FROM QvBinEntry"), c.bAllowed ? 0 : 1);
        EXPECT_EQ(ItemRows(kView, "A"), 0);
    }
}

// A document checked in twice goes into the bin and comes back with its whole history (rows, file
// hashes, the older versions' files), then goes for good with the purge, versions and all; check
// finds nothing at any step. On PostgreSQL the purge is the server's to allow: not to a user who
// may not maintain the view, but to one who does once the entry is past its time.
TEST_P(RecycleBin, ADocumentsVersionsGoIntoTheBinComeBackWholeAndGoWithThePurge)
{
    const CString strA = AddItem(kView, "A", 0, true);
    const CString strDocId = strA + "-1";
    ASSERT_TRUE(m_pInst->Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName, FileName) VALUES "
                                  "(?, ?, ?, ?)",
                                  {strDocId, strA, "图纸", "doc.dwg"}}));
    // As init leaves a document from before versions: its file is version 1.
    ASSERT_TRUE(m_pInst->Execute(CVersionStatements::InsertFirstVersionsMissing()));
    char pattern[] = "/tmp/qvbinversions-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("QVPDM_WORK_DIR", pattern, 1);
    ASSERT_NE(OpenView(), nullptr); // the client's connection
    {
        CQVSaveFileToFTP files;
        ASSERT_TRUE(files.InitQVPDMFTP());
        CDocVersions versions(CQVDBConnect::GetCurDBConnect(), files.GetCurrentFtp(), files.GetFtpRoot(),
                              strA);
        const CDocRecord doc{strDocId, strA, "图纸", "doc.dwg"};
        for (const char* pszBytes : {"second version", "the third, longer than the second"})
        {
            CString strWorking;
            ASSERT_EQ(versions.CheckOut(doc, m_pInst->CurrentLogin(), &strWorking), CDocVersions::DONE)
                << versions.GetLastError().ToUtf8();
            std::ofstream(strWorking.ToUtf8(), std::ios::binary) << pszBytes;
            ASSERT_EQ(versions.CheckIn(doc, m_pInst->CurrentLogin(), strWorking, "改"), CDocVersions::DONE)
                << versions.GetLastError().ToUtf8();
        }
    }
    fs::remove_all(pattern);
    const char* pszVersions = "SELECT count(*) FROM QvDocVersion WHERE DocId = ?";
    const auto history = [&]
    {
        std::string text;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            CSqlStatement("SELECT Version, CreatedBy, CreatedAt, Comment, Size, Sha256, Pending, "
                          "(SELECT CheckedOutBy FROM EngineerViewDoc WHERE DocId = ?) FROM "
                          "QvDocVersion WHERE DocId = ? ORDER BY Version",
                          {strDocId, strDocId}),
            m_pInst->Connection());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                text += pRecordset->GetText(i).ToUtf8() + "|";
            text += "\n";
        }
        pRecordset->Close();
        return text;
    };
    ASSERT_EQ(Count(pszVersions, {strDocId}), 3);
    const std::string strHistory = history();
    const std::map<std::string, std::string> filesBefore = Files(Folder(strA));
    ASSERT_EQ(filesBefore.size(), 3u) << "the current file and two older ones";
    const CAdminResult clean = RunAdmin({"check", "--hashes"});
    ASSERT_EQ(clean.nExit, 0) << clean.strOutput;

    Delete({"A"});
    EXPECT_EQ(Count(pszVersions, {strDocId}), 3) << "the versions wait in the bin";
    EXPECT_EQ(Files(BinFolder() / strA.ToUtf8()), filesBefore);
    CAdminResult check = RunAdmin({"check", "--hashes"});
    EXPECT_EQ(check.nExit, 0) << check.strOutput;
    EXPECT_EQ(Restore(EntryOf("A")), CRecycleBin::BIN_DONE);
    EXPECT_EQ(history(), strHistory);
    EXPECT_EQ(Files(Folder(strA)), filesBefore);
    check = RunAdmin({"check", "--hashes"});
    EXPECT_EQ(check.nExit, 0) << check.strOutput;
    EXPECT_NE(check.strOutput.find(CString("3 个文档版本 (已比较 SHA-256)").ToUtf8()), std::string::npos)
        << check.strOutput;

    Delete({"A"});
    ASSERT_TRUE(m_pInst->Execute({"UPDATE QvBinEntry SET DeletedAt = '20000101 00:00:00'"}));
    struct CPurger
    {
        const char* pszRole; // none: the installation's own login
        bool bAllowed;
    };
    std::vector<CPurger> purgers{{nullptr, true}};
    if (GetParam().db == CTestDb::Postgres)
    {
        m_pInst->AddUser("qv_binother");
        m_pInst->AddRight("qv_binother", "视图管理");
        m_pInst->AddUser("qv_binkeeper");
        m_pInst->AddRight("qv_binkeeper", "视图管理");
        m_pInst->AddViewRight(kView, "qv_binkeeper");
        purgers = {{"qv_binother", false}, {"qv_binkeeper", true}};
    }
    for (const CPurger& purger : purgers)
    {
        SCOPED_TRACE(purger.pszRole ? purger.pszRole : "own login");
        if (purger.pszRole)
            ASSERT_TRUE(m_pInst->UseDatabaseRole(purger.pszRole));
        const CAdminResult purge = RunAdmin({"bin", "purge"});
        EXPECT_EQ(purge.nExit, purger.bAllowed ? 0 : 1) << purge.strOutput;
        EXPECT_EQ(Count(pszVersions, {strDocId}), purger.bAllowed ? 0 : 3);
        EXPECT_EQ(BinRows(), purger.bAllowed ? 0 : 3) << "entry, item and document";
    }
    EXPECT_FALSE(Exists(BinFolder() / strA.ToUtf8()));
    EXPECT_FALSE(Exists(Folder(strA)));
    EXPECT_EQ(Count("SELECT count(*) FROM QvDocVersion"), 0);
    check = RunAdmin({"check", "--hashes"});
    EXPECT_EQ(check.nExit, 0) << check.strOutput;
}

INSTANTIATE_TEST_SUITE_P(Setups, RecycleBin,
                         ::testing::Values(CSetup{EFileServer::LocalFolder, CTestDb::Sqlite},
                                           CSetup{EFileServer::Ftp, CTestDb::Sqlite},
                                           CSetup{EFileServer::Ftp, CTestDb::Postgres}),
                         SetupName);
