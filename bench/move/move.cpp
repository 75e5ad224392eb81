// Moves an item with 100,000 rows below it under another top-level item through the real view
// module (Ctrl+X on it, Ctrl+V on the target, Yes) and back, and prints the time of one move beside
// a raw UPDATE of the same rows (the item's path and the prefix of the rows below) on the same
// connection, as a ratio. SQLite always, PostgreSQL when its server binaries are here.
//
//   bench_move [--rows 100000] [--runs 3]
#include "testsupport/treeclick.h"
#include "resource/commandbase.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"

#include <Qt>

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
    inst.AddItem(kView, kView, "U");

    HWND hView = pfnCreate(hHost);
    if (!hView)
        return false;
    auto* pTree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hView, kTreeId)));
    HTREEITEM hItem = pTree ? pTree->GetChildItem(pTree->GetRootItem()) : nullptr;
    if (!hItem)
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
        viewMs.push_back(MsSince(start));
        // Back through the view, so the tree and the database agree again.
        HTREEITEM hMoved = pTree->GetChildItem(findTop("U"));
        if (!hMoved || !MoveThroughTheView(*pTree, hMoved, pTree->GetRootItem()))
            return false;
        start = std::chrono::steady_clock::now();
        RawMove(inst, kView, "U\\");
        rawMs.push_back(MsSince(start));
        RawMove(inst, "U\\", kView);
    }
    const long nBelow =
        inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {"T\\%"}});
    pfnDelete(hView);
    const double dView = Median(viewMs);
    const double dRaw = Median(rawMs);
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
    std::printf("move of an item with %ld rows below it, median of %d runs\n", nRows, nRuns);
    bool bOk = Measure(CTestDb::Sqlite, hHost, pfnCreate, pfnDelete, nRows, nRuns);
    if (CPostgresServer::Available())
        bOk = Measure(CTestDb::Postgres, hHost, pfnCreate, pfnDelete, nRows, nRuns) && bOk;
    else
        std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    delete pHost;
    return bOk ? 0 : 1;
}
