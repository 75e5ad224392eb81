// Creates items one by one below a second-level item of a view of 100,000 rows through the real
// view module (tree menu, new, editor, OK) and prints the median time of one beside a raw INSERT
// of one row on the same database, as a ratio. SQLite always, PostgreSQL when its server binaries
// are here.
//
//   bench_newitem [--rows 100000] [--items 50]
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
constexpr UINT kItemNew = 3;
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

bool Measure(CTestDb db, HWND hHost, PFN_CREATEDLLWINDOW pfnCreate, PFN_DELETEDLLWINDOW pfnDelete, long nRows,
             int nItems)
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
        viewMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        inst.Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
                      {kView, "T\\c000\\", CString::Formatted("R%09d", i), CString::Formatted("r%04d", i)}});
        rawMs.push_back(MsSince(start));
    }
    pfnDelete(hView);
    const double dView = Median(viewMs);
    const double dRaw = Median(rawMs);
    std::printf("%-10s rows %7ld  one new item through the view %7.2f ms  raw INSERT %6.2f ms  ratio %.1f\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nRows, dView, dRaw, dView / dRaw);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long nRows = 100000;
    int nItems = 50;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rows") == 0)
            nRows = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--items") == 0)
            nItems = std::max(1, std::atoi(argv[i + 1]));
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
    std::printf("new items below a second-level item, median of %d\n", nItems);
    bool bOk = Measure(CTestDb::Sqlite, hHost, pfnCreate, pfnDelete, nRows, nItems);
    if (CPostgresServer::Available())
        bOk = Measure(CTestDb::Postgres, hHost, pfnCreate, pfnDelete, nRows, nItems) && bOk;
    else
        std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    delete pHost;
    return bOk ? 0 : 1;
}
