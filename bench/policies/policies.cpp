// What the server's rights cost a maintainer's writes on PostgreSQL: a new item below a view of
// 100,000 rows and a rename of an item with 100,000 rows below it, through the real view module
// connected as the maintainer's own role, under the policies and with them taken off the same
// database (by turns, so that both see the same tables), and the ratio of the medians.
//
//   bench_policies [--rows 100000] [--items 20] [--rounds 5]
#include "viewbench.h"

#include "storage/pdmschema.h"
#include "testsupport/postgresserver.h"
#include "testsupport/treeclick.h"

#include "platform/afxwin.h"
#include "platform/automation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Edit feeds these numbers to the scripted menu and editor, so they have to match the ids the view
// module uses.
constexpr UINT kItemNew = 3;
constexpr UINT kItemModify = 5;
constexpr UINT kViewItemTemplate = 307;
constexpr UINT kItemName = 1046;
constexpr const char* kView = CViewBench::kView;
// One name serves as the database role, as the user and as the holder of the rights that Measure
// grants, so these uses must stay equal.
constexpr const char* kRole = "qv_bench_maintainer";

// Makes one edit as the user would. The menu choice and the editor's script are queued first
// because the right click runs both of them before it returns. The IDCANCEL after IDOK is for an
// editor that stays open after OK: it then closes with another result and the edit counts as not
// saved.
bool Edit(CTreeCtrl& tree, HTREEITEM hItem, UINT nCommand, const CString& strName)
{
    CAutomation::Reset();
    CAutomation::ChooseNextMenuItem(nCommand);
    CAutomation::ScriptNextDialog(kViewItemTemplate,
                                  CDialogScript().SetText(kItemName, strName).Press(IDOK).Press(IDCANCEL));
    RightClickTreeItem(tree, hItem);
    // The test for an empty list comes first because back() needs an element; it is empty when no
    // editor opened at all.
    return !CAutomation::Dialogs().empty() && CAutomation::Dialogs().back().nResult == IDOK;
}

// The database as it was before the policies: the group may write every row.
bool TakeOff(CTestInstallation& inst)
{
    // The first loop also disables row security on each table, because PostgreSQL shows a role
    // that is subject to row security no rows at all where it is enabled without a policy. The
    // second loop drops the check triggers; ESCAPE '!' makes the underscores in their prefix
    // literal instead of wildcards. Where nothing matches, the loops do nothing, so a database
    // already without policies is accepted.
    return inst.Execute({"DO $$ DECLARE p record; BEGIN "
                         "FOR p IN SELECT policyname, tablename FROM pg_policies WHERE policyname LIKE 'qv%' LOOP "
                         "EXECUTE format('DROP POLICY %I ON %I', p.policyname, p.tablename); "
                         "EXECUTE format('ALTER TABLE %I DISABLE ROW LEVEL SECURITY', p.tablename); END LOOP; "
                         "FOR p IN SELECT tgname AS policyname, c.relname AS tablename FROM pg_trigger t JOIN pg_class c "
                         "ON c.oid = t.tgrelid WHERE tgname LIKE 'qv!_check!_%' ESCAPE '!' LOOP "
                         "EXECUTE format('DROP TRIGGER %I ON %I', p.policyname, p.tablename); END LOOP; END $$"});
}

// Puts the policies back in one transaction, so that they take effect together at the commit. A
// database error is printed and returned as false, which ends the measurement.
bool PutOn(CTestInstallation& inst)
{
    try
    {
        inst.Connection()->BeginTrans();
        CPdmSchema::SecureOnServer(inst.Connection());
        inst.Connection()->CommitTrans();
        return true;
    }
    catch (const _com_error& e)
    {
        std::fprintf(stderr, "policies: %s\n", e.Description().ToUtf8().c_str());
        return false;
    }
}

bool Measure(const CViewBench& bench, long nRows, int nItems, int nRounds)
{
    CTestInstallation inst(CTestDb::Postgres);
    // The many rows are written before the role is set, and the user and rights are recorded
    // before the view opens.
    if (!CViewBench::Prepare(inst, nRows) || !inst.UseDatabaseRole(kRole))
        return false;
    inst.AddUser(kRole);
    inst.AddRight(kRole, "视图管理");
    inst.AddViewRight(kView, kRole);
    HWND hView = bench.CreateView();
    CTreeCtrl* pTree = CViewBench::Tree(hView);
    // A null is handed down this chain, so the single test of hChild covers a missing tree, top
    // item or child.
    HTREEITEM hTop = pTree ? pTree->GetChildItem(pTree->GetRootItem()) : nullptr;
    HTREEITEM hChild = hTop ? pTree->GetChildItem(hTop) : nullptr;
    if (!hChild)
        return false;
    // Index 0 holds the times without policies and index 1 those with them, the same values nOn
    // takes below.
    std::vector<double> newMs[2];
    std::vector<double> renameMs[2];
    // Runs on through all rounds so that no name repeats under the same parent: with 20 items the
    // first round uses n00000 to n00019 without policies and n00020 to n00039 with them, and the
    // second starts at n00040.
    int nNext = 0;
    // Each round measures without policies first and with them second, so the growing table weighs
    // on both sides alike and the last state is with policies. By default each side gets 100 new
    // items and 10 renames.
    for (int nRound = 0; nRound < nRounds; ++nRound)
        for (int nOn = 0; nOn < 2; ++nOn)
        {
            if (!(nOn ? PutOn(inst) : TakeOff(inst)))
                return false;
            for (int i = 0; i < nItems; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                if (!Edit(*pTree, hChild, kItemNew, CString::Formatted("n%05d", nNext++)))
                {
                    std::fprintf(stderr, "the new item was not saved (policies %s)\n", nOn ? "on" : "off");
                    return false;
                }
                newMs[nOn].push_back(CViewBench::MsSince(start));
            }
            // Renaming to U and back gives two samples and leaves the item as T, which the next
            // round and the count of the rows below rely on.
            for (const char* pszName : {"U", "T"})
            {
                const auto start = std::chrono::steady_clock::now();
                if (!Edit(*pTree, hTop, kItemModify, pszName))
                {
                    std::fprintf(stderr, "the rename was not saved (policies %s)\n", nOn ? "on" : "off");
                    return false;
                }
                renameMs[nOn].push_back(CViewBench::MsSince(start));
            }
        }
    // Counted after the rounds, so the new items are included, 200 of them by default. Without the
    // ESCAPE clause PostgreSQL would take the backslash as the escape character and look for a
    // literal percent sign.
    const long nBelow =
        inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'", {"T\\%"}});
    const bool bOn = inst.QueryCount({"SELECT count(*) FROM pg_policies WHERE policyname LIKE 'qv%'"}) > 0;
    bench.DeleteView(hView);
    const double dNewOff = CViewBench::Median(newMs[0]);
    const double dNewOn = CViewBench::Median(newMs[1]);
    const double dRenameOff = CViewBench::Median(renameMs[0]);
    const double dRenameOn = CViewBench::Median(renameMs[1]);
    std::printf("PostgreSQL as role %s, %ld rows below the renamed item (policies on at the end: %s)\n", kRole, nBelow,
                bOn ? "yes" : "no");
    // The ratio is with over without: 12 ms against 10 ms prints 1.20.
    std::printf("  new item  without policies %8.2f ms  with %8.2f ms  ratio %.2f\n", dNewOff, dNewOn,
                dNewOn / dNewOff);
    std::printf("  rename    without policies %8.1f ms  with %8.1f ms  ratio %.2f\n", dRenameOff, dRenameOn,
                dRenameOn / dRenameOff);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long nRows = 100000;
    int nItems = 20;
    int nRounds = 5;
    // An unknown option, or one without its value, prints the usage and exits with 2; --help exits
    // with 0. Items and rounds are raised to at least 1 so that the medians have samples.
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            nRows = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--items") && i + 1 < argc)
            nItems = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            nRounds = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::printf("usage: %s [--rows 100000] [--items 20] [--rounds 5]\n", argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    // A machine without the server binaries is a skip with its reason, not a failure, hence exit
    // code 0.
    if (!CPostgresServer::Available())
    {
        std::printf("PostgreSQL: %s\n", CPostgresServer::SkipReason().c_str());
        return 0;
    }
    CViewBench bench;
    if (!bench.Load())
        return 1;
    std::printf("a maintainer's writes under the server's policies and without them, medians of %d rounds\n",
                nRounds);
    return Measure(bench, nRows, nItems, nRounds) ? 0 : 1;
}
