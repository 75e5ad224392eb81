// The live view: another client's commit until the change is on this screen, and what applying
// changes costs in a large view, through the real view module on the offscreen platform. The
// other client is a second connection of this process that writes as the system's writers do (the
// item and its record in one transaction; on PostgreSQL with the notification).
//
//   bench_live [--changes 200] [--rows 1000000] [--idle-seconds 60]
//
// Prints, per database: the median and maximum of commit-to-screen over the changes (goal 300 ms
// and 1 s); the time of the event-loop turn that applied one change, and 1,000 changes committed
// together, in a view of --rows items (goal 5 ms and 1 s); the CPU time of the idle open view over
// --idle-seconds (goal under 0.1 %); deletions, moves and renames of items with a sub-tree, one and
// 1,000 at a time, and on SQLite the row lists catching up with each batch (beside the turn that only
// counts the rows).
#include "viewbench.h"

#include "platform/treectrl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kView = CViewBench::kView;
using Clock = std::chrono::steady_clock;

HTREEITEM FindChild(CTreeCtrl& tree, HTREEITEM hParent, const CString& strLabel)
{
    for (HTREEITEM h = tree.GetChildItem(hParent); h; h = tree.GetNextSiblingItem(h))
        if (tree.GetItemText(h) == strLabel)
            return h;
    return nullptr;
}

// New items under the path with their records, in one transaction, as another client writes them.
void CommitNewItems(CTestInstallation& inst, CTestDb db, const CString& strPath, const std::vector<CString>& labels,
                    long& nNumber)
{
    _ConnectionPtr pConnection = inst.Connection();
    pConnection->BeginTrans();
    for (const CString& strLabel : labels)
    {
        const CString strNumber = CString::Formatted("L%09ld", nNumber++);
        pConnection->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
                              {kView, strPath, strNumber, strLabel}});
        pConnection->Execute({"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, Client, "
                              "WrittenAt, UpCode, CreateWay) VALUES (?, 'new', ?, ?, ?, ?, 'bench', '2000-01-01 00:00:00', ?, 'H')",
                              {kView, strPath, strLabel, strPath, strLabel, strNumber}});
    }
    if (db == CTestDb::Postgres)
        pConnection->Execute(CSqlStatement("SELECT pg_notify('qvpdm_changes', '')"));
    pConnection->CommitTrans();
}

// Turns of the event loop until done() holds; the duration of the turn after which it held (-1 on
// a timeout).
double PumpUntil(const std::function<bool()>& done, int nTimeoutMs, double* pTurnMs = nullptr)
{
    const auto end = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (Clock::now() < end)
    {
        const auto turn = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double dTurn = CViewBench::MsSince(turn);
        if (done())
        {
            if (pTurnMs)
                *pTurnMs = dTurn;
            return dTurn;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // every event lands in a timed turn
    }
    return -1;
}

void PumpFor(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char* Name(CTestDb db)
{
    return db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL";
}

bool MeasureLatency(const CViewBench& bench, CTestDb db, int nChanges, int nIdleSeconds)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, 10000))
        return false;
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    if (!pTree)
        return false;
    HTREEITEM hT = FindChild(*pTree, pTree->GetRootItem(), "T");
    std::mt19937 random(7);
    std::vector<double> latencies;
    long nNumber = 0;
    for (int i = 0; i < nChanges; ++i)
    {
        // Commits fall anywhere between two looks of the timer (every 250 ms).
        PumpFor(static_cast<int>(random() % 300));
        const CString strLabel = CString::Formatted("live%04d", i);
        CommitNewItems(inst, db, "T\\", {strLabel}, nNumber);
        const auto committed = Clock::now();
        if (PumpUntil([&] { return FindChild(*pTree, hT, strLabel) != nullptr; }, 5000) < 0)
        {
            std::fprintf(stderr, "%s: change %d not shown within 5 s\n", Name(db), i);
            return false;
        }
        latencies.push_back(CViewBench::MsSince(committed));
    }
    double dMax = 0;
    for (double d : latencies)
        dMax = d > dMax ? d : dMax;
    std::printf("%s: commit to screen over %d changes: median %.1f ms, maximum %.1f ms (goal 300 ms, 1000 ms)\n",
                Name(db), nChanges, CViewBench::Median(latencies), dMax);
    std::fflush(stdout);
    if (nIdleSeconds > 0)
    {
        const double dCpu = CpuSeconds();
        PumpFor(nIdleSeconds * 1000);
        const double dShare = 100.0 * (CpuSeconds() - dCpu) / nIdleSeconds;
        std::printf("%s: idle open view over %d s: %.3f %% of one core (goal under 0.1 %%)\n", Name(db),
                    nIdleSeconds, dShare);
    }
    bench.DeleteView(hView);
    return true;
}

bool MeasureApply(const CViewBench& bench, CTestDb db, long nRows)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, nRows))
        return false;
    const auto start = Clock::now();
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    if (!pTree)
        return false;
    std::printf("%s: view of %ld items loaded in %.0f ms\n", Name(db), nRows, CViewBench::MsSince(start));
    HTREEITEM hT = FindChild(*pTree, pTree->GetRootItem(), "T");
    HTREEITEM hC = FindChild(*pTree, hT, "c000"); // the widest place: a hundredth of the rows
    long nNumber = 0;
    for (int nBatch : {1, 1000})
    {
        std::vector<double> turns;
        for (int nRun = 0; nRun < (nBatch == 1 ? 9 : 3); ++nRun)
        {
            std::vector<CString> labels;
            for (int i = 0; i < nBatch; ++i)
                labels.push_back(CString::Formatted("n%d_%d_%d", nBatch, nRun, i));
            CommitNewItems(inst, db, "T\\c000\\", labels, nNumber);
            double dTurn = -1;
            if (PumpUntil([&] { return FindChild(*pTree, hC, labels.back()) != nullptr; }, 20000, &dTurn) < 0)
            {
                std::fprintf(stderr, "%s: the batch of %d was not shown\n", Name(db), nBatch);
                return false;
            }
            turns.push_back(dTurn);
        }
        std::printf("%s: applying %d change%s in a view of %ld items: %.2f ms (median of %zu; goal %s)\n", Name(db),
                    nBatch, nBatch == 1 ? "" : "s", nRows, CViewBench::Median(turns), turns.size(),
                    nBatch == 1 ? "5 ms" : "1000 ms");
        std::fflush(stdout);
    }
    bench.DeleteView(hView);
    return true;
}

// Another client's batch of one kind, in one transaction: deletions of leaves below T\c060\,
// moves of leaves from T\c061\ to T\c062\, renames of the items below T\c063\ (each with a child).
void CommitKind(CTestInstallation& inst, CTestDb db, const char* pszKind, int nFirst, int nCount, int nRound)
{
    _ConnectionPtr pConnection = inst.Connection();
    pConnection->BeginTrans();
    for (int i = nFirst; i < nFirst + nCount; ++i)
    {
        const std::string strKind = pszKind;
        CString strPath, strCode, strNewPath, strNewCode;
        if (strKind == "delete")
        {
            strPath = "T\\c060\\";
            strCode = CString::Formatted("d%04d", i);
            pConnection->Execute(
                {"DELETE FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
                 {kView, strPath, strCode}});
        }
        else if (strKind == "move")
        {
            strPath = "T\\c061\\";
            strCode = CString::Formatted("m%04d", i);
            strNewPath = "T\\c062\\";
            strNewCode = strCode;
            pConnection->Execute(
                {"UPDATE QvresAll_View SET PathName = ? WHERE ViewName = ? AND PathName = ? AND Code = ?",
                 {strNewPath, kView, strPath, strCode}});
        }
        else
        {
            strPath = "T\\c063\\";
            strCode = CString::Formatted("s%04d", i);
            strNewPath = strPath;
            strNewCode = CString::Formatted("s%04d_%d", i, nRound);
            pConnection->Execute(
                {"UPDATE QvresAll_View SET Code = ? WHERE ViewName = ? AND PathName = ? AND Code = ?",
                 {strNewCode, kView, strPath, strCode}});
            pConnection->Execute({"UPDATE QvresAll_View SET PathName = ? WHERE ViewName = ? AND PathName = ?",
                                  {strPath + strNewCode + "\\", kView, strPath + strCode + "\\"}});
        }
        pConnection->Execute(
            {"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, Client, "
             "WrittenAt, UpCode, CreateWay) VALUES (?, ?, ?, ?, ?, ?, 'bench', '2099-01-01 00:00:00', "
             "?, ?)",
             {kView, strKind == "rename" ? "modify" : pszKind, strPath, strCode, strNewPath, strNewCode,
              strKind == "delete" ? CString() : CString::Formatted("K%s%04d", pszKind, i),
              strKind == "delete" ? CString() : CString("H")}});
    }
    if (db == CTestDb::Postgres)
        pConnection->Execute(CSqlStatement("SELECT pg_notify('qvpdm_changes', '')"));
    pConnection->CommitTrans();
}

// Deletions, moves and renames of items with a sub-tree in a view of nRows items: the event-loop
// turn that applied one and 1,000 of each, and on SQLite the turn in which the row lists caught up
// with the 1,000 (a commit without a record makes the view count its rows).
bool MeasureKinds(const CViewBench& bench, CTestDb db, long nRows)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, nRows))
        return false;
    constexpr int kItems = 9 + 1000; // nine single changes, then one batch of 1,000
    for (const char* pszPrefix : {"d", "m", "s"})
    {
        int n = 0;
        const std::string strPrefix = pszPrefix;
        const CString strPath = strPrefix == "d" ? "T\\c060\\" : strPrefix == "m" ? "T\\c061\\" : "T\\c063\\";
        inst.Connection()->BeginTrans();
        inst.Connection()->ExecuteMany(
            "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, "
            "'H')",
            [&](std::vector<CString>& values)
            {
                const int nItem = n / 2;
                if (nItem >= kItems)
                    return false;
                const CString strLabel = CString::Formatted("%s%04d", pszPrefix, nItem);
                if (n % 2 == 0)
                    values = {kView, strPath, CString::Formatted("K%s%04d", pszPrefix, nItem), strLabel};
                else // the child of a renamed item; a leaf elsewhere gets a sibling
                    values = {kView, strPrefix == "s" ? strPath + strLabel + "\\" : strPath,
                              CString::Formatted("J%s%04d", pszPrefix, nItem),
                              strPrefix == "s" ? CString("k")
                                               : CString::Formatted("%s%04dx", pszPrefix, nItem)};
                ++n;
                return true;
            });
        inst.Connection()->CommitTrans();
    }
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    if (!pTree)
        return false;
    HTREEITEM hT = FindChild(*pTree, pTree->GetRootItem(), "T");
    for (const char* pszKind : {"delete", "move", "rename"})
    {
        const std::string strKind = pszKind;
        HTREEITEM hFrom = FindChild(*pTree, hT,
                                    strKind == "delete" ? "c060"
                                    : strKind == "move" ? "c061"
                                                        : "c063");
        HTREEITEM hTo = strKind == "move" ? FindChild(*pTree, hT, "c062") : hFrom;
        int nFirst = 0;
        int nRound = 0;
        for (int nBatch : {1, 1000})
        {
            std::vector<double> turns;
            for (int nRun = 0; nRun < (nBatch == 1 ? 9 : 1); ++nRun)
            {
                CommitKind(inst, db, pszKind, nFirst, nBatch, nRound);
                const int nLast = nFirst + nBatch - 1;
                const CString strLast = strKind == "rename" ? CString::Formatted("s%04d_%d", nLast, nRound)
                                                            : CString::Formatted("%c%04d", pszKind[0], nLast);
                nFirst += nBatch;
                ++nRound;
                const auto shown = [&]
                {
                    if (strKind == "delete")
                        return FindChild(*pTree, hFrom, strLast) == nullptr;
                    return FindChild(*pTree, hTo, strLast) != nullptr;
                };
                double dTurn = -1;
                if (PumpUntil(shown, 30000, &dTurn) < 0)
                {
                    std::fprintf(stderr, "%s: the %s batch of %d was not shown\n", Name(db), pszKind, nBatch);
                    return false;
                }
                turns.push_back(dTurn);
            }
            std::printf("%s: applying %d %s%s in a view of %ld items: %.2f ms (median of %zu; goal %s)\n",
                        Name(db), nBatch, pszKind, nBatch == 1 ? "" : "s", nRows, CViewBench::Median(turns),
                        turns.size(), nBatch == 1 ? "5 ms" : "100 ms beyond the items touched");
            std::fflush(stdout);
            if (nBatch == 1 || db != CTestDb::Sqlite)
                continue;
            // Another program's commit without a record: the view counts its rows, which first
            // catches its row lists up with the batch.
            // The same again with nothing waiting: what counting the rows alone takes.
            const auto longestTurn = [&]
            {
                inst.Execute({"INSERT INTO QvOperationLog (LogTime) VALUES ('bench')"});
                double dLongest = 0;
                const auto end = Clock::now() + std::chrono::milliseconds(800);
                while (Clock::now() < end)
                {
                    const auto turn = Clock::now();
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    dLongest = std::max(dLongest, CViewBench::MsSince(turn));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return dLongest;
            };
            const double dCatchingUp = longestTurn();
            std::vector<double> counting;
            for (int nRun = 0; nRun < 5; ++nRun)
                counting.push_back(longestTurn());
            std::printf("%s: the row lists catching up with the %d %ss: longest turn %.2f ms (counting the rows "
                        "alone: median %.2f ms of 5)\n",
                        Name(db), nBatch, pszKind, dCatchingUp, CViewBench::Median(counting));
            std::fflush(stdout);
        }
    }
    bench.DeleteView(hView);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    int nChanges = 200;
    long nRows = 1000000;
    int nIdleSeconds = 60;
    const char* const kUsage = "usage: bench_live [--changes 200] [--rows 1000000] [--idle-seconds 60]\n";
    for (int i = 1; i < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--help"))
        {
            std::printf("%s", kUsage);
            return 0;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "%s", kUsage);
            return 1;
        }
        if (!std::strcmp(argv[i], "--changes"))
            nChanges = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rows"))
            nRows = std::max(1000L, std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle-seconds"))
            nIdleSeconds = std::atoi(argv[i + 1]);
        else
        {
            std::fprintf(stderr, "%s", kUsage);
            return 1;
        }
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    const bool bOk = CViewBench::OnBothDatabases(
        [&](CTestDb db)
        {
            return MeasureLatency(bench, db, nChanges, nIdleSeconds) && MeasureApply(bench, db, nRows) &&
                   MeasureKinds(bench, db, nRows);
        });
    return bOk ? 0 : 1;
}
