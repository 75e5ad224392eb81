// The view's creation against the limit of what a tree load can cost, in one process on the same
// generated database, and against two plain ways of reading a tree (one query per item, one
// recursive query). Prints medians of several runs, their ratios and the peak memory of each.
//
//   taskset -c 3 bench_treeload [--sets wide:100000,deep:100000,wide:1000000,deep:1000000]
//                               [--runs 5] [--peer-runs 3] [--no-peers]
//   taskset -c 3 bench_treeload --postgres [--sets deep:100000] [--runs 5]
//   --view-only: the view alone, for a profiler.
//   --pg-index: on PostgreSQL, first an expression index that serves the lowered order.
//   --pg-explain: on PostgreSQL, the server's plans and times of the three plain reads.
//
// The limit: the view's own bulk statement on the SQLite C API, every column copied into one arena,
// each row linked to its parent through a hash map from the path to its run of rows, and a minimal
// item model over those rows in a QTreeView with the root expanded, painted. The view's creation
// (connection, view list, rights, the two reads, the tree) is painted the same way.
// Memory: the peak resident growth while one load is built and shown (malloc trimmed before).
// On PostgreSQL the view is set against plain libpq reads of the same rows: in no order (the goal),
// in the lowered order the view asked for before, and in the citext columns' order.
#include "limitreads.h"

#include "admin/viewgenerator.h"
#include "storage/viewstatements.h"
#include "resource/commandbase.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QTreeView>
#include <QWidget>

#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One name for the generated rows, the default view setting and the statements of the peers; they
// must agree, or the two sides would read different rows.
constexpr const char* kView = "基准视图";
// Control id of the tree in the view window, used to ask it for its item count.
constexpr int kTreeId = 11000;

// The two entry points of the loaded module. LoadExports reports success only when both were
// found.
struct CExports
{
    PFN_CREATEDLLWINDOW pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW pfnDelete = nullptr;
};

// The result of one run: elapsed milliseconds, and the growth of resident memory at its peak in
// kilobytes.
struct CSample
{
    double dMs = 0;
    double dPeakKb = 0;
};

struct CSet
{
    CViewGenerator::Shape shape;
    long nRows;
};

// Reads one figure from the status of this process. For VmRSS the line reads like "VmRSS:   51200
// kB": n + 1 steps over the name and the colon, and atol skips the blanks and stops before the
// unit. A name that is not found gives 0.
long StatusKb(const char* pszKey)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(pszKey);
    while (std::getline(status, line))
    {
        if (line.compare(0, n, pszKey) == 0)
            return std::atol(line.c_str() + n + 1);
    }
    return 0;
}

CSample Measure(const std::function<void()>& run)
{
    // Hands free heap pages back to the system. Pages kept from the load before would raise the
    // base and hide part of the growth of this one.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    // Taken before the clock starts, so reading the status file is not timed. With a base of 50000
    // KB and a peak of 80000 KB the sample holds 30000.
    const long nBase = StatusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    run();
    CSample sample;
    sample.dMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.dPeakKb = double(StatusKb("VmHWM") - nBase);
    return sample;
}

// Sorts once by time and once by memory, so the two medians may come from different runs. It needs
// at least one sample; with an even number it takes the upper of the middle two, index 2 of 4.
CSample Median(std::vector<CSample> samples)
{
    auto mid = [&](auto key)
    {
        std::sort(samples.begin(), samples.end(),
                  [&](const CSample& a, const CSample& b) { return key(a) < key(b); });
        return key(samples[samples.size() / 2]);
    };
    CSample m;
    m.dMs = mid([](const CSample& s) { return s.dMs; });
    m.dPeakKb = mid([](const CSample& s) { return s.dPeakKb; });
    return m;
}

// Needs QV_STAGE in the environment, which main fills in beforehand. The module stays loaded, so
// the pointers hold for the rest of the run.
bool LoadExports(CExports& e)
{
    const std::string strModule = std::string(std::getenv("QV_STAGE")) + "/lib/ZIREririvurEvidEzev.so";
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

bool Prepare(CTestInstallation& inst, const CSet& set, long& nMade)
{
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "installation: %s\n", inst.Error().c_str());
        return false;
    }
    // The rights and the default view are in place before a view window is created, as MeasureView
    // passes no view name to it.
    inst.GrantBrowsing();
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kView);
    CViewGenerator::COptions options;
    options.strViewName = kView;
    options.nRows = set.nRows;
    options.shape = set.shape;
    // A fixed date, so that the generated rows do not depend on the day of the run.
    options.strDate = "20260101";
    try
    {
        // The number the generator reports is kept apart from the number asked for; the output and
        // the KB per row use the reported one.
        nMade = CViewGenerator::Generate(inst.Connection(), options);
    }
    catch (const _com_error& err)
    {
        std::fprintf(stderr, "generate: %s\n", err.Description().ToUtf8().c_str());
        return false;
    }
    return true;
}

// Creates the view, shows and paints it; the number of tree items it holds.
CSample MeasureView(const CExports& e, QWidget& host, long& nItems)
{
    CAutomation::Reset();
    HWND hView = nullptr;
    // Creating, sizing and painting are all inside the measurement. The size is set before grab,
    // so the paint covers the whole host.
    const CSample sample = Measure(
        [&]
        {
            hView = e.pfnCreate(AfxWrapWidget(&host));
            if (QWidget* pWidget = AfxGetWidget(hView))
                pWidget->setGeometry(0, 0, host.width(), host.height());
            host.grab();
        });
    // Counting and deleting come after the measurement. -1 marks a view that could not be created
    // and shows up in the comparison of the counts.
    nItems = hView ? long(SendMessage(GetDlgItem(hView, kTreeId), TVM_GETCOUNT)) : -1;
    if (hView)
        e.pfnDelete(hView);
    // A message during creation is a hint that the time may not be that of a normal load, so the
    // first one is printed; the sample is still used.
    if (!CAutomation::MessageBoxes().empty())
        std::fprintf(stderr, "note: the view showed: %s\n",
                     CAutomation::MessageBoxes()[0].strText.ToUtf8().c_str());
    return sample;
}

using CReadTree = std::function<void(CBenchTree&)>;

CSample MeasureTree(const CReadTree& read, QWidget& host, long* pnItems)
{
    // Declared outside the lambda so that freeing them is not timed and the tree can still be
    // counted. They are destroyed in reverse order, view before model before tree, as each uses
    // the one declared before it.
    std::unique_ptr<CBenchTree> pTree;
    std::unique_ptr<CBenchModel> pModel;
    std::unique_ptr<QTreeView> pShown;
    const CSample sample = Measure(
        [&]
        {
            pTree = std::make_unique<CBenchTree>();
            pTree->pszRootLabel = "root";
            read(*pTree);
            pModel = std::make_unique<CBenchModel>(*pTree);
            pShown = ShowBenchTree(*pTree, *pModel, &host);
        });
    if (pnItems)
        *pnItems = CountModelItems(*pModel);
    return sample;
}

// Reads a list such as deep:100000,wide:5000 into two sets. A shape that is not deep counts as
// wide, and the list ends at the first entry without a colon.
std::vector<CSet> ParseSets(const char* psz)
{
    std::vector<CSet> sets;
    for (const char* p = psz; *p;)
    {
        const bool bDeep = !std::strncmp(p, "deep:", 5);
        const char* pColon = std::strchr(p, ':');
        if (!pColon)
            break;
        char* pEnd = nullptr;
        const long n = std::strtol(pColon + 1, &pEnd, 10);
        sets.push_back({bDeep ? CViewGenerator::Deep : CViewGenerator::Wide, n});
        // Steps over the comma to the next entry, or stays on the final NUL, which ends the loop.
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
    return sets;
}

const char* ShapeName(const CSet& set)
{
    return set.shape == CViewGenerator::Deep ? "deep" : "wide";
}

// Switches set by main while it reads the options and left alone afterwards.
bool g_bViewOnly = false;
bool g_bPgIndex = false;
bool g_bPgExplain = false;

// Measures set by set: makes an installation, alternates the view with the limit, then runs the
// two peers, and prints one line of medians. Returns 1 as soon as an installation cannot be
// prepared.
int RunSqlite(const CExports& e, QWidget& host, const std::vector<CSet>& sets, int nRuns, int nPeerRuns)
{
    std::printf("%-5s %9s %9s | %9s %9s %6s | %9s %6s %9s %6s | %8s %8s %6s\n", "shape", "rows", "items",
                "view ms", "limit ms", "x", "per-item", "x", "recursive", "x", "view KB", "limit KB", "x");
    for (const CSet& set : sets)
    {
        // Made anew for each set, so the rows of one set are not in the database of the next.
        CTestInstallation inst;
        long nMade = 0;
        if (!Prepare(inst, set, nMade))
            return 1;
        // The readers open this file through their own connection, beside that of the view.
        const std::string strFile = inst.Path("data/pdm.sqlite");
        const std::string strView = CString(kView).ToUtf8();
        // Taken from the same source as the bulk statement of the view, so that the limit reads
        // the same rows in the same order.
        const std::string strStatement = CViewStatements::SelectViewRows(kView).strText.ToUtf8();
        std::vector<CSample> view, limit, perItem, recursive;
        long nViewItems = 0, nLimitItems = 0, nPeerItems = 0, nRecursiveItems = 0;
        // Alternating, so that neither side has the warmer caches throughout.
        for (int i = 0; i < nRuns; ++i)
        {
            view.push_back(MeasureView(e, host, nViewItems));
            if (g_bViewOnly)
                continue;
            limit.push_back(MeasureTree(
                [&](CBenchTree& tree)
                {
                    // Lives only while the rows are read. The labels stay valid without it,
                    // because their texts are in the arena of the tree.
                    CLimitRows rows;
                    ReadLimit(strFile, strView, strStatement, tree, rows);
                },
                host, &nLimitItems));
        }
        for (int i = 0; i < nPeerRuns; ++i)
        {
            perItem.push_back(MeasureTree([&](CBenchTree& tree) { ReadPerItem(strFile, strView, tree); },
                                          host, &nPeerItems));
            recursive.push_back(MeasureTree([&](CBenchTree& tree) { ReadRecursive(strFile, strView, tree); },
                                            host, &nRecursiveItems));
        }
        if (g_bViewOnly)
        {
            std::printf("%-5s %9ld %9ld | %9.0f\n", ShapeName(set), nMade, nViewItems, Median(view).dMs);
            continue;
        }
        const CSample v = Median(view), l = Median(limit);
        // Without peer runs the samples are empty and have no median, so the columns show zeros.
        const CSample p = perItem.empty() ? CSample() : Median(perItem);
        const CSample r = recursive.empty() ? CSample() : Median(recursive);
        // The ratios run in two directions. The limit is the divisor for the view: 150 ms against
        // 100 ms prints 1.50. The view is the divisor for the peers: 600 ms against 150 ms prints
        // 4.0.
        std::printf("%-5s %9ld %9ld | %9.0f %9.0f %6.2f | %9.0f %6.1f %9.0f %6.1f | %8.0f %8.0f %6.2f\n",
                    ShapeName(set), nMade, nViewItems, v.dMs, l.dMs, v.dMs / l.dMs, p.dMs, p.dMs / v.dMs,
                    r.dMs, r.dMs / v.dMs, v.dPeakKb, l.dPeakKb, v.dPeakKb / l.dPeakKb);
        // Times are comparable only if both sides built the same tree, so differing item counts
        // are printed. The peers join the check only when they ran.
        if (nLimitItems != nViewItems ||
            (!perItem.empty() && (nPeerItems != nViewItems || nRecursiveItems != nViewItems)))
            std::printf("      items differ: view %ld, limit %ld, per-item %ld, recursive %ld\n", nViewItems,
                        nLimitItems, nPeerItems, nRecursiveItems);
        std::printf("      KB per row: view %.3f, limit %.3f\n", v.dPeakKb / double(nMade),
                    l.dPeakKb / double(nMade));
        std::fflush(stdout);
    }
    return 0;
}

// A plain libpq read: the statement run, every value of every row touched.
double PlainPostgresRead(PGconn* pConn, const std::string& strText, const std::string& strView)
{
    const auto start = std::chrono::steady_clock::now();
    const char* params[] = {strView.c_str()};
    // The call returns when the whole result is in client memory, so the time covers the transfer
    // too. The last argument asks for values as text.
    PGresult* pResult = PQexecParams(pConn, strText.c_str(), 1, nullptr, params, nullptr, nullptr, 0);
    if (PQresultStatus(pResult) != PGRES_TUPLES_OK)
        std::fprintf(stderr, "libpq: %s\n", PQresultErrorMessage(pResult));
    size_t nBytes = 0;
    // Adds the length of each value, and one more if its first byte is not NUL, so the values are
    // really looked at. A NULL has length 0 and an empty string, and adds nothing.
    for (int row = 0, rows = PQntuples(pResult); row < rows; ++row)
        for (int col = 0; col < 5; ++col)
            nBytes +=
                static_cast<size_t>(PQgetlength(pResult, row, col)) + (PQgetvalue(pResult, row, col)[0] != 0);
    PQclear(pResult);
    const double dMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A failed statement has no rows and so no bytes, and gives -1 instead of a time.
    return nBytes ? dMs : -1;
}

// Turns the first question mark into the form libpq expects: ViewName = ? becomes ViewName = $1.
// One replacement is enough for a statement with a single parameter, and a text without one comes
// back unchanged.
std::string Numbered(std::string text)
{
    const size_t n = text.find('?');
    return n == std::string::npos ? text : text.replace(n, 1, "$1");
}

// Sets the view beside three plain reads of the same rows that differ only in their order. Each
// set has its own PostgreSQL database and its own libpq connection, opened once the rows are in
// place and closed after the last run.
int RunPostgres(const CExports& e, QWidget& host, const std::vector<CSet>& sets, int nRuns)
{
    if (!CPostgresServer::Available())
    {
        std::fprintf(stderr, "PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
        return 1;
    }
    std::printf("%-5s %9s | %9s %11s %11s %11s | %6s %6s | %8s\n", "shape", "rows", "view ms", "libpq plain",
                "libpq lower", "libpq citext", "x", "lower/x", "KB/row");
    for (const CSet& set : sets)
    {
        CTestInstallation inst(CTestDb::Postgres);
        long nMade = 0;
        if (!Prepare(inst, set, nMade))
            return 1;
        // Built after the rows are in and before ANALYZE, so that the statistics take in the
        // indexed expressions.
        if (g_bPgIndex)
            inst.Execute(
                CSqlStatement("CREATE INDEX QvresAll_View_Lowered ON QvresAll_View "
                              "(ViewName, lower(PathName) COLLATE \"C\", lower(Code) COLLATE \"C\")"));
        inst.Execute(CSqlStatement("ANALYZE QvresAll_View"));
        // The port and the database name are asked of the server through the connection of the
        // installation, so the second connection reaches the same database.
        const std::string strConn =
            "host=127.0.0.1 port=" +
            inst.QueryText(CSqlStatement("SELECT current_setting('port')")).ToStdString() +
            " dbname=" + inst.QueryText(CSqlStatement("SELECT current_database()")).ToStdString() +
            " user=" + inst.CurrentLogin().ToUtf8();
        PGconn* pConn = PQconnectdb(strConn.c_str());
        if (PQstatus(pConn) != CONNECTION_OK)
        {
            std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pConn));
            return 1;
        }
        const std::string strView = CString(kView).ToUtf8();
        // Asks for the SQLite form of the statement by name, whatever the installation runs on. It
        // serves as the read in the order of the columns themselves, and the other two are made
        // from it.
        const std::string strCitext =
            Numbered(CViewStatements::SelectViewRows(kView, CAdoDriver::Sqlite).strText.ToUtf8());
        // The same rows as the server finds them cheapest, and in today's order on the lowered texts.
        const std::string strPlain = strCitext.substr(0, strCitext.find(" ORDER BY"));
        // COLLATE "C" compares bytes, so the order does not depend on the locale of the server. It
        // is also the order of the index above.
        const std::string strLowered = strPlain + " ORDER BY lower(PathName) COLLATE \"C\", lower(Code) COLLATE \"C\"";
        if (g_bPgExplain)
            for (const std::string* pText : {&strPlain, &strLowered, &strCitext})
            {
                const char* params[] = {strView.c_str()};
                // EXPLAIN ANALYZE really runs the statement, so this comes before the measured
                // runs and outside their times.
                PGresult* pResult = PQexecParams(pConn, ("EXPLAIN ANALYZE " + *pText).c_str(), 1, nullptr, params,
                                                 nullptr, nullptr, 0);
                for (int row = 0; row < PQntuples(pResult); ++row)
                    std::printf("  %s\n", PQgetvalue(pResult, row, 0));
                PQclear(pResult);
            }
        std::vector<CSample> view;
        std::vector<double> plain, lower, citext;
        long nItems = 0;
        // The four reads take turns in each round, so a slow spell of the machine does not fall on
        // one of them alone.
        for (int i = 0; i < nRuns; ++i)
        {
            view.push_back(MeasureView(e, host, nItems));
            plain.push_back(PlainPostgresRead(pConn, strPlain, strView));
            lower.push_back(PlainPostgresRead(pConn, strLowered, strView));
            citext.push_back(PlainPostgresRead(pConn, strCitext, strView));
        }
        PQfinish(pConn);
        // Sorted so that the middle element is the median: the third of five runs.
        std::sort(plain.begin(), plain.end());
        std::sort(lower.begin(), lower.end());
        std::sort(citext.begin(), citext.end());
        const CSample m = Median(view);
        const double v = m.dMs, dPlain = plain[plain.size() / 2], dLower = lower[lower.size() / 2],
                     dCitext = citext[citext.size() / 2];
        // Both ratios divide by the plain read: with 200 ms for it, a view of 300 ms prints 1.50
        // and a lowered read of 500 ms prints 2.50.
        std::printf("%-5s %9ld | %9.0f %11.0f %11.0f %11.0f | %6.2f %6.2f | %8.3f   (%ld items)\n", ShapeName(set),
                    nMade, v, dPlain, dLower, dCitext, v / dPlain, dLower / dPlain, m.dPeakKb / double(nMade),
                    nItems);
        std::fflush(stdout);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<CSet> sets = {{CViewGenerator::Wide, 100000},
                              {CViewGenerator::Deep, 100000},
                              {CViewGenerator::Wide, 1000000},
                              {CViewGenerator::Deep, 1000000}};
    int nRuns = 5;
    int nPeerRuns = 3;
    bool bPostgres = false;
    bool bSetsGiven = false;
    // An option that takes a value matches only if another argument follows; without one it falls
    // through to the usage text.
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--sets") && i + 1 < argc)
        {
            sets = ParseSets(argv[++i]);
            bSetsGiven = true;
        }
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            nRuns = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--peer-runs") && i + 1 < argc)
            nPeerRuns = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-peers"))
            nPeerRuns = 0;
        else if (!std::strcmp(argv[i], "--view-only"))
        {
            g_bViewOnly = true;
            nPeerRuns = 0;
        }
        else if (!std::strcmp(argv[i], "--pg-index"))
            g_bPgIndex = true;
        else if (!std::strcmp(argv[i], "--pg-explain"))
            g_bPgExplain = true;
        else if (!std::strcmp(argv[i], "--postgres"))
            bPostgres = true;
        else
        {
            std::printf(
                "usage: %s [--sets wide:100000,deep:100000,...] [--runs N] [--peer-runs N] [--no-peers] "
                "[--postgres] [--pg-index] [--pg-explain] [--view-only]\n",
                argv[0]);
            // strcmp gives 0 for a match, so --help ends with 0 and an unknown option with 2.
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    // PostgreSQL has a smaller default, which applies only when --sets was not given.
    if (bPostgres && !bSetsGiven)
        sets = {{CViewGenerator::Deep, 100000}};
    // The last argument 0 keeps a value the caller has already set. These come before the
    // application is created and the module is loaded, which read them.
    setenv("QV_AUTOMATION_STRICT", "1", 0);
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0); // the installation fixture takes the object page from there
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt needs the application before the first widget, so this precedes the host.
    AfxEnsureApplication();
    CExports exports;
    if (!LoadExports(exports))
        return 1;
    // One host of a fixed size serves all loads, so each is painted into the same area.
    QWidget host;
    host.resize(1000, 700);
    host.show();
    return bPostgres ? RunPostgres(exports, host, sets, nRuns)
                     : RunSqlite(exports, host, sets, nRuns, nPeerRuns);
}
