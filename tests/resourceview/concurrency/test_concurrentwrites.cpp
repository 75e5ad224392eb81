// Two real clients on one installation, each writing what the other's write builds on. The first
// is held at a chosen statement inside its transaction (on PostgreSQL by a table lock this test
// holds; on SQLite, where a writer excludes every other, it simply runs to its end first), then the
// second starts, then the first goes on. Whatever the order, nothing is stranded, and a write whose
// basis went is refused and told to its user.
#include "raceclients.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/itemdocuments.h"
#include "platform/localftpconnection.h"
#include "testsupport/dbparam.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kView = CRaceTree::kView;

class ConcurrentWrites : public ::testing::TestWithParam<std::tuple<CTestDb, CRaceCase>>
{
protected:
    void SetUp() override
    {
        if (Db() == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        m_pInst = std::make_unique<CTestInstallation>(Db());
        ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
        ASSERT_TRUE(m_tree.Build(*m_pInst));
    }
    CTestDb Db() const { return std::get<0>(GetParam()); }
    const CRaceCase& Case() const { return std::get<1>(GetParam()); }
    std::unique_ptr<CTestInstallation> m_pInst;
    CRaceTree m_tree;
};

TEST_P(ConcurrentWrites, FirstWriteHeldInsideItsTransactionWhileTheSecondStarts)
{
    CTestInstallation& inst = *m_pInst;
    const CRaceCase& c = Case();
    const bool bPostgres = Db() == CTestDb::Postgres;
    CViewClient first(ClientArgs(inst, c.first));
    CViewClient second(ClientArgs(inst, c.second));
    ASSERT_TRUE(first.WaitFor("ready")) << "the first client did not load its tree";
    ASSERT_TRUE(second.WaitFor("ready")) << "the second client did not load its tree";
    // A deletion confirms what its dialog listed before the race, a removal what its window listed.
    for (CViewClient* pClient : {&first, &second})
        if (ListsBeforeTheRace(pClient == &first ? c.first : c.second))
        {
            pClient->Go();
            ASSERT_TRUE(pClient->WaitFor("listed"));
        }
    _ConnectionPtr pHolder = inst.Connection();
    if (bPostgres)
    {
        pHolder->BeginTrans();
        pHolder->Execute(CSqlStatement(c.pszLock));
    }
    first.Go();
    CClientResult firstResult;
    if (bPostgres)
        ASSERT_TRUE(WaitForWaitingSessions(inst, 1)) << "the first client is not held";
    else
        firstResult = first.Finish();
    second.Go();
    if (bPostgres)
    {
        ASSERT_TRUE(WaitForWaitingSessions(inst, 2)) << "the second client does not wait for the first";
        // Every write holds the rows it builds on before it writes: the second waits for the
        // first one's rows, not at the table that holds the first.
        EXPECT_EQ(SessionsWaitingForTables(inst), 1)
            << "the second client waits at a table, not for the first";
        pHolder->RollbackTrans();
        firstResult = first.Finish();
    }
    const CClientResult secondResult = second.Finish();

    ASSERT_TRUE(firstResult.bFinished) << firstResult.strTrouble;
    ASSERT_TRUE(secondResult.bFinished) << secondResult.strTrouble;
    EXPECT_TRUE(firstResult.bSaved) << (firstResult.boxes.empty() ? "" : firstResult.boxes[0]);
    EXPECT_EQ(secondResult.bSaved, c.bSecondSaved)
        << (secondResult.boxes.empty() ? "" : secondResult.boxes[0]);
    if (c.pszSecondTold)
    {
        EXPECT_TRUE(secondResult.Shows(c.pszSecondTold))
            << "the second client's user is told why: "
            << (secondResult.boxes.empty() ? "" : secondResult.boxes.back());
    }
    for (const auto& [strPath, strCode] : c.present)
        EXPECT_EQ(inst.QueryCount(
                      {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
                       {kView, strPath, strCode}}),
                  1)
            << strPath.ToUtf8() << strCode.ToUtf8();
    for (const auto& [strPath, strCode] : c.absent)
        EXPECT_EQ(inst.QueryCount(
                      {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
                       {kView, strPath, strCode}}),
                  0)
            << strPath.ToUtf8() << strCode.ToUtf8();
    if (c.nB0Documents >= 0)
    {
        EXPECT_EQ(
            inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {m_tree.strB0}}),
            c.nB0Documents);
        const fs::path file =
            fs::path(inst.FileServerRoot()) / "Qv" / "Resource" / m_tree.strB0.ToUtf8() / "doc";
        EXPECT_EQ(fs::exists(file), c.nB0Documents > 0) << file;
    }
    const CLeftovers left = CountLeftovers(inst);
    EXPECT_TRUE(left.None()) << left.Describe();
}

INSTANTIATE_TEST_SUITE_P(Races, ConcurrentWrites,
                         ::testing::Combine(::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                                            ::testing::ValuesIn(RaceCases())),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param) == CTestDb::Sqlite ? "Sqlite_"
                                                                                           : "Postgres_") +
                                    std::get<1>(info.param).pszName;
                         });
} // namespace

namespace
{
// The installation's local folder, with a moment just before or just after the upload at which
// another client acts: where, under load, a deletion of the item removes the folder the upload goes
// to, or the file it has just put there.
class CUploadAround : public CLocalFtpConnection
{
public:
    CUploadAround(const CString& strRoot, bool bAfter, std::function<void()> act)
        : CLocalFtpConnection(strRoot), m_bAfter(bAfter), m_act(std::move(act))
    {
    }

protected:
    bool DoPutFile(std::FILE* pLocal, long long nSize, const std::string& strPath,
                   const FtpProgress& progress) override
    {
        if (m_act && !m_bAfter)
            std::exchange(m_act, {})();
        const bool bPut = CLocalFtpConnection::DoPutFile(pLocal, nSize, strPath, progress);
        if (m_act && m_bAfter)
            std::exchange(m_act, {})();
        return bPut;
    }

private:
    bool m_bAfter;
    std::function<void()> m_act;
};

struct CAttachRace
{
    const char* pszName;
    bool bAfterUpload;      // the deletion comes after the upload, not before it
    bool bNumberTakenAgain; // then a new item takes the number, the lowest free one
};

class AttachWhileDeleted : public ::testing::TestWithParam<std::tuple<CTestDb, CAttachRace>>
{
};

// The attachment has found the item and entered its folder; then the item's deletion commits and
// removes the folder (and the file, when it came after the upload), and a new item may take the
// number. Its user is told the item went, not the file server's words; no row is written for a file
// that is gone, and nothing of either is left.
TEST_P(AttachWhileDeleted, TheUserIsToldTheItemWentAndNoRowIsLeftWithoutItsFile)
{
    const auto& [db, race] = GetParam();
    if (db == CTestDb::Postgres && !CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(db);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    CRaceTree tree;
    ASSERT_TRUE(tree.Build(inst));
    CViewClient deletion({"delete", kView, "X\\", "B0"});
    ASSERT_TRUE(deletion.WaitFor("ready"));
    deletion.Go();
    ASSERT_TRUE(deletion.WaitFor("listed"));
    CClientResult deleted;
    CUploadAround ftp(CString::FromUtf8(inst.FileServerRoot()), race.bAfterUpload,
                      [&]
                      {
                          deletion.Go();
                          deleted = deletion.Finish();
                          if (race.bNumberTakenAgain)
                              inst.Connection()->Execute(
                                  {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
                                   "VALUES (?, ?, ?, 'B0new', 'H')",
                                   {kView, kView, tree.strB0}});
                      });
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    ASSERT_NE(pConnect, nullptr);
    CItemDocuments documents(pConnect, &ftp, "/", tree.strB0);
    const CString others[4];
    EXPECT_FALSE(documents.Attach(CString::FromUtf8(MakeLocalFile(inst, "late.txt")), "client", "20260101",
                                  others, {}));
    ASSERT_TRUE(deleted.bFinished) << deleted.strTrouble;
    EXPECT_TRUE(deleted.bSaved) << "the deletion came between the folder and the row";
    EXPECT_TRUE(documents.ItemGone());
    EXPECT_EQ(documents.GetLastError().Find("该视图项已不存在"), 0) << documents.GetLastError().ToUtf8();
    EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {tree.strB0}}), 0);
    EXPECT_FALSE(fs::exists(fs::path(inst.FileServerRoot()) / "Qv" / "Resource" / tree.strB0.ToUtf8()));
    const CLeftovers left = CountLeftovers(inst);
    EXPECT_TRUE(left.None()) << left.Describe();
}

const CAttachRace kAttachRaces[] = {
    {"BeforeTheUpload", false, false},
    {"BeforeTheUploadAndTheNumberTakenAgain", false, true},
    {"AfterTheUpload", true, false},
    {"AfterTheUploadAndTheNumberTakenAgain", true, true},
};

INSTANTIATE_TEST_SUITE_P(Databases, AttachWhileDeleted,
                         ::testing::Combine(::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                                            ::testing::ValuesIn(kAttachRaces)),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param) == CTestDb::Sqlite ? "Sqlite_"
                                                                                           : "Postgres_") +
                                    std::get<1>(info.param).pszName;
                         });

constexpr int kKillItems = 2000;

// X with kKillItems children, each with a document and a folder holding a file; Z beside X with
// one folder, for the next deletion.
CString BuildKillTree(CTestInstallation& inst)
{
    inst.GrantBrowsing();
    inst.AddView(kView, "设计");
    inst.AddItem(kView, kView, "X");
    const CString strZ = inst.AddItem(kView, kView, "Z");
    _ConnectionPtr pConnection = inst.Connection();
    pConnection->BeginTrans();
    for (int i = 0; i < kKillItems; ++i)
    {
        const CString strUpCode = CString::Formatted("K%06d", i);
        pConnection->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
                              "VALUES (?, ?, ?, ?, 'H')",
                              {kView, "X\\", strUpCode, CString::Formatted("I%d", i)}});
        pConnection->Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES (?, ?, 'f')",
                              {strUpCode + "-0001", strUpCode}});
    }
    pConnection->CommitTrans();
    const fs::path items = fs::path(inst.FileServerRoot()) / "Qv" / "Resource";
    for (int i = 0; i < kKillItems; ++i)
    {
        const fs::path folder = items / CString::Formatted("K%06d", i).ToUtf8();
        fs::create_directories(folder);
        std::ofstream(folder / "f") << "file";
    }
    fs::create_directories(items / strZ.ToUtf8());
    return strZ;
}

// Deletes X; killed after nKillAfterMs when that is not negative. The milliseconds from the OK to
// the result (or to the kill).
long long DeleteX(bool bKill, long long nKillAfterMs)
{
    CViewClient client({"delete", kView, kView, "X"});
    if (!client.WaitFor("ready"))
        return -1;
    client.Go();
    if (!client.WaitFor("listed"))
        return -1;
    const auto start = std::chrono::steady_clock::now();
    client.Go();
    if (bKill)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(nKillAfterMs));
        client.Kill();
    }
    else if (!client.Finish().bSaved)
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string RunAdmin(const std::string& strArgs, int* pnExit)
{
    const std::string strCommand =
        std::string(std::getenv("QV_STAGE")) + "/bin/qvpdm-admin " + strArgs + " 2>&1";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    std::string strOutput;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pPipe)) > 0;)
        strOutput.append(buffer, n);
    const int nStatus = pclose(pPipe);
    *pnExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return strOutput;
}
} // namespace

// A client killed at points spread over a deletion of thousands of items with folders: before its
// commit nothing changed; after it, the folders still due are recorded, check names them, and the
// next deletion (or check --repair, on every other point) removes them: nothing is left.
TEST(KilledDeletion, LeavesRecordsThatTheNextDeletionOrTheRepairCompletes)
{
    long long nFullMs = 0;
    {
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        BuildKillTree(inst);
        nFullMs = DeleteX(false, 0);
        ASSERT_GT(nFullMs, 0) << "the uncut deletion did not run";
        EXPECT_TRUE(CountLeftovers(inst).None()) << CountLeftovers(inst).Describe();
    }
    int nAfterCommit = 0;
    const int percents[] = {2, 10, 30, 60, 90};
    for (int nPoint = 0; nPoint < 5; ++nPoint)
    {
        SCOPED_TRACE("killed at " + std::to_string(percents[nPoint]) + "% of the deletion");
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        const CString strZ = BuildKillTree(inst);
        ASSERT_GE(DeleteX(true, nFullMs * percents[nPoint] / 100), 0);
        const long long nRowsLeft =
            inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName = ?", {"X\\"}});
        const CLeftovers killed = CountLeftovers(inst);
        EXPECT_TRUE(nRowsLeft == kKillItems || nRowsLeft == 0) << "all or nothing: " << nRowsLeft;
        EXPECT_EQ(killed.nStrayFolders, 0) << "every folder left is recorded: " << killed.Describe();
        EXPECT_EQ(killed.nLostDocuments, 0) << killed.Describe();
        int nExit = -1;
        const std::string strCheck = RunAdmin("check", &nExit);
        if (killed.nPendingRemovals > 0)
        {
            ++nAfterCommit;
            EXPECT_EQ(nExit, 1) << strCheck;
            EXPECT_NE(strCheck.find("  pending-removal\t"), std::string::npos) << strCheck;
        }
        if (nPoint % 2)
        {
            CViewClient next({"delete", kView, kView, "Z"});
            ASSERT_TRUE(next.WaitFor("ready"));
            next.Go();
            EXPECT_TRUE(next.Finish().bSaved);
        }
        else
            RunAdmin("check --repair", &nExit);
        EXPECT_TRUE(CountLeftovers(inst).None()) << CountLeftovers(inst).Describe();
    }
    std::cout << "kills after the commit: " << nAfterCommit << " of 5 (the uncut deletion took " << nFullMs
              << " ms)\n";
}

namespace
{
// The holder's lock and the import's thread: let go and joined also when an assertion ends the test.
struct CHeldImport
{
    _ConnectionPtr pHolder;
    std::thread importer;
    void Hold(const _ConnectionPtr& pConnection, const char* pszLock)
    {
        pHolder = pConnection;
        pHolder->BeginTrans();
        pHolder->Execute(CSqlStatement(pszLock));
    }
    void Release()
    {
        if (pHolder)
            pHolder->RollbackTrans();
        pHolder = nullptr;
    }
    void Join()
    {
        if (importer.joinable())
            importer.join();
    }
    ~CHeldImport()
    {
        Release();
        Join();
    }
};

// import-view of rows below X\B0 (an item the view has) and below a row of the file, against a
// rename of B0 by another client's editor. The first is held inside its transaction as in the races
// above (the import at its insert, the rename at its documents' update).
class ImportAgainstRename : public ::testing::TestWithParam<std::tuple<CTestDb, bool>>
{
protected:
    CTestDb Db() const { return std::get<0>(GetParam()); }
    bool ImportFirst() const { return std::get<1>(GetParam()); }
};

TEST_P(ImportAgainstRename, TheRenameWaitsOrTheImportIsRefusedAndNoRowIsLeftBelowAGonePath)
{
    if (Db() == CTestDb::Postgres && !CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(Db());
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    CRaceTree tree;
    ASSERT_TRUE(tree.Build(inst));
    const bool bPostgres = Db() == CTestDb::Postgres;
    const std::string strView = CString(kView).ToUtf8();
    // The heading as this installation writes it, then the rows.
    int nExit = -1;
    const std::string strExport = inst.Path("heading.csv");
    RunAdmin("export-view '" + strView + "' '" + strExport + "'", &nExit);
    ASSERT_EQ(nExit, 0);
    std::string strHeading;
    std::getline(std::ifstream(strExport), strHeading);
    const std::string strFile = inst.Path("rows.csv");
    std::ofstream(strFile) << strHeading << "\nX\\B0\\,N,,H,,,,,,,\nX\\B0\\N\\,M,,H,,,,,,,\n";
    const std::string strImport = "import-view '" + strView + "' '" + strFile + "'";

    CViewClient rename({"rename", kView, "X\\", "B0", "B9"});
    ASSERT_TRUE(rename.WaitFor("ready"));
    std::string strOutput;
    std::atomic<bool> bImported = false;
    const auto runImport = [&]
    {
        strOutput = RunAdmin(strImport, &nExit);
        bImported = true;
    };
    CHeldImport held;
    if (bPostgres)
        held.Hold(inst.Connection(), ImportFirst() ? "LOCK TABLE QvresAll_View IN SHARE MODE"
                                                   : "LOCK TABLE EngineerViewDoc IN SHARE MODE");
    CClientResult renamed;
    if (ImportFirst())
    {
        if (bPostgres)
        {
            held.importer = std::thread(runImport);
            ASSERT_TRUE(WaitForWaitingSessions(inst, 1)) << "the import is not held";
        }
        else
            runImport();
        rename.Go();
    }
    else
    {
        rename.Go();
        if (bPostgres)
        {
            ASSERT_TRUE(WaitForWaitingSessions(inst, 1)) << "the rename is not held";
            held.importer = std::thread(runImport);
        }
        else
        {
            renamed = rename.Finish();
            runImport();
        }
    }
    if (bPostgres)
    {
        // The second waits for the first; an import that does not wait ends instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (WaitingSessions(inst) < 2 && std::chrono::steady_clock::now() < deadline && !bImported)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(bImported) << "the import did not wait for the rename: " << strOutput;
        EXPECT_EQ(WaitingSessions(inst), 2) << "the second does not wait for the first";
        held.Release();
        if (ImportFirst())
            held.Join();
    }
    if (!renamed.bFinished)
        renamed = rename.Finish();
    held.Join();

    ASSERT_TRUE(renamed.bFinished) << renamed.strTrouble;
    EXPECT_TRUE(renamed.bSaved) << (renamed.boxes.empty() ? "" : renamed.boxes.back());
    const auto rows = [&](const char* pszPath, const char* pszCode)
    {
        return inst.QueryCount(
            {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
             {kView, pszPath, pszCode}});
    };
    if (ImportFirst())
    {
        EXPECT_EQ(nExit, 0) << strOutput;
        EXPECT_EQ(rows("X\\B9\\", "N"), 1) << "the rename took the new rows along";
        EXPECT_EQ(rows("X\\B9\\N\\", "M"), 1);
    }
    else
    {
        EXPECT_EQ(nExit, 1) << strOutput;
        // Found gone under its hold on PostgreSQL; on SQLite the rename came wholly before the read.
        EXPECT_NE(
            strOutput.find(
                CString(bPostgres ? "位置 X\\B0\\ 在此期间已不存在" : "既不在文件中也不在视图中").ToUtf8()),
            std::string::npos)
            << strOutput;
        EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE Code IN ('N', 'M')"}), 0);
    }
    EXPECT_EQ(rows("X\\B9\\", "C"), 1) << "the rename moved the sub-tree of B0";
    EXPECT_EQ(rows("X\\B0\\", "N") + rows("X\\B0\\N\\", "M"), 0) << "no row below the old path";
    const CLeftovers left = CountLeftovers(inst);
    EXPECT_TRUE(left.None()) << left.Describe();
}

INSTANTIATE_TEST_SUITE_P(Orders, ImportAgainstRename,
                         ::testing::Combine(::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                                            ::testing::Bool()),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param) == CTestDb::Sqlite ? "Sqlite_"
                                                                                           : "Postgres_") +
                                    (std::get<1>(info.param) ? "ImportFirst" : "RenameFirst");
                         });
} // namespace
