// Creates items one by one below a second-level item of a view of 100,000 rows through the real
// view module (tree menu, new, editor, OK) and prints the median time of one beside a raw INSERT
// of one row on the same database, as a ratio. SQLite always, PostgreSQL when its server binaries
// are here.
//
//   bench_newitem [--rows 100000] [--items 50]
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

namespace
{
constexpr UINT kItemNew = 3;
constexpr UINT kViewItemTemplate = 307;
constexpr UINT kItemName = 1046;
constexpr const char* kView = CViewBench::kView;

// The user's new item below the item through the menu and the editor; false when it was not saved.
bool NewThroughTheView(CTreeCtrl& tree, HTREEITEM hItem, const CString& strName)
{
    CAutomation::Reset();
    CAutomation::ChooseNextMenuItem(kItemNew);
    CAutomation::ScriptNextDialog(kViewItemTemplate,
                                  CDialogScript().SetText(kItemName, strName).Press(IDOK).Press(IDCANCEL));
    RightClickTreeItem(tree, hItem);
    return !CAutomation::Dialogs().empty() && CAutomation::Dialogs().back().nResult == IDOK;
}

bool Measure(const CViewBench& bench, CTestDb db, long nRows, int nItems)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, nRows))
        return false;
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    HTREEITEM hTop = pTree ? pTree->GetChildItem(pTree->GetRootItem()) : nullptr;
    HTREEITEM hItem = hTop ? pTree->GetChildItem(hTop) : nullptr;
    if (!hItem)
        return false;
    std::vector<double> viewMs;
    std::vector<double> rawMs;
    for (int i = 0; i < nItems; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        if (!NewThroughTheView(*pTree, hItem, CString::Formatted("n%04d", i)))
        {
            std::fprintf(stderr, "the new item was not saved\n");
            return false;
        }
        viewMs.push_back(CViewBench::MsSince(start));
        start = std::chrono::steady_clock::now();
        inst.Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
                      {kView, "T\\c000\\", CString::Formatted("R%09d", i), CString::Formatted("r%04d", i)}});
        rawMs.push_back(CViewBench::MsSince(start));
    }
    bench.DeleteView(hView);
    const double dView = CViewBench::Median(viewMs);
    const double dRaw = CViewBench::Median(rawMs);
    std::printf("%-10s rows %7ld  one new item through the view %7.2f ms  raw INSERT %6.2f ms  ratio %.1f\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nRows, dView, dRaw, dView / dRaw);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long nRows = 100000;
    int nRuns = 50;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rows") == 0)
            nRows = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--items") == 0)
            nRuns = std::max(1, std::atoi(argv[i + 1]));
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    std::printf("new items below a second-level item, median of %d\n", nRuns);
    return CViewBench::OnBothDatabases([&](CTestDb db) { return Measure(bench, db, nRows, nRuns); }) ? 0 : 1;
}
