// check --repair against an engineer at work, many times with random pauses: a real client
// (viewclient) makes items with a document each, while this program runs the check and its repair
// again and again on the same installation, pausing at random after the check has read the item
// rows and again before the repair. Each run also leaves the findings a repair must take (a folder
// no row names, a document of a gone item) and folders stray under the numbers the client's items
// will get next. Prints per database the runs, checks, items made and what of them was lost (rows,
// document rows, files), the findings repaired and those left because they no longer held. Every
// count of what was lost should be 0.
//
//     bench_checkrace [--runs N] [--items K] [--max-pause-ms P] [--db sqlite|postgres|both] [--seed S]
#include "raceclients.h"

#include "admin/installationcheck.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/ftpconnection.h"
#include "savefile/itemfolderremover.h"
#include "savefile/qvsavefiletoftp.h"
#include "testsupport/postgresserver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kView = "设计视图";

struct CCounts
{
    int nRuns = 0, nUnfinished = 0, nChecks = 0, nRefused = 0;
    long long nMade = 0, nRowsLost = 0, nDocumentsLost = 0, nFilesLost = 0;
    long long nRepaired = 0, nLeft = 0, nFailed = 0, nPlantedLeft = 0;
};

void WriteFile(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "left behind";
}

// One check and its repair, pausing after the rows are read and before the repair.
void CheckAndRepair(std::mt19937& random, int nMaxPauseMs, CCounts& counts)
{
    std::uniform_int_distribution<int> pause(0, nMaxPauseMs);
    CQVSaveFileToFTP fileServer;
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    if (!pConnect || !fileServer.InitQVPDMFTP())
        return;
    FILE* pOut = std::fopen("/dev/null", "w");
    CInstallationCheck check(pConnect, fileServer.GetCurrentFtp(), fileServer.GetFtpRoot(), pOut, nullptr);
    const int nAfterRows = pause(random);
    const int nBeforeRepair = pause(random);
    check.Run([&] { std::this_thread::sleep_for(std::chrono::milliseconds(nAfterRows)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(nBeforeRepair));
    CItemFolderRemover remover(fileServer.GetCurrentFtp(), fileServer.GetFtpRoot());
    const CInstallationCheck::CRepairCounts repaired = check.Repair(
        [&](const CString& strUpCode, CString& strWhy)
        {
            if (remover.RemoveItemFolder(strUpCode))
                return true;
            strWhy = remover.WhyLeft(strUpCode);
            return false;
        });
    std::fclose(pOut);
    ++counts.nChecks;
    counts.nRepaired += repaired.nRepaired;
    counts.nLeft += repaired.nChanged;
    counts.nFailed += repaired.nFailed;
}

bool RunOnce(CTestDb db, int nItems, int nMaxPauseMs, std::mt19937& random, CCounts& counts)
{
    CTestInstallation inst(db);
    if (!inst.IsReady())
        return false;
    inst.GrantBrowsing();
    inst.AddView(kView, "设计");
    inst.AddItem(kView, kView, "X");
    const fs::path items = fs::path(inst.FileServerRoot()) / "Qv" / "Resource";
    // What a repair must take, and folders stray under the numbers the new items will get.
    WriteFile(items / "STRAY1" / "old.txt");
    inst.Execute(
        {"INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('GONE-0001', 'GONE', 'a.txt')"});
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    const CString strDate = pConnect ? pConnect->FetchServerDate(0) : CString();
    for (int i = 1; i <= 3; ++i)
        WriteFile(items / (strDate + CString::Formatted("%04d", i * 2)).ToUtf8() / "old.txt");

    const std::string strFile = MakeLocalFile(inst, "new.txt");
    CViewClient writer(
        {"newdoc", kView, kView, "X", "N", CString::FromUtf8(strFile), CString::Formatted("%d", nItems)});
    if (!writer.WaitFor("ready"))
        return false;
    std::uniform_int_distribution<int> start(0, nMaxPauseMs);
    std::atomic<bool> bDone{false};
    CClientResult made;
    writer.Go();
    std::thread writing(
        [&]
        {
            made = writer.Finish(60000 + nItems * 2000);
            bDone = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(start(random)));
    while (!bDone)
        CheckAndRepair(random, nMaxPauseMs, counts);
    writing.join();
    CheckAndRepair(random, 0, counts); // once more after the writer, for what it left

    ++counts.nRuns;
    if (!made.bFinished)
        ++counts.nUnfinished;
    counts.nRefused += static_cast<int>(made.boxes.size());
    for (const std::string& strMade : made.made)
    {
        const size_t nSpace = strMade.find(' ');
        const CString strUpCode(strMade.substr(0, nSpace));
        const std::string strName = strMade.substr(nSpace + 1);
        ++counts.nMade;
        counts.nRowsLost +=
            inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {strUpCode}}) != 1;
        counts.nDocumentsLost +=
            inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ? AND "
                             "FileName = ?",
                             {strUpCode, CString::FromUtf8(strName)}}) != 1;
        counts.nFilesLost += !fs::is_regular_file(items / strUpCode.ToUtf8() / strName);
    }
    counts.nPlantedLeft += fs::exists(items / "STRAY1") +
                           inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = 'GONE'"});
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help"))
        {
            std::printf("usage: bench_checkrace [--runs N] [--items K] [--max-pause-ms P] [--db "
                        "sqlite|postgres|both] "
                        "[--seed S]\n");
            return 0;
        }
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the client loads the module from there
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int nRuns = 10;
    int nItems = 10;
    int nMaxPause = 50;
    unsigned nSeed = std::random_device{}();
    std::string strDb = "both";
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--runs"))
            nRuns = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--items"))
            nItems = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--max-pause-ms"))
            nMaxPause = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seed"))
            nSeed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (!std::strcmp(argv[i], "--db"))
            strDb = argv[i + 1];
    }
    std::vector<CTestDb> dbs;
    if (strDb != "postgres")
        dbs.push_back(CTestDb::Sqlite);
    if (strDb != "sqlite" && CPostgresServer::Available())
        dbs.push_back(CTestDb::Postgres);
    std::printf("seed %u, %d runs of %d items, pauses up to %d ms\n", nSeed, nRuns, nItems, nMaxPause);
    std::printf("%-10s %5s %6s %6s %9s %9s %9s %9s %8s %6s %6s %7s %7s\n", "database", "runs", "checks",
                "made", "rowslost", "docslost", "fileslost", "repaired", "left", "failed", "told", "planted",
                "seconds");
    long long nBad = 0;
    std::mt19937 random(nSeed);
    for (CTestDb db : dbs)
    {
        CCounts counts;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < nRuns; ++i)
            if (!RunOnce(db, nItems, nMaxPause, random, counts))
                ++counts.nUnfinished;
        const double dSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-10s %5d %6d %6lld %9lld %9lld %9lld %9lld %8lld %6lld %6d %7lld %7.1f%s\n",
                    db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", counts.nRuns, counts.nChecks,
                    counts.nMade, counts.nRowsLost, counts.nDocumentsLost, counts.nFilesLost,
                    counts.nRepaired, counts.nLeft, counts.nFailed, counts.nRefused, counts.nPlantedLeft,
                    dSeconds, counts.nUnfinished ? "  (some runs did not finish)" : "");
        std::fflush(stdout);
        nBad += counts.nRowsLost + counts.nDocumentsLost + counts.nFilesLost + counts.nFailed +
                counts.nPlantedLeft + counts.nUnfinished +
                (counts.nMade < static_cast<long long>(counts.nRuns) * nItems);
    }
    return nBad == 0 ? 0 : 1;
}
