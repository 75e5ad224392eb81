// What holding the places an import builds on costs: import-view of one new row below each
// hand-made item of a generated view (every one of them held with its way down) beside an import
// of a new tree of as many rows into an empty view (only the view held), and the holds alone in a
// transaction of this process. On SQLite and, when a server can be started, on PostgreSQL.
//
//     bench_importholds [--rows N] [--db sqlite|postgres|both]
#include "dbconnect/qvdbconnect.h"
#include "storage/viewwritetransaction.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// qvpdm-admin on the installation QVPDM_INSTALL names; its time, or -1 when it failed.
double Admin(const std::string& strArgs)
{
    const std::string strCommand = std::string(std::getenv("QV_STAGE")) + "/bin/qvpdm-admin " + strArgs +
                                   " >/tmp/bench_importholds.log 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int nStatus = std::system(strCommand.c_str());
    const double dSeconds = Seconds(start);
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
    {
        std::fprintf(stderr, "failed: %s\n", strCommand.c_str());
        std::system("tail -3 /tmp/bench_importholds.log >&2");
        return -1;
    }
    return dSeconds;
}

bool Run(CTestDb db, long nRows)
{
    CTestInstallation inst(db);
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "no installation: %s\n", inst.Error().c_str());
        return false;
    }
    const std::string strRows = std::to_string(nRows);
    if (Admin("gen-view source --shape deep --children 10 --rows " + strRows) < 0 ||
        Admin("export-view source " + inst.Path("tree.csv")) < 0)
        return false;
    // One row below each hand-made item; the parts the generated part items name, known.
    inst.Execute(
        {"INSERT INTO QvPart (PartCode, ProductCode, PartName) SELECT DISTINCT PartCode, ProductDwgCode, "
         "PartCode FROM QvresAll_View WHERE ViewName = 'source' AND CreateWay = 'A'"});
    std::ifstream tree(inst.Path("tree.csv"));
    std::string strHeading;
    std::getline(tree, strHeading);
    std::ofstream below(inst.Path("below.csv"));
    below << strHeading << "\n";
    std::vector<CString> places;
    _RecordsetPtr pRows = ADORecordset::Create();
    pRows->Open({"SELECT PathName, Code FROM QvresAll_View WHERE ViewName = 'source' AND CreateWay = 'H'"},
                inst.Connection());
    for (; !pRows->IsEOF(); pRows->MoveNext())
    {
        const CString strPath = pRows->GetText(0);
        const CString strPrefix =
            (strPath.CompareNoCase("source") == 0 ? CString() : strPath) + pRows->GetText(1) + "\\";
        places.push_back(strPrefix);
        below << strPrefix.ToUtf8() << ",new,,H,,,,,,,\n";
    }
    below.close();
    pRows = nullptr;
    inst.AddView("copy", "copy");
    const double dNewTree = Admin("import-view copy " + inst.Path("tree.csv"));
    const double dBelow = Admin("import-view source " + inst.Path("below.csv"));
    if (dNewTree < 0 || dBelow < 0)
        return false;
    auto* pConnect = new CQVDBConnect; // the process's connection, as for every client
    if (!pConnect->Init() || !pConnect->ConnectPDM())
        return false;
    CViewWriteTransaction transaction(pConnect);
    const auto start = std::chrono::steady_clock::now();
    if (!transaction.Begin() || transaction.HoldPlaces("source", places) != CViewWriteTransaction::HOLD_OK)
        return false;
    const double dHolds = Seconds(start);
    transaction.Rollback();
    std::printf("%-10s new tree of %ld rows %7.2f s | %zu rows below as many items %7.2f s (%.2f x), "
                "their holds alone %6.2f s (%4.1f %% of that import)\n",
                db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL", nRows, dNewTree, places.size(), dBelow,
                dBelow / dNewTree, dHolds, 100 * dHolds / dBelow);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0);
    long nRows = 100000;
    std::string strDb = "both";
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--rows"))
            nRows = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--db"))
            strDb = argv[i + 1];
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    bool bFine = true;
    if (strDb != "postgres")
        bFine = Run(CTestDb::Sqlite, nRows) && bFine;
    if (strDb != "sqlite")
    {
        if (CPostgresServer::Available())
            bFine = Run(CTestDb::Postgres, nRows) && bFine;
        else
            std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    }
    return bFine ? 0 : 1;
}
