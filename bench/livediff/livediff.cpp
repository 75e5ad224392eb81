// The live view against a fresh load over many seeds: another client (a second connection of this
// process, writing rows and records as the system's writers do) makes random batches of changes;
// after each batch the open view's tree is compared with that of a view loaded afresh. About one
// batch in three comes while the view is busy with a dialog of one of its items (the editor or the
// documents), which must leave the tree as it was until the dialog closes.
//
//   bench_livediff [--seeds 40] [--batches 12]
//
// Prints, per database: seeds, batches and changes run, and the batches and seeds whose live tree
// differed from the fresh load; the batches that came under a dialog, and those of them that changed
// the tree while it was open (expected: none of either).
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
#include <string>
#include <vector>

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
    int nBusy = 0;
    int nChangedUnderDialog = 0;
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
            const int nLookMs = db == CTestDb::Sqlite ? 600 : 200; // the SQLite timer looks every 250 ms
            const CRandomChanges::CBusy busy = changes.Busy(*pTree);
            bool bWritten = true;
            if (busy.hItem)
            {
                const std::vector<std::string> shapeBefore = CRandomChanges::Shape(*pTree);
                bool bChanged = false;
                if (!CRandomChanges::WhileBusy(*pTree, busy,
                                               [&]
                                               {
                                                   bWritten = changes.Batch();
                                                   PumpFor(nLookMs);
                                                   bChanged = CRandomChanges::Shape(*pTree) != shapeBefore;
                                               }))
                {
                    std::fprintf(stderr, "the dialog of menu entry %u did not open\n", busy.nEntry);
                    return false;
                }
                ++nBusy;
                nChangedUnderDialog += bChanged ? 1 : 0;
            }
            else
                bWritten = changes.Batch();
            if (!bWritten)
            {
                std::fprintf(stderr, "%s\n", changes.Error().c_str());
                return false;
            }
            PumpFor(nLookMs);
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
    std::printf("%s: %d seeds, %d batches, %d changes: %d batches and %d seeds differed from a fresh load; "
                "%d batches came under a dialog, %d of them changed the tree while it was open\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nSeeds, nSeeds * nBatches, nChanges,
                nDiffering, nSeedsDiffering, nBusy, nChangedUnderDialog);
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
