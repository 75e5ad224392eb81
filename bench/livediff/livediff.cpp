// The live view against a fresh load over many seeds: another client (a second connection of this
// process, writing rows and records as the system's writers do) makes random batches of changes;
// after each batch the open view's tree is compared with that of a view loaded afresh.
//
//   bench_livediff [--seeds 40] [--batches 12]
//
// Prints, per database: seeds, batches and changes run, and the batches and seeds whose live tree
// differed from the fresh load (expected: none).
#include "randomchanges.h"
#include "viewbench.h"

#include "platform/treectrl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void PumpFor(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Run(const CViewBench& bench, CTestDb db, int nSeeds, int nBatches)
{
    int nChanges = 0;
    int nDiffering = 0;
    int nSeedsDiffering = 0;
    for (int nSeed = 1; nSeed <= nSeeds; ++nSeed)
    {
        CTestInstallation inst(db);
        if (!CViewBench::Prepare(inst, 0))
            return false;
        CRandomChanges changes(inst, CViewBench::kView, static_cast<unsigned>(nSeed));
        if (!changes.Build())
        {
            std::fprintf(stderr, "%s\n", changes.Error().c_str());
            return false;
        }
        const HWND hView = bench.CreateView();
        CTreeCtrl* pTree = CViewBench::Tree(hView);
        if (!pTree)
            return false;
        bool bDiffered = false;
        for (int nBatch = 0; nBatch < nBatches; ++nBatch)
        {
            if (!changes.Batch())
            {
                std::fprintf(stderr, "%s\n", changes.Error().c_str());
                return false;
            }
            PumpFor(db == CTestDb::Sqlite ? 600 : 200); // the SQLite timer looks every 250 ms
            const HWND hFresh = bench.CreateView();
            CTreeCtrl* pFresh = CViewBench::Tree(hFresh);
            if (!pFresh)
                return false;
            if (CRandomChanges::Shape(*pTree) != CRandomChanges::Shape(*pFresh))
            {
                ++nDiffering;
                bDiffered = true;
            }
            bench.DeleteView(hFresh);
        }
        nSeedsDiffering += bDiffered ? 1 : 0;
        nChanges += changes.Changes();
        bench.DeleteView(hView);
    }
    std::printf("%s: %d seeds, %d batches, %d changes: %d batches and %d seeds differed from a fresh load\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nSeeds, nSeeds * nBatches, nChanges,
                nDiffering, nSeedsDiffering);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    int nSeeds = 40;
    int nBatches = 12;
    const char* const kUsage = "usage: bench_livediff [--seeds 40] [--batches 12]\n";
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
        if (!std::strcmp(argv[i], "--seeds"))
            nSeeds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--batches"))
            nBatches = std::max(1, std::atoi(argv[i + 1]));
        else
        {
            std::fprintf(stderr, "%s", kUsage);
            return 1;
        }
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    return CViewBench::OnBothDatabases([&](CTestDb db) { return Run(bench, db, nSeeds, nBatches); }) ? 0 : 1;
}
