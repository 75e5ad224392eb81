// Renames an item with 100,000 rows below it through the real view module (tree menu, editor, OK)
// and prints its time beside a raw UPDATE of the same rows on the same connection, as a ratio, and
// how many statements the rename ran. SQLite always, PostgreSQL when its server binaries are here.
//
//   bench_rename [--rows 100000] [--runs 3]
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
constexpr UINT kItemModify = 5;
constexpr UINT kViewItemTemplate = 307;
constexpr UINT kItemName = 1046;
constexpr const char* kView = CViewBench::kView;

// The user's rename of the item through the menu and the editor; false when it was not saved.
bool RenameThroughTheView(CTreeCtrl& tree, HTREEITEM hItem, const char* pszNewName, long& nStatements)
{
    CAutomation::Reset();
    CAutomation::ChooseNextMenuItem(kItemModify);
    CAutomation::ScriptNextDialog(kViewItemTemplate,
                                  CDialogScript().SetText(kItemName, pszNewName).Press(IDOK).Press(IDCANCEL));
    const long nBefore = AdoStatementsRun();
    RightClickTreeItem(tree, hItem);
    nStatements = AdoStatementsRun() - nBefore;
    return !CAutomation::Dialogs().empty() && CAutomation::Dialogs().back().nResult == IDOK;
}

void RawRename(CTestInstallation& inst, const char* pszOld, const char* pszNew)
{
    const CString strOld = CString(pszOld) + "\\";
    const CString strNew = CString(pszNew) + "\\";
    inst.Execute({"UPDATE QvresAll_View SET PathName = ? || substr(PathName, ?) WHERE ViewName = ? AND "
                  "PathName LIKE ? ESCAPE '!'",
                  {strNew, CString::Formatted("%d", strOld.GetLength() + 1), kView, strOld + "%"}});
}

bool Measure(const CViewBench& bench, CTestDb db, long nRows, int nRuns)
{
    CTestInstallation inst(db);
    if (!CViewBench::Prepare(inst, nRows))
        return false;
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    HTREEITEM hItem = pTree ? pTree->GetChildItem(pTree->GetRootItem()) : nullptr;
    if (!hItem)
        return false;
    std::vector<double> viewMs;
    std::vector<double> rawMs;
    long nStatements = 0;
    for (int i = 0; i < nRuns; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        if (!RenameThroughTheView(*pTree, hItem, "U", nStatements))
        {
            std::fprintf(stderr, "the rename was not saved\n");
            return false;
        }
        viewMs.push_back(CViewBench::MsSince(start));
        // Back through the view's own rename, so the tree and the database agree again.
        if (!RenameThroughTheView(*pTree, hItem, "T", nStatements))
            return false;
        start = std::chrono::steady_clock::now();
        RawRename(inst, "T", "U");
        rawMs.push_back(CViewBench::MsSince(start));
        RawRename(inst, "U", "T");
    }
    const long nBelow =
        inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {"T\\%"}});
    bench.DeleteView(hView);
    const double dView = CViewBench::Median(viewMs);
    const double dRaw = CViewBench::Median(rawMs);
    std::printf("%-10s rows below %7ld  rename through the view %8.1f ms (%ld statements in all)  raw UPDATE "
                "%8.1f ms  ratio %.2f\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nBelow, dView, nStatements, dRaw, dView / dRaw);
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
    std::printf("rename of an item with %ld rows below it, median of %d runs\n", nRows, nRuns);
    return CViewBench::OnBothDatabases([&](CTestDb db) { return Measure(bench, db, nRows, nRuns); }) ? 0 : 1;
}
