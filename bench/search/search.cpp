// The search's first page (200 results ranked, with the count up to 10,000) for two-, three- and
// six-character texts, Chinese and Latin, on a generated installation, median and maximum; beside
// each the same search without the index (LIKE over the view table, the first 200 rows in no
// order) as the peer. Then the writes' cost with the index against the same writes with it dropped:
// a new item (its own transaction each), a rename of a sub-tree of about 100,000 rows; and the
// index's size per item.
//
//   bench_search [--rows 1000000] [--runs 7] [--db sqlite|postgres|both] [--no-peers]
//
// Beside the generated rows ("分类…\资源…") 10,000 sample items carry Chinese labels of three
// two-character words and Latin part codes, so that each text below matches a known share.
#include "admin/viewgenerator.h"
#include "storage/searchstatements.h"
#include "storage/viewstatements.h"
#include "storage/viewwritetransaction.h"
#include "dbconnect/qvdbconnect.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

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
constexpr long kSamples = 10000;
const char* const kWordsA[] = {"齿轮", "轴承", "法兰", "壳体", "端盖"};
const char* const kWordsB[] = {"箱体", "组件", "支架", "底座", "螺栓"};
const char* const kWordsC[] = {"装配", "加工", "检验", "外购"};
const char* const kLatin[] = {"Bolt", "Flange", "Shaft", "Gear", "Cover"};

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void AddSamples(const _ConnectionPtr& pConnection)
{
    pConnection->BeginTrans();
    CViewItemRow top;
    top.strViewName = kView;
    top.strPathName = kView;
    top.strCode = "样本";
    top.strUpCode = "S0000000";
    top.strCreateWay = "H";
    pConnection->Execute(CViewStatements::InsertItem(top));
    for (long i = 0; i < kSamples; ++i)
    {
        CViewItemRow row = top;
        row.strPathName = "样本\\";
        row.strCode = CString(kWordsA[i % 5]) + kWordsB[(i / 5) % 5] + kWordsC[(i / 25) % 4] +
                      CString::Formatted("%05ld", i);
        row.strUpCode = CString::Formatted("S%07ld", i + 1);
        row.strPartCode = CString("GB-") + kLatin[(i / 100) % 5] + CString::Formatted("-%ld", i % 1000);
        pConnection->Execute(CViewStatements::InsertItem(row));
    }
    pConnection->CommitTrans();
}

long long Count(const _ConnectionPtr& pConnection, const CSqlStatement& statement)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    return pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
}

// The peer: no index, the first 200 rows that hold the text in any field, in no order.
double Peer(const _ConnectionPtr& pConnection, const char* pszText)
{
    const bool bSqlite = pConnection->GetDriver() == CAdoDriver::Sqlite;
    const CString strLike = CString("%") + pszText + "%";
    const char* pszOp = bSqlite ? "LIKE" : "ILIKE";
    CString strText = "SELECT count(*) FROM (SELECT 1 FROM QvresAll_View WHERE ViewName = ? AND (";
    const char* const kColumns[] = {"Code", "UpCode", "PartCode", "ProductDwgCode", "CodeRemark"};
    for (int i = 0; i < 5; ++i)
        strText += CString(i ? " OR " : "") + kColumns[i] + (bSqlite ? "" : "::text") + " " + pszOp + " ?";
    strText += ") LIMIT 200) s";
    const auto start = std::chrono::steady_clock::now();
    Count(pConnection, {strText, {kView, strLike, strLike, strLike, strLike, strLike}});
    return MsSince(start);
}

long long IndexBytes(const _ConnectionPtr& pConnection)
{
    if (pConnection->GetDriver() == CAdoDriver::Sqlite)
        return Count(pConnection, {"SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'QvSearch%' OR name = "
                                   "'QvresAll_View_Code'"});
    return Count(pConnection, {"SELECT pg_total_relation_size('qvsearchtext')"});
}

// New items as the item editor writes them (the place and the number held, the row, the change
// record, one transaction each); the median in ms.
double NewItems(const char* pszTag, int nItems)
{
    CString strError;
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection(&strError);
    if (!pConnect)
    {
        std::fprintf(stderr, "new item: %s\n", strError.ToUtf8().c_str());
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < nItems; ++i)
    {
        CViewItemRow row;
        row.strViewName = kView;
        row.strPathName = "样本\\";
        row.strCode = CString("新增") + pszTag + CString::Formatted("%04d", i);
        row.strUpCode = CString("W") + pszTag + CString::Formatted("%05d", i);
        row.strPartCode = CString::Formatted("NEW-%d", i);
        row.strCreateWay = "H";
        const auto start = std::chrono::steady_clock::now();
        CViewWriteTransaction transaction(pConnect);
        if (!transaction.Begin() ||
            transaction.HoldPlace(kView, row.strPathName) != CViewWriteTransaction::HOLD_OK ||
            transaction.HoldNumber(row.strUpCode) != CViewWriteTransaction::HOLD_OK)
        {
            std::fprintf(stderr, "new item: %s\n", transaction.GetError().ToUtf8().c_str());
            return -1;
        }
        pConnect->GetPtrPDM()->Execute(CViewStatements::InsertItem(row));
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_NEW, kView, row.strPathName, row.strCode,
                                      row.strPathName, row.strCode) ||
            !transaction.Commit())
            return -1;
        times.push_back(MsSince(start));
    }
    return Median(times);
}

// Renames the prefix of about 100,000 rows there and back; the median of the runs in ms.
double RenameSubTree(const _ConnectionPtr& pConnection, int nRuns, long long* pnRows)
{
    std::vector<double> times;
    for (int i = 0; i < nRuns; ++i)
    {
        const bool bBack = i % 2 == 1;
        const CString strFrom = bBack ? "改名0000" : "分类0000";
        const CString strTo = bBack ? "分类0000" : "改名0000";
        const auto start = std::chrono::steady_clock::now();
        pConnection->BeginTrans();
        *pnRows = pConnection->Execute(
            CViewStatements::UpdateSubTreePaths(kView, strFrom, strTo, pConnection->GetDriver()));
        pConnection->CommitTrans();
        times.push_back(MsSince(start));
    }
    return Median(times);
}

bool Measure(CTestDb db, long nRows, int nRuns, bool bPeers)
{
    const char* pszDb = db == CTestDb::Sqlite ? "SQLite" : "PostgreSQL";
    CTestInstallation inst(db);
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "%s: %s\n", pszDb, inst.Error().c_str());
        return false;
    }
    _ConnectionPtr pConnection = inst.Connection();
    inst.GrantBrowsing();
    CViewGenerator::COptions options;
    options.strViewName = kView;
    options.nRows = nRows;
    options.strDate = "20270101";
    auto start = std::chrono::steady_clock::now();
    CViewGenerator::Generate(pConnection, options);
    AddSamples(pConnection);
    if (db == CTestDb::Postgres)
        inst.Execute({"ANALYZE"});
    const long long nItems = Count(pConnection, {"SELECT count(*) FROM QvresAll_View"});
    std::printf("%s, %lld items (generated and indexed in %.1f s), index %.1f bytes per item\n", pszDb,
                nItems, MsSince(start) / 1000,
                static_cast<double>(IndexBytes(pConnection)) / static_cast<double>(nItems));

    CItemSearch::CScope scope;
    scope.bEveryView = true;
    const struct
    {
        const char* pszText;
        const char* pszWhat;
    } queries[] = {
        {"齿轮", "Chinese, 2"},       {"轮箱体", "Chinese, 3"},  {"齿轮箱体装配", "Chinese, 6"},
        {"ft", "Latin, 2"},           {"haf", "Latin, 3"},       {"shaft-", "Latin, 6"},
        {"资源", "Chinese, 2, most"}, {"00", "digits, 2, most"},
    };
    std::printf("  %-22s %10s %10s %10s %12s\n", "text", "matches", "median ms", "max ms", "peer LIKE ms");
    for (const auto& q : queries)
    {
        std::vector<double> times;
        CSearchResult result;
        for (int i = 0; i < nRuns; ++i)
        {
            start = std::chrono::steady_clock::now();
            result = CItemSearch::Run(pConnection, q.pszText, scope);
            times.push_back(MsSince(start));
        }
        const double dPeer = bPeers ? Peer(pConnection, q.pszText) : -1;
        const std::string strMatches = result.bMore ? std::string(">10000") : std::to_string(result.nTotal);
        std::printf("  %-22s %10s %10.1f %10.1f %12.1f   (%s)\n", (CString(q.pszText).ToUtf8()).c_str(),
                    strMatches.c_str(), Median(times), *std::max_element(times.begin(), times.end()), dPeer,
                    q.pszWhat);
    }

    // The writes, with the index and with it dropped.
    long long nRenamed = 0;
    const double dNewWith = NewItems("A", 300);
    const double dRenameWith = RenameSubTree(pConnection, 4, &nRenamed);
    pConnection->BeginTrans();
    CSearchIndex::Drop(pConnection);
    if (db == CTestDb::Sqlite)
        pConnection->Execute({"DROP INDEX IF EXISTS QvresAll_View_Code"});
    pConnection->CommitTrans();
    const double dNewWithout = NewItems("B", 300);
    const double dRenameWithout = RenameSubTree(pConnection, 4, &nRenamed);
    std::printf("  new item (the editor's write): %.2f ms with the index, %.2f ms without, ratio %.2f\n",
                dNewWith, dNewWithout, dNewWith / dNewWithout);
    std::printf("  rename of %lld rows below: %.0f ms with the index, %.0f ms without, ratio %.2f\n",
                nRenamed, dRenameWith, dRenameWithout, dRenameWith / dRenameWithout);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long nRows = 1000000;
    int nRuns = 7;
    bool bPeers = true;
    std::string strDb = "both";
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            nRows = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            nRuns = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            strDb = argv[++i];
        else if (!std::strcmp(argv[i], "--no-peers"))
            bPeers = false;
        else
        {
            std::fprintf(
                stderr,
                "usage: bench_search [--rows N] [--runs R] [--db sqlite|postgres|both] [--no-peers]\n");
            return 2;
        }
    }
    bool bOk = true;
    if (strDb != "postgres")
        bOk = Measure(CTestDb::Sqlite, nRows, nRuns, bPeers) && bOk;
    if (strDb != "sqlite")
    {
        if (CPostgresServer::Available())
            bOk = Measure(CTestDb::Postgres, nRows, nRuns, bPeers) && bOk;
        else
            std::fprintf(stderr, "PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
    }
    return bOk ? 0 : 1;
}
