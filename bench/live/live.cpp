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
// --idle-seconds (goal under 0.1 %).
#include "viewbench.h"

#include "platform/treectrl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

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
        pConnection->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
                              {kView, strPath, CString::Formatted("L%09ld", nNumber++), strLabel}});
        pConnection->Execute({"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, Client, "
                              "WrittenAt) VALUES (?, 'new', ?, ?, ?, ?, 'bench', '2000-01-01 00:00:00')",
                              {kView, strPath, strLabel, strPath, strLabel}});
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
} // namespace

int main(int argc, char** argv)
{
    int nChanges = 200;
    long nRows = 1000000;
    int nIdleSeconds = 60;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help"))
        {
            std::printf("usage: %s [--changes 200] [--rows 1000000] [--idle-seconds 60]\n", argv[0]);
            return 0;
        }
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--changes"))
            nChanges = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rows"))
            nRows = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--idle-seconds"))
            nIdleSeconds = std::atoi(argv[i + 1]);
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    const bool bOk = CViewBench::OnBothDatabases(
        [&](CTestDb db)
        { return MeasureLatency(bench, db, nChanges, nIdleSeconds) && MeasureApply(bench, db, nRows); });
    return bOk ? 0 : 1;
}
