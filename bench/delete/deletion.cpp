// Deletes an item with N descendants, each with one document row and one folder holding one file,
// through the real view module on SQLite and the local folder: the user's right click, the delete
// entry, the dialog's OK and Yes. Beside it the same rows and folders of a fresh copy are removed
// raw: two DELETE statements in one transaction, then each folder removed recursively (the calls
// rm -r makes). Prints both times and their ratio; nothing is asserted.
//
// With --ftp the view deletes from a real FTP server on loopback instead (its time is printed; the
// raw removal stays on the local disk, so no ratio is given then).
//
// Then two folder shapes of one item without descendants: a tree 64 levels deep with a file on
// each level, and 10,000 files in one folder. Each is deleted through the view and removed raw:
// rm -r on the local folder, a plain recursive removal on the FTP server (LIST, DELE, RMD by whole
// paths, no checks); both times and their ratio are printed.
//
// Then the same item with the recycle bin on (a retention of 30 days): the deletion into the bin
// through the view, and the restore of its entry (the bin's own call, as its dialog makes it), each
// with its ratio to today's deletion.
//
//   bench_delete [--descendants 10000] [--runs 3] [--ftp]
#include "testsupport/treeclick.h"
#include "platform/ftp.h"
#include "dbconnect/qvdbconnect.h"
#include "recyclebin/recyclebin.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/binstatements.h"
#include "plainftpremoval.h"
#include "storage/viewpaths.h"
#include "resource/commandbase.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testinstallation.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kView = "基准视图";
constexpr const char* kItem = "X";
constexpr int kChildren = 100;

struct CExports
{
    PFN_CREATEDLLWINDOW pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW pfnDelete = nullptr;
};

// Set with --ftp: the server the view deletes from.
CFtpTestServer* g_pFtp = nullptr;

// Where the installation's file server keeps its files on disk.
fs::path ServerRoot(const CTestInstallation& inst)
{
    return g_pFtp ? fs::path(g_pFtp->RootFolder()) : fs::path(inst.FileServerRoot());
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
        return false;
    e.pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    e.pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(hModule, "DeleteDLLWindow"));
    return e.pfnCreate && e.pfnDelete;
}

// The item X with nDescendants rows below it (100 children, the rest grandchildren spread over
// them), one document each, one folder each holding one file. The UpCodes, X's first.
std::vector<CString> Generate(CTestInstallation& inst, int nDescendants)
{
    struct CRow
    {
        CString strPath, strCode, strUpCode;
    };
    std::vector<CRow> rows = {{kView, kItem, "B0000000"}};
    const int nChildren = std::min(kChildren, nDescendants);
    for (int i = 0; i < nChildren; ++i)
        rows.push_back({"X\\", CString::Formatted("c%03d", i), CString::Formatted("B%07d", i + 1)});
    for (int i = 0; i < nDescendants - nChildren; ++i)
        rows.push_back({CString::Formatted("X\\c%03d\\", i % nChildren), CString::Formatted("g%05d", i),
                        CString::Formatted("B%07d", nChildren + i + 1)});
    _ConnectionPtr pConnection = inst.Connection();
    pConnection->BeginTrans();
    size_t nNext = 0;
    pConnection->ExecuteMany("INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
                             "VALUES (?, ?, ?, ?, 'H')",
                             [&](std::vector<CString>& values)
                             {
                                 if (nNext == rows.size())
                                     return false;
                                 const CRow& row = rows[nNext++];
                                 values = {kView, row.strPath, row.strUpCode, row.strCode};
                                 return true;
                             });
    nNext = 0;
    pConnection->ExecuteMany("INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName) VALUES (?, ?, 'doc')",
                             [&](std::vector<CString>& values)
                             {
                                 if (nNext == rows.size())
                                     return false;
                                 const CRow& row = rows[nNext++];
                                 values = {"D" + row.strUpCode, row.strUpCode};
                                 return true;
                             });
    pConnection->CommitTrans();
    std::vector<CString> codes;
    for (const CRow& row : rows)
    {
        const fs::path folder = ServerRoot(inst) / "Qv" / "Resource" / row.strUpCode.ToUtf8();
        fs::create_directories(folder);
        std::ofstream(folder / "doc.dwg") << "drawing";
        codes.push_back(row.strUpCode);
    }
    return codes;
}

long long Count(CTestInstallation& inst, const char* pszSql)
{
    return inst.QueryCount({pszSql});
}

int FoldersLeft(CTestInstallation& inst, const std::vector<CString>& codes)
{
    int nLeft = 0;
    for (const CString& strCode : codes)
        nLeft += fs::exists(ServerRoot(inst) / "Qv" / "Resource" / strCode.ToUtf8()) ? 1 : 0;
    return nLeft;
}

double g_dRawDatabaseMs = 0;

struct CTimes
{
    double dListMs = 0;
    double dDeleteMs = 0;
    double dDatabaseMs = 0; // until the progress window first showed the folder stage
    bool bComplete = false;
};

void PrepareInstallation(CTestInstallation& inst)
{
    inst.GrantBrowsing();
    inst.AddView(kView, "基准");
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kView);
}

enum class EShape
{
    OneFilePerItem,
    Deep, // 64 levels, a file on each
    Wide  // 10,000 files in one folder
};
constexpr int kDeepLevels = 64;
constexpr int kWideFiles = 10000;

void MakeShape(const fs::path& folder, EShape shape)
{
    fs::create_directories(folder);
    if (shape == EShape::Deep)
    {
        fs::path level = folder;
        for (int i = 1; i <= kDeepLevels; ++i)
        {
            level /= CString::Formatted("层%02d", i).ToUtf8();
            fs::create_directory(level);
            std::ofstream(level / "f.txt") << "drawing";
        }
    }
    if (shape == EShape::Wide)
        for (int i = 0; i < kWideFiles; ++i)
            std::ofstream(folder / CString::Formatted("图%05d.dwg", i).ToUtf8()) << "drawing";
}

bool DeleteThroughTheView(const CExports& e, HWND hHost, int nDescendants, CTimes& times,
                          EShape shape = EShape::OneFilePerItem, double* pdRestoreMs = nullptr)
{
    CTestInstallation inst;
    if (!inst.IsReady())
        return false;
    PrepareInstallation(inst);
    if (pdRestoreMs)
        inst.Execute(CBinStatements::WriteSetting(CBinStatements::RetentionSetting(), "30"));
    if (g_pFtp)
    {
        inst.SetFileServerSetting("类型", "FTP");
        inst.SetFileServerSetting("主机", g_pFtp->Host().c_str());
        inst.SetFileServerSetting("端口", std::to_string(g_pFtp->Port()).c_str());
    }
    const std::vector<CString> codes = Generate(inst, nDescendants);
    if (shape != EShape::OneFilePerItem)
        MakeShape(ServerRoot(inst) / "Qv" / "Resource" / codes[0].ToUtf8(), shape);
    CAutomation::Reset();
    HWND hView = e.pfnCreate(hHost);
    auto* pTree =
        hView ? dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hView, 11000))) : nullptr;
    if (!pTree)
        return false;
    HTREEITEM hItem = pTree->GetChildItem(pTree->GetRootItem());
    while (hItem && pTree->GetItemText(hItem) != kItem)
        hItem = pTree->GetNextSiblingItem(hItem);
    if (!hItem)
        return false;

    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point pressed;
    CAutomation::ChooseNextMenuItem(4);
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::ScriptNextDialog(305, CDialogScript()
                                           .Call(
                                               [&](CDialog*)
                                               {
                                                   times.dListMs = MsSince(opened);
                                                   pressed = std::chrono::steady_clock::now();
                                               })
                                           .Press(IDOK));
    // The progress window repaints during the deletion; the first repaint of the folder stage ends
    // the database part (to the window's repaint interval).
    QTimer stageWatch;
    stageWatch.setInterval(0);
    QObject::connect(&stageWatch, &QTimer::timeout,
                     [&]
                     {
                         for (QWidget* pWidget : QApplication::topLevelWidgets())
                         {
                             auto* pProgress = qobject_cast<QProgressDialog*>(pWidget);
                             if (pProgress && times.dDatabaseMs == 0 &&
                                 FromQString(pProgress->labelText()) == "正在删除文件服务器上的文件夹...")
                                 times.dDatabaseMs = MsSince(pressed);
                         }
                     });
    stageWatch.start();
    opened = std::chrono::steady_clock::now();
    RightClickTreeItem(*pTree, hItem);
    times.dDeleteMs = MsSince(pressed);
    times.bComplete = Count(inst, "SELECT count(*) FROM QvresAll_View") == 0 &&
                      Count(inst, "SELECT count(*) FROM EngineerViewDoc") == 0 &&
                      FoldersLeft(inst, codes) == 0 && CAutomation::MessageBoxes().size() == 1;
    if (pdRestoreMs)
    {
        const long long nInBin = Count(inst, "SELECT count(*) FROM QvBinItem");
        times.bComplete = times.bComplete && nInBin == static_cast<long long>(codes.size());
        CQVSaveFileToFTP files;
        CFtpConnection* pFtp = files.InitQVPDMFTP() ? files.GetCurrentFtp() : nullptr;
        CRecycleBin bin(CQVDBConnect::GetCurDBConnect(), pFtp, files.GetFtpRoot());
        CString strError;
        const CString strEntry = inst.QueryText({"SELECT EntryId FROM QvBinEntry"});
        const auto start = std::chrono::steady_clock::now();
        const bool bRestored = bin.Restore(strEntry, CString(), CString(), strError) == CRecycleBin::BIN_DONE;
        *pdRestoreMs = MsSince(start);
        times.bComplete =
            times.bComplete && bRestored && bin.LastLeft().empty() &&
            Count(inst, "SELECT count(*) FROM QvresAll_View") == static_cast<long long>(codes.size()) &&
            FoldersLeft(inst, codes) == static_cast<int>(codes.size());
        if (!bRestored)
            std::fprintf(stderr, "restore: %s\n", strError.ToUtf8().c_str());
    }
    e.pfnDelete(hView);
    return true;
}

bool DeleteRaw(int nDescendants, double& dMs, bool& bComplete)
{
    CFtpTestServer* pFtp = std::exchange(g_pFtp, nullptr); // the raw removal is always local
    struct CRestore
    {
        CFtpTestServer* p;
        ~CRestore() { g_pFtp = p; }
    } restore{pFtp};
    CTestInstallation inst;
    if (!inst.IsReady())
        return false;
    PrepareInstallation(inst);
    const std::vector<CString> codes = Generate(inst, nDescendants);
    const CString strPattern = CViewPaths::EscapeLikePrefix("X\\");
    const char* pszRows = "(ViewName = ? AND (PathName LIKE ? ESCAPE '!' OR (PathName = ? AND Code = ?)))";
    const auto start = std::chrono::steady_clock::now();
    _ConnectionPtr pConnection = inst.Connection();
    pConnection->BeginTrans();
    pConnection->Execute(
        {CString("DELETE FROM EngineerViewDoc WHERE ItemCode IN (SELECT UpCode FROM QvresAll_View WHERE ") +
             pszRows + ")",
         {kView, strPattern, kView, kItem}});
    pConnection->Execute(
        {CString("DELETE FROM QvresAll_View WHERE ") + pszRows, {kView, strPattern, kView, kItem}});
    pConnection->CommitTrans();
    g_dRawDatabaseMs = MsSince(start);
    for (const CString& strCode : codes)
        fs::remove_all(fs::path(inst.FileServerRoot()) / "Qv" / "Resource" / strCode.ToUtf8());
    dMs = MsSince(start);
    bComplete = Count(inst, "SELECT count(*) FROM QvresAll_View") == 0 && FoldersLeft(inst, codes) == 0;
    return true;
}

// The raw removal of one shape: rm -r on the local disk, or the plain recursive removal above on
// the FTP server. false when it could not run or left something.
bool RemoveShapeRaw(EShape shape, double& dMs)
{
    if (!g_pFtp)
    {
        char pattern[] = "/tmp/qvbenchrm-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        const fs::path folder = fs::path(pattern) / "item";
        MakeShape(folder, shape);
        const std::string strCommand = "rm -r '" + folder.string() + "'";
        const auto start = std::chrono::steady_clock::now();
        const int nResult = std::system(strCommand.c_str());
        dMs = MsSince(start);
        const bool bGone = nResult == 0 && !fs::exists(folder);
        fs::remove_all(pattern);
        return bGone;
    }
    const fs::path folder = fs::path(g_pFtp->RootFolder()) / "raw";
    fs::remove_all(folder);
    MakeShape(folder, shape);
    CFtpLogin login;
    login.strHost = g_pFtp->Host();
    login.nPort = g_pFtp->Port();
    std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login);
    if (!pFtp)
        return false;
    pFtp->SetUseMlsd(false); // one listing per folder
    const auto start = std::chrono::steady_clock::now();
    const bool bRemoved = RemoveRecursively(*pFtp, "/raw");
    dMs = MsSince(start);
    return bRemoved && !fs::exists(folder);
}

// Best of nRuns for each shape: through the view and raw.
bool CompareShapes(const CExports& e, HWND hHost, int nRuns)
{
    const std::pair<EShape, const char*> shapes[] = {
        {EShape::Deep, "64 levels deep, a file on each"},
        {EShape::Wide, "10,000 files in one folder"},
    };
    std::printf("\none item's folder, best of %d; raw: %s\n", nRuns,
                g_pFtp ? "a plain recursive removal over FTP" : "rm -r");
    for (const auto& [shape, pszName] : shapes)
    {
        double dViewMs = 0;
        double dRawMs = 0;
        for (int i = 0; i < nRuns; ++i)
        {
            CTimes times;
            double dRaw = 0;
            if (!DeleteThroughTheView(e, hHost, 0, times, shape) || !RemoveShapeRaw(shape, dRaw))
                return false;
            if (!times.bComplete)
                std::fprintf(stderr, "%s: the view left something\n", pszName);
            dViewMs = i == 0 ? times.dDeleteMs : std::min(dViewMs, times.dDeleteMs);
            dRawMs = i == 0 ? dRaw : std::min(dRawMs, dRaw);
        }
        std::printf("%-32s view %9.1f ms   raw %9.1f ms   ratio %6.2f\n", pszName, dViewMs, dRawMs,
                    dViewMs / dRawMs);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    int nDescendants = 10000;
    int nRuns = 3;
    bool bFtp = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--ftp"))
        {
            bFtp = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--descendants") && i + 1 < argc)
            nDescendants = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            nRuns = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::printf("usage: %s [--descendants 10000] [--runs 3] [--ftp]\n", argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    setenv("QV_AUTOMATION_STRICT", "1", 0);
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a benchmark needs no display
    AfxEnsureApplication();
    CExports exports;
    if (!LoadExports(exports))
    {
        std::fprintf(stderr, "cannot load the view module\n");
        return 1;
    }
    CFtpTestServer server;
    if (bFtp)
    {
        if (!server.Start())
        {
            std::fprintf(stderr, "FTP server: %s\n", server.LastError().c_str());
            return 1;
        }
        g_pFtp = &server;
    }
    QWidget host;
    host.resize(1000, 700);
    const HWND hHost = AfxWrapWidget(&host);

    std::printf("deleting an item with %d descendants (one document, one folder with one file each) from the "
                "%s, best of %d\n",
                nDescendants, bFtp ? "FTP server on loopback" : "local folder", nRuns);
    CTimes best;
    double dRawMs = 0;
    double dRawDatabaseMs = 0;
    for (int i = 0; i < nRuns; ++i)
    {
        CTimes times;
        double dRaw = 0;
        bool bRawComplete = false;
        if (!DeleteThroughTheView(exports, hHost, nDescendants, times) ||
            !DeleteRaw(nDescendants, dRaw, bRawComplete))
        {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        if (!times.bComplete || !bRawComplete)
            std::fprintf(stderr, "run %d: something was left (view %d, raw %d)\n", i + 1, times.bComplete,
                         bRawComplete);
        if (i == 0 || times.dDeleteMs < best.dDeleteMs)
            best = times;
        if (i == 0 || dRaw < dRawMs)
        {
            dRawMs = dRaw;
            dRawDatabaseMs = g_dRawDatabaseMs;
        }
    }
    std::printf("%-36s %10.1f ms\n", "listing in the dialog", best.dListMs);
    std::printf("%-36s %10.1f ms\n", "deletion through the view", best.dDeleteMs);
    std::printf("%-36s %10.1f ms\n", "  of which the database part", best.dDatabaseMs);
    std::printf("%-36s %10.1f ms\n", "raw DELETE + recursive removal", dRawMs);
    std::printf("%-36s %10.1f ms\n", "  of which the two DELETEs", dRawDatabaseMs);
    if (!bFtp)
        std::printf("%-36s %10.2f\n", "ratio view / raw", best.dDeleteMs / dRawMs);
    else
        std::printf("%-36s %10.2f ms\n", "per item on the FTP server", best.dDeleteMs / (nDescendants + 1));
    double dBinMs = 0;
    double dRestoreMs = 0;
    for (int i = 0; i < nRuns; ++i)
    {
        CTimes times;
        double dRestore = 0;
        if (!DeleteThroughTheView(exports, hHost, nDescendants, times, EShape::OneFilePerItem, &dRestore))
        {
            std::fprintf(stderr, "bin run %d failed\n", i + 1);
            return 1;
        }
        if (!times.bComplete)
            std::fprintf(stderr, "bin run %d: something was left or not given back\n", i + 1);
        dBinMs = i == 0 ? times.dDeleteMs : std::min(dBinMs, times.dDeleteMs);
        dRestoreMs = i == 0 ? dRestore : std::min(dRestoreMs, dRestore);
    }
    std::printf("\nwith the recycle bin (retention 30 days), best of %d\n", nRuns);
    std::printf("%-36s %10.1f ms   ratio to today's deletion %6.2f (goal 1.2)\n", "deletion into the bin",
                dBinMs, dBinMs / best.dDeleteMs);
    std::printf("%-36s %10.1f ms   ratio to today's deletion %6.2f (goal 1.2)\n", "restore of the entry",
                dRestoreMs, dRestoreMs / best.dDeleteMs);
    std::printf("%-36s %10.2f\n", "restore / deletion into the bin", dRestoreMs / dBinMs);
    if (!CompareShapes(exports, hHost, nRuns))
    {
        std::fprintf(stderr, "the folder shapes could not be compared\n");
        return 1;
    }
    return 0;
}
