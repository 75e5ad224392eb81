// export-view and import-view on large generated views, timed as an administrator runs them (the
// qvpdm-admin process), beside a raw read and a raw insert of the same rows.
//   bench_transfer [--export-rows N] [--import-rows N] [--keep DIR]
// Goals: an import of 100,000 rows and an export of 1,000,000 rows each under 10 s on SQLite.
#include "platform/ado.h"
#include "platform/bulkreader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Path of the qvpdm-admin program. It and g_strRoot must be set before the first Admin() or Db(),
// as both build their paths from these.
std::string g_strTool;
std::string g_strRoot;

// Uses the steady clock, so a change of the system time during a long run does not bend a result.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs qvpdm-admin on the installation; its time in seconds, or exits on failure.
double Admin(const std::string& strArgs)
{
    // The redirection starts this log anew for each command, so after a failure it holds the
    // output of the failing command alone.
    const std::string strLog = g_strRoot + "/admin.log";
    const std::string command =
        g_strTool + " --install " + g_strRoot + " " + strArgs + " > " + strLog + " 2>&1";
    // The time covers the shell and the start of the process as well as the work itself.
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double dSeconds = Seconds(start);
    // The exit code has a meaning only after a normal exit, so that is tested first; a process
    // killed by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::system(("tail -5 " + strLog + " >&2").c_str());
        // Leaves at once without running destructors or the clean-up in main, so the directory
        // with the log stays for a look.
        std::_Exit(1);
    }
    return dSeconds;
}

_ConnectionPtr g_pDb; // released before exit, while the database library is still there

// Opens the database on first use and hands out the same connection afterwards. The first call
// comes after Admin("init") has run on the root.
_ConnectionPtr Db()
{
    if (!g_pDb)
    {
        CAdoConnectInfo info;
        info.strSqliteFile = CString(g_strRoot + "/data/pdm.sqlite");
        g_pDb = ADOConnection::Create();
        g_pDb->Open(info);
    }
    return g_pDb;
}

// The same columns export-view reads, read straight and dropped.
double RawRead(const CString& strView)
{
    // Started before Db() is called, so the first use of the connection counts its opening as
    // well.
    const auto start = std::chrono::steady_clock::now();
    CBulkReader reader(Db());
    reader.Open(
        {"SELECT PathName, Code, UpCode, CreateWay, PartCode, ProductDwgCode, CodeRemark, Other1, Other2, "
         "Other3, Other4 FROM QvresAll_View WHERE ViewName = ? ORDER BY PathName, Code",
         {strView}});
    long n = 0;
    // Column 1 is Code; asking for its length makes the loop take one text out of each row.
    while (reader.Next())
        n += reader.GetText(1).GetLength() > 0;
    reader.Close();
    return Seconds(start);
}

// The rows of one view copied into another by one INSERT ... SELECT: the floor of any import.
double RawCopy(const CString& strFrom, const CString& strTo)
{
    const auto start = std::chrono::steady_clock::now();
    // One transaction around the insert, with its commit inside the measured time.
    Db()->BeginTrans();
    // Top rows carry the view name as their PathName, so the CASE renames them: with source copied
    // to raw, a PathName of source becomes raw, while deeper paths stay as they are. The
    // parameters follow the order of the question marks.
    Db()->Execute(
        {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, "
         "CreateWay, Other1, Other2, Other3, Other4) SELECT ?, CASE WHEN PathName = ? THEN ? ELSE PathName "
         "END, "
         "'RAW' || UpCode, Code, ProductDwgCode, PartCode, CodeRemark, CreateWay, Other1, Other2, Other3, "
         "Other4 "
         "FROM QvresAll_View WHERE ViewName = ?",
         {strTo, strFrom, strTo, strFrom}});
    Db()->CommitTrans();
    return Seconds(start);
}

// Covers child processes that have ended and been waited for, and gives the largest of them, not
// their sum. Linux reports kilobytes, so 204800 becomes 200 MB.
long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}
} // namespace

int main(int argc, char** argv)
{
    long nExportRows = 1000000, nImportRows = 100000;
    std::string strKeep;
    // Options are read in pairs of name and value. An unknown pair is skipped, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--export-rows") == 0)
            nExportRows = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--import-rows") == 0)
            nImportRows = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--keep") == 0)
            strKeep = argv[i + 1];
    }
    // Line buffering shows each result as it is ready, even when the output goes to a pipe or a
    // file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* pszStage = std::getenv("QV_STAGE");
    g_strTool = std::string(pszStage ? pszStage : QV_DEFAULT_STAGE) + "/bin/qvpdm-admin";
    // mkdtemp writes the chosen name into this array, so it must be writable and not a string
    // literal.
    char pattern[] = "/tmp/qvbench-transfer-XXXXXX";
    g_strRoot = strKeep.empty() ? std::string(mkdtemp(pattern)) : strKeep;
    fs::create_directories(g_strRoot);
    Admin("init");

    std::printf("export of %ld rows (generated view, wide shape):\n", nExportRows);
    Admin("gen-view big --rows " + std::to_string(nExportRows));
    const double dRead = RawRead("big");
    std::printf("  raw read of the same columns    %7.2f s\n", dRead);
    for (const char* pszFormat : {"csv", "xlsx"})
    {
        const double d = Admin("export-view big " + g_strRoot + "/big." + pszFormat);
        // The ratio is against the raw read: 6 s beside a read of 1.5 s prints 4.0 x. File sizes
        // are in millions of bytes.
        std::printf("  export-view .%-4s               %7.2f s  (%.1f x the raw read, %5.1f MB file, goal < "
                    "10 s: %s)\n",
                    pszFormat, d, d / dRead, fs::file_size(g_strRoot + "/big." + pszFormat) / 1e6,
                    d < 10 ? "met" : "MISSED");
    }

    std::printf("import of %ld rows (generated view, deep shape, exported first):\n", nImportRows);
    Admin("gen-view source --shape deep --children 10 --rows " + std::to_string(nImportRows));
    // The generated part items name parts the installation must know.
    Db()->Execute(
        {"INSERT INTO QvPart (PartCode, ProductCode, PartName) SELECT DISTINCT PartCode, ProductDwgCode, "
         "PartCode FROM QvresAll_View WHERE ViewName = 'source' AND CreateWay = 'A'"});
    Admin("export-view source " + g_strRoot + "/source.csv");
    Admin("export-view source " + g_strRoot + "/source.xlsx");
    // The target view is entered in ViewManage before rows are copied into it, as is done for the
    // imported copies below.
    Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES ('raw', 'raw')"});
    const double dCopy = RawCopy("source", "raw");
    std::printf("  raw INSERT ... SELECT of the rows %7.2f s\n", dCopy);
    for (const char* pszFormat : {"csv", "xlsx"})
    {
        // Each format gets its own target, copy_csv and copy_xlsx, so the second import does not
        // land on the rows of the first.
        const std::string strView = std::string("copy_") + pszFormat;
        Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {strView, strView}});
        // The check is timed by itself before the real import, whose own time is the one held
        // against the goal.
        const double dCheck =
            Admin("import-view " + strView + " " + g_strRoot + "/source." + pszFormat + " --dry-run");
        const double d = Admin("import-view " + strView + " " + g_strRoot + "/source." + pszFormat);
        std::printf("  import-view .%-4s               %7.2f s  (check alone %.2f s; %.1f x the raw copy, "
                    "goal < 10 s: %s)\n",
                    pszFormat, d, dCheck, d / dCopy, d < 10 ? "met" : "MISSED");
    }
    std::printf("largest qvpdm-admin process: %ld MB\n", PeakMegabytes());
    // Drops the connection before the directory that holds its database file is removed.
    g_pDb = nullptr;
    if (strKeep.empty())
        fs::remove_all(g_strRoot);
    return 0;
}
