/*
 * Supplies what a view benchmark needs around its timed part: the loaded view module with a host
 * widget, a test installation filled with a two-level item tree, and timing helpers. Loading comes
 * first, since it starts the application and fetches the module's create and delete functions. A
 * measurement then runs on SQLite and, where a server is available, again on PostgreSQL.
 */
#include "viewbench.h"

#include "testsupport/postgresserver.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

bool CViewBench::Load()
{
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the installation fixture takes the object page from there
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a benchmark needs no display
    AfxEnsureApplication();
    // The variable is set by now: the setenv above passes 0, so it keeps a caller's value and
    // otherwise stores the default.
    const std::string strModule = std::string(std::getenv("QV_STAGE")) + "/lib/ZIREririvurEvidEzev.so";
    HMODULE hModule = LoadLibrary(strModule.c_str());
    if (!hModule)
    {
        std::fprintf(stderr, "cannot load %s\n", strModule.c_str());
        return false;
    }
    m_pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    m_pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(hModule, "DeleteDLLWindow"));
    m_pHost = new QWidget();
    m_pHost->resize(800, 600);
    m_pHost->show();
    m_hHost = AfxWrapWidget(m_pHost);
    return m_pfnCreate && m_pfnDelete;
}

CViewBench::~CViewBench()
{
    delete m_pHost;
}

CTreeCtrl* CViewBench::Tree(HWND hView)
{
    return hView ? dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hView, kTreeId))) : nullptr;
}

bool CViewBench::Prepare(CTestInstallation& inst, long nRows)
{
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "installation: %s\n", inst.Error().c_str());
        return false;
    }
    inst.GrantBrowsing();
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kView);
    inst.AddView(kView, "基准");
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
            // Rows 0 to 99 become children of T, later ones grandchildren dealt out in turn: n =
            // 250 gives code g0000250 below T\c050\. Each parent row is thus inserted before its
            // children.
            if (n < nChildren)
                values = {kView, "T\\", strNumber, CString::Formatted("c%03ld", n)};
            else
                values = {kView, CString::Formatted("T\\c%03ld\\", n % nChildren), strNumber,
                          CString::Formatted("g%07ld", n)};
            ++n;
            return true;
        });
    inst.Connection()->CommitTrans();
    return true;
}

bool CViewBench::OnBothDatabases(const std::function<bool(CTestDb)>& measure)
{
    bool bOk = measure(CTestDb::Sqlite);
    // measure stands before bOk, so PostgreSQL is measured even after SQLite failed. A skipped
    // server leaves the result unchanged.
    if (CPostgresServer::Available())
        bOk = measure(CTestDb::Postgres) && bOk;
    else
        std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    return bOk;
}

double CViewBench::MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count yields
// the upper middle one, 3 for 1, 2, 3, 4.
double CViewBench::Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
