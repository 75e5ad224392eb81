// Runs every race of the concurrency tests many times with a random delay between the two clients'
// starts, on SQLite and on PostgreSQL, and prints per race how often each client saved, whether a
// refused user was told, and what was left behind (orphan rows, documents without an item, folders
// without a row or a removal record). Every count of what was left should be 0.
//
//     racecount [--runs N] [--max-delay-ms D] [--db sqlite|postgres|both]
#include "raceclients.h"

#include "testsupport/postgresserver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace
{
// Sums for one race on one database. RunOnce adds to them and main prints them as one row. nRuns
// counts the runs whose race was started and waited for, while nUnfinished takes both a run that
// failed in its setup and one in which a client did not finish.
struct CCounts
{
    int nRuns = 0, nFirstSaved = 0, nSecondSaved = 0, nRefusedTold = 0, nRefusedUntold = 0, nUnfinished = 0;
    long long nOrphans = 0, nLostDocuments = 0, nStrayFolders = 0, nPending = 0;
};

bool RunOnce(CTestDb db, const CRaceCase& c, int nDelayMs, CCounts& counts)
{
    CTestInstallation inst(db);
    CRaceTree tree;
    if (!inst.IsReady() || !tree.Build(inst))
        return false;
    CViewClient first(ClientArgs(inst, c.first));
    CViewClient second(ClientArgs(inst, c.second));
    if (!first.WaitFor("ready") || !second.WaitFor("ready"))
        return false;
    for (CViewClient* pClient : {&first, &second})
        if (ListsBeforeTheRace(pClient == &first ? c.first : c.second))
        {
            pClient->Go();
            if (!pClient->WaitFor("listed"))
                return false;
        }
    first.Go();
    std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
    second.Go();
    const CClientResult a = first.Finish();
    const CClientResult b = second.Finish();
    ++counts.nRuns;
    if (!a.bFinished || !b.bFinished)
        ++counts.nUnfinished;
    counts.nFirstSaved += a.bSaved;
    counts.nSecondSaved += b.bSaved;
    for (const CClientResult* pResult : {&a, &b})
        if (pResult->bFinished && !pResult->bSaved)
            ++(pResult->boxes.empty() ? counts.nRefusedUntold : counts.nRefusedTold);
    const CLeftovers left = CountLeftovers(inst);
    counts.nOrphans += left.nOrphanRows;
    counts.nLostDocuments += left.nLostDocuments;
    counts.nStrayFolders += left.nStrayFolders;
    counts.nPending += left.nPendingRemovals;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help"))
        {
            std::printf("usage: racecount [--runs N] [--max-delay-ms D] [--db sqlite|postgres|both]\n");
            return 0;
        }
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the clients load the module from there
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Without XDG_RUNTIME_DIR (root in a container) Qt warns once in every client, a flood over
    // hundreds of runs; the clients share one private folder instead, as the host makes its own.
    if (!std::getenv("XDG_RUNTIME_DIR") || !*std::getenv("XDG_RUNTIME_DIR"))
    {
        const std::string strRuntime = "/tmp/runtime-" + std::to_string(getuid());
        struct stat info
        {
        };
        if ((::mkdir(strRuntime.c_str(), 0700) == 0 || errno == EEXIST) &&
            ::lstat(strRuntime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
        {
            ::chmod(strRuntime.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
        }
    }
    int nRuns = 20;
    int nMaxDelay = 40;
    std::string strDb = "both";
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--runs"))
            nRuns = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--max-delay-ms"))
            nMaxDelay = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--db"))
            strDb = argv[i + 1];
    }
    std::vector<CTestDb> dbs;
    if (strDb != "postgres")
        dbs.push_back(CTestDb::Sqlite);
    if (strDb != "sqlite" && CPostgresServer::Available())
        dbs.push_back(CTestDb::Postgres);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, nMaxDelay);
    std::printf("%-10s %-32s %5s %6s %6s %6s %7s %7s %8s %9s %8s\n", "database", "race", "runs", "first",
                "second", "told", "untold", "orphans", "lostdocs", "strays", "pending");
    long long nBad = 0;
    for (CTestDb db : dbs)
        for (const CRaceCase& c : RaceCases())
        {
            CCounts counts;
            for (int i = 0; i < nRuns; ++i)
                if (!RunOnce(db, c, delay(random), counts))
                    ++counts.nUnfinished;
            std::printf("%-10s %-32s %5d %6d %6d %6d %7d %7lld %8lld %9lld %8lld%s\n",
                        db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", c.pszName, counts.nRuns, counts.nFirstSaved,
                        counts.nSecondSaved, counts.nRefusedTold, counts.nRefusedUntold, counts.nOrphans,
                        counts.nLostDocuments, counts.nStrayFolders, counts.nPending,
                        counts.nUnfinished ? "  (some runs did not finish)" : "");
            std::fflush(stdout);
            nBad += counts.nOrphans + counts.nLostDocuments + counts.nStrayFolders + counts.nPending +
                    counts.nRefusedUntold + counts.nUnfinished;
        }
    return nBad == 0 ? 0 : 1;
}
