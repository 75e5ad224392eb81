// Moves an item with 100,000 rows below it under another top-level item through the real view
// module (Ctrl+X on it, Ctrl+V on the target, Yes) and back, and prints the time of one move beside
// a raw UPDATE of the same rows (the item's path and the prefix of the rows below) on the same
// connection, as a ratio. SQLite always, PostgreSQL when its server binaries are here.
//
//   bench_move [--rows 100000] [--runs 3]
#include "viewbench.h"

#include "testsupport/treeclick.h"

#include "platform/afxwin.h"
#include "platform/automation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Qt>

namespace
{
constexpr const char* kView = CViewBench::kView;

// The user's move of the item under the target with the keys; false when it was not made.
bool MoveThroughTheView(CTreeCtrl& tree, HTREEITEM hItem, HTREEITEM hTarget)
{
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDYES);
    tree.SelectItem(hItem);
    PressTreeKey(tree, Qt::Key_X, true);
    tree.SelectItem(hTarget);
    PressTreeKey(tree, Qt::Key_V, true);
    return CAutomation::MessageBoxes().size() == 1; // the question alone: no refusal followed
}

void RawMove(CTestInstallation& inst, const char* pszFromPath, const char* pszToPath)
{
    const CString strFrom = CString(pszFromPath);
    const CString strTo = CString(pszToPath);
    inst.Connection()->BeginTrans();
    inst.Execute({"UPDATE QvresAll_View SET PathName = ? WHERE ViewName = ? AND PathName = ? AND Code = 'T'",
                  {strTo, kView, strFrom}});
    const CString strOld = (strFrom == kView ? CString() : strFrom) + "T\\";
    const CString strNew = (strTo == kView ? CString() : strTo) + "T\\";
    inst.Execute({"UPDATE QvresAll_View SET PathName = ? || substr(PathName, ?) WHERE ViewName = ? AND "
                  "PathName LIKE ? ESCAPE '!'",
                  {strNew, CString::Formatted("%d", strOld.GetLength() + 1), kView, strOld + "%"}});
    inst.Connection()->CommitTrans();
}

bool Measure(const CViewBench& bench, CTestDb db, long nRows, int nRuns)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, nRows))
        return false;
    inst.AddItem(kView, kView, "U");
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    if (!pTree)
        return false;
    const auto findTop = [&](const char* pszLabel)
    {
        HTREEITEM h = pTree->GetChildItem(pTree->GetRootItem());
        while (h && pTree->GetItemText(h) != pszLabel)
            h = pTree->GetNextSiblingItem(h);
        return h;
    };
    std::vector<double> viewMs;
    std::vector<double> rawMs;
    for (int i = 0; i < nRuns; ++i)
    {
        HTREEITEM hT = findTop("T");
        HTREEITEM hU = findTop("U");
        auto start = std::chrono::steady_clock::now();
        if (!hT || !hU || !MoveThroughTheView(*pTree, hT, hU))
        {
            std::fprintf(stderr, "the move was not made\n");
            return false;
        }
        viewMs.push_back(CViewBench::MsSince(start));
        // Back through the view, so the tree and the database agree again.
        HTREEITEM hMoved = pTree->GetChildItem(findTop("U"));
        if (!hMoved || !MoveThroughTheView(*pTree, hMoved, pTree->GetRootItem()))
            return false;
        start = std::chrono::steady_clock::now();
        RawMove(inst, kView, "U\\");
        rawMs.push_back(CViewBench::MsSince(start));
        RawMove(inst, "U\\", kView);
    }
    const long nBelow =
        inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {"T\\%"}});
    bench.DeleteView(hView);
    const double dView = CViewBench::Median(viewMs);
    const double dRaw = CViewBench::Median(rawMs);
    std::printf("%-10s rows below %7ld  move through the view %8.1f ms  raw UPDATEs %8.1f ms  ratio %.2f\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nBelow, dView, dRaw, dView / dRaw);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long nRows = 100000;
    int nRuns = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rows") == 0)
            nRows = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            nRuns = std::max(1, std::atoi(argv[i + 1]));
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    std::printf("move of an item with %ld rows below it, median of %d runs\n", nRows, nRuns);
    return CViewBench::OnBothDatabases([&](CTestDb db) { return Measure(bench, db, nRows, nRuns); }) ? 0 : 1;
}
