// Loads generated views of growing size through the real view module on SQLite and prints the time
// and memory per row, and how each grows against the size before it.
//
//   bench_treeload [--sizes 10000,100000,1000000] [--shape wide|deep] [--reloads N]
//
// Times: creating the view (connection, view list, rights, one bulk read, the tree) and a reload
// of the same view through the combo box. Memory: resident set growth while the view is up.
#include "admin/viewgenerator.h"
#include "resource/commandbase.h"
#include "testsupport/testinstallation.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "基准视图";

struct CExports
{
    PFN_CREATEDLLWINDOW pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW pfnDelete = nullptr;
};

struct CResult
{
    long nRows = 0;
    double dCreateMs = 0;
    double dReloadMs = 0;
    double dKbPerRow = 0;
};

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long nPages = 0;
    long nResident = 0;
    statm >> nPages >> nResident;
    return nResident * 4;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool LoadExports(CExports& e)
{
    const char* pszStage = std::getenv("QV_STAGE");
    const std::string strModule =
        std::string(pszStage ? pszStage : QV_DEFAULT_STAGE) + "/lib/ZIREririvurEvidEzev.so";
    HMODULE hModule = LoadLibrary(strModule.c_str());
    if (!hModule)
    {
        std::fprintf(stderr, "cannot load %s\n", strModule.c_str());
        return false;
    }
    e.pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    e.pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(hModule, "DeleteDLLWindow"));
    return e.pfnCreate && e.pfnDelete;
}

int g_nReloads = 1; // more reloads make a profile of the load itself

bool Measure(const CExports& e, HWND hHost, long nRows, CViewGenerator::Shape shape, CResult& result)
{
    CTestInstallation inst;
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "installation: %s\n", inst.Error().c_str());
        return false;
    }
    const CString strLogin = inst.CurrentLogin();
    inst.AddUser(strLogin);
    inst.AddRight(strLogin, "视图管理");
    inst.AddRight(strLogin, "数据超级查看");
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kView);
    CViewGenerator::COptions options;
    options.strViewName = kView;
    options.nRows = nRows;
    options.shape = shape;
    options.strDate = "20260101";
    try
    {
        result.nRows = CViewGenerator::Generate(inst.Connection(), options);
    }
    catch (const _com_error& err)
    {
        std::fprintf(stderr, "generate: %s\n", err.Description().ToUtf8().c_str());
        return false;
    }

    CAutomation::Reset();
    const long nKbBefore = ResidentKb();
    auto start = std::chrono::steady_clock::now();
    HWND hView = e.pfnCreate(hHost);
    result.dCreateMs = MsSince(start);
    if (!hView)
        return false;
    result.dKbPerRow = double(ResidentKb() - nKbBefore) / double(result.nRows);

    auto* pCombo = dynamic_cast<CComboBox*>(CWnd::FromHandlePermanent(GetDlgItem(hView, 1000)));
    start = std::chrono::steady_clock::now();
    for (int i = 0; pCombo && i < g_nReloads; ++i)
        pCombo->ChooseEntry(pCombo->GetCurSel());
    result.dReloadMs = MsSince(start) / g_nReloads;
    e.pfnDelete(hView);
    if (!CAutomation::MessageBoxes().empty())
        std::fprintf(stderr, "note: the view showed %zu message(s), first: %s\n",
                     CAutomation::MessageBoxes().size(),
                     CAutomation::MessageBoxes()[0].strText.ToUtf8().c_str());
    return true;
}

std::vector<long> ParseSizes(const char* psz)
{
    std::vector<long> sizes;
    for (const char* p = psz; *p;)
    {
        char* pEnd = nullptr;
        const long n = std::strtol(p, &pEnd, 10);
        if (pEnd == p)
            break;
        sizes.push_back(n);
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
    return sizes;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes = {10000, 100000, 1000000};
    CViewGenerator::Shape shape = CViewGenerator::Wide;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc)
            sizes = ParseSizes(argv[++i]);
        else if (!std::strcmp(argv[i], "--reloads") && i + 1 < argc)
            g_nReloads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--shape") && i + 1 < argc)
            shape = !std::strcmp(argv[++i], "deep") ? CViewGenerator::Deep : CViewGenerator::Wide;
        else
        {
            std::printf("usage: %s [--sizes 10000,100000,1000000] [--shape wide|deep] [--reloads N]\n", argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    setenv("QV_AUTOMATION_STRICT", "1", 0);
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the installation fixture takes the object page from there
    // Nothing is shown: the offscreen platform measures the same work and needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    AfxEnsureApplication();
    CExports exports;
    if (!LoadExports(exports))
        return 1;
    QWidget host;
    host.resize(1000, 700);
    const HWND hHost = AfxWrapWidget(&host);

    std::printf("%-10s %12s %12s %12s %12s %10s %10s\n", "rows", "create ms", "us/row", "reload ms", "KB/row",
                "x rows", "x time");
    CResult previous;
    for (long nRows : sizes)
    {
        CResult r;
        if (!Measure(exports, hHost, nRows, shape, r))
        {
            std::fprintf(stderr, "size %ld failed\n", nRows);
            return 1;
        }
        const double dRowRatio = previous.nRows ? double(r.nRows) / double(previous.nRows) : 0;
        const double dTimeRatio = previous.nRows ? r.dCreateMs / previous.dCreateMs : 0;
        std::printf("%-10ld %12.1f %12.2f %12.1f %12.3f %10.1f %10.1f\n", r.nRows, r.dCreateMs,
                    1000.0 * r.dCreateMs / double(r.nRows), r.dReloadMs, r.dKbPerRow, dRowRatio, dTimeRatio);
        std::fflush(stdout);
        previous = r;
    }
    return 0;
}
