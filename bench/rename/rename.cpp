// Renames an item with 100,000 rows below it through the real view module (tree menu, editor, OK)
// and prints its time beside a raw UPDATE of the same rows on the same connection, as a ratio, and
// how many statements the rename ran. SQLite always, PostgreSQL when its server binaries are here.
//
//   bench_rename [--rows 100000] [--runs 3]
#include "testsupport/treeclick.h"
#include "resource/commandbase.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "基准视图";
constexpr UINT kItemModify = 5;
constexpr UINT kViewItemTemplate = 307;
constexpr UINT kItemName = 1046;
constexpr int kTreeId = 11000;

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The top-level item "T", 100 children below it and the rest of the rows as their children.
void AddRows(CTestInstallation& inst, long nRows)
{
    inst.AddItem(kView, kView, "T");
    const long nChildren = 100;
    long n = 0;
    inst.Connection()->BeginTrans();
    inst.Connection()->ExecuteMany(
        "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
        [&](std::vector<CString>& values)
        {
            if (n >= nRows)
                return false;
            const CString strNumber = CString::Formatted("B%09ld", n);
            if (n < nChildren)
                values = {kView, "T\\", strNumber, CString::Formatted("c%03ld", n)};
            else
                values = {kView, CString::Formatted("T\\c%03ld\\", n % nChildren), strNumber,
                          CString::Formatted("g%07ld", n)};
            ++n;
            return true;
        });
    inst.Connection()->CommitTrans();
}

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

bool Measure(CTestDb db, HWND hHost, PFN_CREATEDLLWINDOW pfnCreate, PFN_DELETEDLLWINDOW pfnDelete, long nRows,
             int nRuns)
{
    CTestInstallation inst(db);
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "installation: %s\n", inst.Error().c_str());
        return false;
    }
    inst.GrantBrowsing();
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kView);
    inst.AddView(kView, "基准");
    AddRows(inst, nRows);

    HWND hView = pfnCreate(hHost);
    if (!hView)
        return false;
    auto* pTree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hView, kTreeId)));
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
        viewMs.push_back(MsSince(start));
        // Back through the view's own rename, so the tree and the database agree again.
        if (!RenameThroughTheView(*pTree, hItem, "T", nStatements))
            return false;
        start = std::chrono::steady_clock::now();
        RawRename(inst, "T", "U");
        rawMs.push_back(MsSince(start));
        RawRename(inst, "U", "T");
    }
    const long nBelow =
        inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {"T\\%"}});
    pfnDelete(hView);
    const double dView = Median(viewMs);
    const double dRaw = Median(rawMs);
    std::printf("%-10s rows below %7ld  rename through the view %8.1f ms (%ld statements in all)  raw UPDATE "
                "%8.1f ms  ratio %.2f\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nBelow, dView, nStatements, dRaw,
                dView / dRaw);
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
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the installation fixture takes the object page from there
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a benchmark needs no display
    AfxEnsureApplication();
    const char* pszStage = std::getenv("QV_STAGE");
    const std::string strModule =
        std::string(pszStage ? pszStage : QV_DEFAULT_STAGE) + "/lib/ZIREririvurEvidEzev.so";
    HMODULE hModule = LoadLibrary(strModule.c_str());
    if (!hModule)
    {
        std::fprintf(stderr, "cannot load %s\n", strModule.c_str());
        return 1;
    }
    auto pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    auto pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(hModule, "DeleteDLLWindow"));
    auto* pHost = new QWidget();
    pHost->resize(800, 600);
    pHost->show();
    const HWND hHost = AfxWrapWidget(pHost);
    std::printf("rename of an item with %ld rows below it, median of %d runs\n", nRows, nRuns);
    bool bOk = Measure(CTestDb::Sqlite, hHost, pfnCreate, pfnDelete, nRows, nRuns);
    if (CPostgresServer::Available())
        bOk = Measure(CTestDb::Postgres, hHost, pfnCreate, pfnDelete, nRows, nRuns) && bOk;
    else
        std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    delete pHost;
    return bOk ? 0 : 1;
}
