// Two real clients on one installation: this process shows the view, a viewclient process changes
// it as its user would. The change appears here without a reload, with the same items expanded,
// the same item selected (or its nearest remaining ancestor) and the page showing it.
#include "raceclients.h"
#include "randomchanges.h"
#include "resource.h"
#include "viewfixture.h"

#include "testsupport/dbparam.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Taken from CRaceTree so that the rows m_tree.Build() writes, the client's arguments and the SQL
// below all name the same view.
constexpr const char* kView = CRaceTree::kView;
constexpr const char* kRoot = "设计"; // the view's prompt, the root's label
constexpr UINT kItemModify = 5;
constexpr UINT kRootRefresh = 3;

using CLabels = std::vector<const char*>;

struct CLiveCase
{
    const char* pszName;
    std::vector<CLabels> expand; // below the root, each from the top
    CLabels select;              // empty: the root
    std::vector<CString> client;
    CLabels present; // tree paths afterwards ("设计/X/B0")
    CLabels absent;
    std::vector<CLabels> expandedAfter;
    CLabels selectedAfter;
    const char* pszPageAfter; // the page's last data (the item's path and label), or null: unchanged
    bool bPageAgain;          // the page is sent the item's record again
};

std::vector<CLiveCase> LiveCases()
{
    return {
        {"NewItemBelowAnExpandedItem",
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         {"new", kView, "X\\", "B0", "N1"},
         {"设计/X/B0/N1", "设计/X/B0/C"},
         {},
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         nullptr,
         false},
        {"RenameOfAnItemWithAnExpandedSubTree",
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         {"rename", kView, "X\\", "B0", "B9"},
         {"设计/X/B9/C"},
         {"设计/X/B0"},
         {{"X"}, {"X", "B9"}},
         {"X", "B9", "C"},
         "X\\B9\\|C",
         true},
        {"DeletionOfTheCurrentItem",
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         {"delete", kView, "X\\B0\\", "C"},
         {"设计/X/B0"},
         {"设计/X/B0/C"},
         {{"X"}},
         {"X", "B0"},
         "X\\|B0",
         true},
        {"DeletionOfACollapsedSubTree",
         {{"X"}},
         {"X"},
         {"delete", kView, "X\\", "B0"},
         {"设计/X"},
         {"设计/X/B0", "设计/X/B0/C"},
         {{"X"}},
         {"X"},
         nullptr,
         false},
        {"DocumentAttachedToTheCurrentItem",
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         {"attach", kView, "X\\B0\\", "C", "drawing.txt"},
         {"设计/X/B0/C"},
         {},
         {{"X"}, {"X", "B0"}},
         {"X", "B0", "C"},
         "X\\B0\\|C",
         true},
    };
}

class LiveView : public CViewFixture, public ::testing::WithParamInterface<CTestDb>
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp() at once, so nothing below touches a server that is not
        // there.
        if (GetParam() == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        CViewFixture::SetUp();
        ResetInstallation(GetParam());
        ASSERT_TRUE(m_tree.Build(*m_pInst));
    }

    CResourceMainView* OpenView()
    {
        const HWND hView = CreateView();
        return hView ? View(hView) : nullptr;
    }

    // Walks down from the root one label at a time. An empty list gives the root itself, and the
    // first label not found makes the result null, whatever labels follow.
    static HTREEITEM Item(CResourceMainView* pView, const CLabels& labels)
    {
        HTREEITEM hItem = pView->m_rootItem.GetItem();
        for (const char* pszLabel : labels)
            hItem = hItem ? FindChild(pView->m_tree, hItem, pszLabel) : nullptr;
        return hItem;
    }

    // A null item counts as not expanded, so an item missing from the tree fails the expectation
    // instead of reaching GetItemState().
    static bool IsExpanded(CResourceMainView* pView, HTREEITEM hItem)
    {
        return hItem && (pView->m_tree.GetItemState(hItem, TVIS_EXPANDED) & TVIS_EXPANDED);
    }

    // Runs the client's change to its end, as its user would.
    void RunClient(std::vector<CString> args)
    {
        // Read now, because args is moved from when the client is built.
        const bool bDelete = args[0] == "delete";
        // Its page writes elsewhere: the log here is this view's page.
        const std::string strOwnLog = getenv("QV_TEST_PAGE_LOG") ? getenv("QV_TEST_PAGE_LOG") : "";
        // A child process inherits the environment it is started with, so the variable is changed
        // just around the client's construction and put back straight after. The old value was
        // copied first, since setenv() may invalidate the pointer getenv() returned.
        setenv("QV_TEST_PAGE_LOG", (strOwnLog + ".client").c_str(), 1);
        CViewClient client(ClientArgs(*m_pInst, std::move(args)));
        setenv("QV_TEST_PAGE_LOG", strOwnLog.c_str(), 1);
        // The client must have loaded its tree before Go() lets it make the change.
        ASSERT_TRUE(client.WaitFor("ready")) << "the other client did not load its tree";
        client.Go();
        if (bDelete)
        {
            // A delete halts a second time, at "listed", and needs another Go() before it can run
            // to its end.
            ASSERT_TRUE(client.WaitFor("listed"));
            client.Go();
        }
        const CClientResult result = client.Finish();
        ASSERT_TRUE(result.bFinished) << result.strTrouble;
        // The first message box the client recorded, if there was one, serves as the failure text.
        // A fatal assertion here leaves just this function; the calling test carries on.
        ASSERT_TRUE(result.bSaved) << (result.boxes.empty() ? "" : result.boxes[0]);
    }

    // Lets the event loop run until the condition holds; false after the timeout.
    static bool PumpUntil(const std::function<bool()>& done, int nTimeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < end)
        {
            // Each round handles events for at most 20 ms, then tests the condition. The short
            // sleep below keeps an idle loop from using a whole processor.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more, for a condition that came true in the last round's sleep.
        return done();
    }

    // 刷新 from the root's menu, as a user asks for it.
    static void Refresh(CResourceMainView* pView)
    {
        // The choice has to be queued first, because the right click is what opens the menu that
        // takes it.
        CAutomation::ChooseNextMenuItem(kRootRefresh);
        RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    }

    static bool Shows(CResourceMainView* pView, const char* pszPath)
    {
        const std::vector<std::string> paths = TreePaths(pView->m_tree);
        return std::find(paths.begin(), paths.end(), pszPath) != paths.end();
    }

    int PageDataLines() const
    {
        const std::vector<std::string> log = PageLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [](const std::string& s)
                                              { return s.rfind("command SetPageData", 0) == 0; }));
    }

    // Searches from the end of the log; empty when no page data has been sent yet.
    std::string LastPageData() const
    {
        const std::vector<std::string> log = PageLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->rfind("command SetPageData", 0) == 0)
                return *it;
        return {};
    }

    // The view's row lists, sorted: path, label and the page's values of each row.
    static std::vector<std::string> Rows(CResourceMainView* pView)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < pView->m_rowPathNames.GetSize(); ++i)
            rows.push_back(pView->m_rowPathNames[i].ToUtf8() + "|" + pView->m_rowCodes[i].ToUtf8() + "|" +
                           pView->m_rowProductDwgCodes[i].ToUtf8() + "|" + pView->m_rowPartCodes[i].ToUtf8() +
                           "|" + pView->m_rowCreateWays[i].ToUtf8());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Build() has to be called again after each ResetInstallation() to put the starting items
    // back.
    CRaceTree m_tree;
};

TEST_P(LiveView, AnotherClientsChangeAppearsKeepingWhatWasOpenAndSelected)
{
    for (const CLiveCase& c : LiveCases())
    {
        SCOPED_TRACE(c.pszName);
        ResetInstallation(GetParam());
        ASSERT_TRUE(m_tree.Build(*m_pInst));
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        ASSERT_TRUE(pView->IsLiveViewOn());
        for (const CLabels& labels : c.expand)
            pView->m_tree.Expand(Item(pView, labels), TVE_EXPAND);
        pView->m_tree.SelectItem(Item(pView, c.select));
        const int nPageLines = PageDataLines();
        const std::string strPageBefore = LastPageData();

        RunClient(c.client);
        const bool bApplied = PumpUntil(
            [&]
            {
                for (const char* pszPath : c.present)
                    if (!Shows(pView, pszPath))
                        return false;
                for (const char* pszPath : c.absent)
                    if (Shows(pView, pszPath))
                        return false;
                return !c.bPageAgain || PageDataLines() > nPageLines;
            },
            10000);
        ASSERT_TRUE(bApplied) << "the change did not appear";
        for (const CLabels& labels : c.expandedAfter)
            EXPECT_TRUE(IsExpanded(pView, Item(pView, labels))) << labels.back() << " stays expanded";
        EXPECT_EQ(pView->m_tree.GetSelectedItem(), Item(pView, c.selectedAfter));
        if (c.pszPageAfter)
            EXPECT_EQ(LastPageData(),
                      std::string("command SetPageData 工程资源|") + kView + "|" + c.pszPageAfter);
        else
            EXPECT_EQ(LastPageData(), strPageBefore);
        const std::vector<std::string> liveTree = TreePaths(pView->m_tree);
        Refresh(pView);
        EXPECT_EQ(TreePaths(pView->m_tree), liveTree) << "the live tree is what a reload shows";
        DeleteView(pView->GetSafeHwnd());
        m_views.clear();
    }
}

// Several changes of one item applied together: each record carries what it made of the item, so a
// later record names what the earlier one left, not what the rows hold by the time it is read.
TEST_P(LiveView, ChangesAppliedTogetherLeaveWhatAReloadShows)
{
    struct
    {
        const char* pszName;
        std::vector<std::vector<CString>> clients; // run one after the other, the view not looking
        CLabels present;
        CLabels absent;
    } const kCases[] = {
        {"RenamedTwice",
         {{"rename", kView, "X\\", "B0", "B9"}, {"rename", kView, "X\\", "B9", "B8"}},
         {"设计/X/B8", "设计/X/B8/C"},
         {"设计/X/B0", "设计/X/B9"}},
        {"NewThenRenamed",
         {{"new", kView, "X\\", "B0", "N1"}, {"rename", kView, "X\\B0\\", "N1", "N2"}},
         {"设计/X/B0/N2"},
         {"设计/X/B0/N1"}},
        {"RenamedThenDeleted",
         {{"rename", kView, "X\\", "B0", "B9"}, {"delete", kView, "X\\", "B9"}},
         {"设计/X"},
         {"设计/X/B0", "设计/X/B9"}},
        {"ChildThenParentRenamed",
         {{"rename", kView, "X\\B0\\", "C", "C2"}, {"rename", kView, "X\\", "B0", "B9"}},
         {"设计/X/B9/C2"},
         {"设计/X/B0", "设计/X/B9/C"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ResetInstallation(GetParam());
        ASSERT_TRUE(m_tree.Build(*m_pInst));
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
        for (const std::vector<CString>& args : c.clients)
            RunClient(args);
        const bool bApplied = PumpUntil(
            [&]
            {
                for (const char* pszPath : c.present)
                    if (!Shows(pView, pszPath))
                        return false;
                for (const char* pszPath : c.absent)
                    if (Shows(pView, pszPath))
                        return false;
                return true;
            },
            10000);
        EXPECT_TRUE(bApplied) << "the changes did not appear as written";
        const std::vector<std::string> liveTree = TreePaths(pView->m_tree);
        Refresh(pView);
        EXPECT_EQ(TreePaths(pView->m_tree), liveTree) << "the live tree is what a reload shows";
        DeleteView(pView->GetSafeHwnd());
        m_views.clear();
    }
}

// Another client's random changes, a few at a time: after each batch the open view shows what a
// fresh load of the view shows: the same items under the same parents, with their images and data;
// on SQLite also the same rows with the same page values once its row lists caught up. Some batches
// come while the view is busy with a dialog of an item: the tree stays as it was until it closes.
TEST_P(LiveView, RandomBatchesLeaveWhatAFreshLoadShows)
{
    int nBusy = 0;
    for (unsigned nSeed : {11u, 12u})
    {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        ResetInstallation(GetParam());
        ASSERT_TRUE(m_tree.Build(*m_pInst));
        CRandomChanges changes(*m_pInst, kView, nSeed);
        ASSERT_TRUE(changes.Build()) << changes.Error();
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        ASSERT_TRUE(pView->IsLiveViewOn());
        for (HTREEITEM h = pView->m_tree.GetChildItem(pView->m_rootItem.GetItem()); h;
             h = pView->m_tree.GetNextSiblingItem(h))
            pView->m_tree.Expand(h, TVE_EXPAND);
        for (int nBatch = 0; nBatch < 6; ++nBatch)
        {
            SCOPED_TRACE("batch " + std::to_string(nBatch));
            const CRandomChanges::CBusy busy = changes.Busy(pView->m_tree);
            if (busy.hItem)
            {
                bool bWritten = false;
                std::vector<std::string> shapeBusy;
                const std::vector<std::string> shapeBefore = CRandomChanges::Shape(pView->m_tree);
                ASSERT_TRUE(CRandomChanges::WhileBusy(
                    pView->m_tree, busy,
                    [&]
                    {
                        bWritten = changes.Batch();
                        PumpUntil([] { return false; }, GetParam() == CTestDb::Sqlite ? 600 : 200);
                        shapeBusy = CRandomChanges::Shape(pView->m_tree);
                    }))
                    << "the dialog did not open";
                ASSERT_TRUE(bWritten) << changes.Error();
                EXPECT_EQ(shapeBusy, shapeBefore) << "the tree changed under the dialog";
                ++nBusy;
            }
            else
                ASSERT_TRUE(changes.Batch()) << changes.Error();
            const long long nNewest = m_pInst->QueryCount({"SELECT max(Seq) FROM QvViewChange"});
            ASSERT_TRUE(PumpUntil(
                [&] { return pView->LastAppliedChange() >= nNewest && !pView->AreChangesWaiting(); }, 10000))
                << "the changes were not read";
            const HWND hFresh = CreateView();
            ASSERT_NE(hFresh, nullptr);
            CResourceMainView* pFresh = View(hFresh);
            EXPECT_EQ(CRandomChanges::Shape(pView->m_tree), CRandomChanges::Shape(pFresh->m_tree));
            if (GetParam() == CTestDb::Sqlite)
            {
                // Another program's commit without a record: the view counts its rows, which first
                // brings its row lists up to date.
                ASSERT_TRUE(m_pInst->Execute({"INSERT INTO QvOperationLog (LogTime) VALUES ('elsewhere')"}));
                ASSERT_TRUE(PumpUntil([&] { return !pView->AreRowChangesWaiting(); }, 5000));
                EXPECT_EQ(Rows(pView), Rows(pFresh));
            }
            DeleteView(hFresh);
            if (HasFailure())
                break;
        }
        DeleteView(pView->GetSafeHwnd());
        m_views.clear();
    }
    EXPECT_GT(nBusy, 0) << "no batch came while a dialog was open";
}

// While the editor is open the tree does not change under it; the change appears when it closes.
TEST_P(LiveView, AChangeMadeWhileTheEditorIsOpenAppearsWhenItCloses)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
    bool bChangedUnderTheEditor = true;
    RunEditor(pView, Item(pView, {"X"}), kItemModify,
              CDialogScript()
                  .Call(
                      [&](CDialog*)
                      {
                          RunClient({"new", kView, "X\\", "B0", "N1"});
                          bChangedUnderTheEditor =
                              PumpUntil([&] { return Shows(pView, "设计/X/B0/N1"); }, 1500);
                      })
                  .Press(IDCANCEL));
    EXPECT_FALSE(bChangedUnderTheEditor);
    EXPECT_TRUE(PumpUntil([&] { return Shows(pView, "设计/X/B0/N1"); }, 10000));
    EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X"})));
}

TEST_P(LiveView, WithTheSettingOffNothingChangesUntilRefresh)
{
    // Written before the view is opened, and IsLiveViewOn() then confirms that the view took it
    // up.
    m_pInst->SetSetting("ZUZIR功能配置", "实时刷新", "0");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    EXPECT_FALSE(pView->IsLiveViewOn());
    RunClient({"new", kView, "X\\", "B0", "N1"});
    EXPECT_FALSE(PumpUntil([&] { return Shows(pView, "设计/X/B0/N1"); }, 1500));
    Refresh(pView);
    EXPECT_TRUE(Shows(pView, "设计/X/B0/N1"));
}

// A writer prunes records older than a week as it writes.
TEST_P(LiveView, AWriterRemovesRecordsOlderThanAWeek)
{
    ASSERT_TRUE(
        m_pInst->Execute({"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, Client, WrittenAt) "
                          "VALUES (?, 'new', ?, 'old', 'elsewhere', '2000-01-01 00:00:00')",
                          {kView, kView}}));
    RunClient({"new", kView, "X\\", "B0", "N1"});
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvViewChange WHERE Code = 'old'"}), 0);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvViewChange WHERE Kind = 'new' AND Code = 'N1'"}),
              1);
}

// A view that fell behind the pruning (here: busy in the editor while the records it had not read
// were pruned) reads the view's "pruned" mark and reads itself again, keeping what was expanded
// and selected; the rows of the pruned record show.
TEST_P(LiveView, AViewBehindThePrunedRecordsReadsItselfAgain)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
    pView->m_tree.Expand(Item(pView, {"X", "B0"}), TVE_EXPAND);
    pView->m_tree.SelectItem(Item(pView, {"X", "B0", "C"}));
    RunEditor(
        pView, Item(pView, {"X", "B0", "C"}), kItemModify,
        CDialogScript()
            .Call(
                [&](CDialog*)
                {
                    // Written long ago, as far as the pruning can tell.
                    ASSERT_TRUE(m_pInst->Execute(
                        {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                         "(?, 'X\\', 'OLD0001', 'N9', 'H')",
                         {kView}}));
                    ASSERT_TRUE(m_pInst->Execute(
                        {"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, "
                         "Client, WrittenAt, UpCode, CreateWay) VALUES (?, 'new', 'X\\', 'N9', 'X\\', "
                         "'N9', 'elsewhere', '2000-01-01 00:00:00', 'OLD0001', 'H')",
                         {kView}}));
                    RunClient({"new", kView, "X\\", "B0", "N1"}); // prunes as it writes
                })
            .Press(IDCANCEL));
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvViewChange WHERE Code = 'N9'"}), 0);
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvViewChange WHERE Kind = 'pruned'"}), 1);
    EXPECT_TRUE(PumpUntil([&] { return Shows(pView, "设计/X/N9") && Shows(pView, "设计/X/B0/N1"); }, 10000))
        << "not read again";
    EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X"})));
    EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X", "B0"})));
    EXPECT_EQ(pView->m_tree.GetSelectedItem(), Item(pView, {"X", "B0", "C"}));
}

// PostgreSQL stopped and started again while the view is open and idle: it notices, connects
// again, listens again, and another client's change after the restart shows within 5 s.
TEST_P(LiveView, AViewHearsChangesAgainAfterTheServerRestarted)
{
    if (GetParam() != CTestDb::Postgres)
        GTEST_SKIP() << "SQLite has no server";
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
    ASSERT_TRUE(CPostgresServer::Shared()->Halt());
    const bool bNoticed = PumpUntil([&] { return pView->IsSessionLost(); }, 5000);
    const bool bResumed = CPostgresServer::Shared()->Resume();
    ASSERT_TRUE(bResumed);
    EXPECT_TRUE(bNoticed) << "the lost connection went unnoticed";
    EXPECT_TRUE(PumpUntil([&] { return !pView->IsSessionLost(); }, 10000)) << "not connected again";
    RunClient({"new", kView, "X\\", "B0", "N1"});
    EXPECT_TRUE(PumpUntil([&] { return Shows(pView, "设计/X/B0/N1"); }, 5000)) << "the change did not show";
}

// More records than are worth applying one by one, or rows written without any record (SQLite
// sees the commit): the view reads itself again and keeps what was expanded and selected.
TEST_P(LiveView, AReadAgainKeepsWhatWasExpandedAndSelected)
{
    struct
    {
        const char* pszName;
        int nItems;
        bool bRecords;
    } const kCases[] = {{"ManyRecords", 2100, true}, {"RowsWithoutRecords", 3, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        if (!c.bRecords && GetParam() == CTestDb::Postgres)
            continue; // not seen there without a notification (documented)
        ResetInstallation(GetParam());
        ASSERT_TRUE(m_tree.Build(*m_pInst));
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
        pView->m_tree.Expand(Item(pView, {"X", "B0"}), TVE_EXPAND);
        pView->m_tree.SelectItem(Item(pView, {"X", "B0", "C"}));
        _ConnectionPtr pConnection = m_pInst->Connection();
        pConnection->BeginTrans();
        for (int i = 0; i < c.nItems; ++i)
        {
            const CString strLabel = CString::Formatted("M%04d", i);
            pConnection->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
                                  "VALUES (?, 'X\\', ?, ?, 'H')",
                                  {kView, CString::Formatted("M%08d", i), strLabel}});
            if (c.bRecords)
                pConnection->Execute(
                    {"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, "
                     "NewCode, Client, WrittenAt) VALUES (?, 'new', 'X\\', ?, 'X\\', ?, 'elsewhere', "
                     "'2099-01-01 00:00:00')",
                     {kView, strLabel, strLabel}});
        }
        if (c.bRecords && GetParam() == CTestDb::Postgres)
            pConnection->Execute(CSqlStatement("SELECT pg_notify('qvpdm_changes', '')"));
        pConnection->CommitTrans();
        const std::string strLast =
            std::string("设计/X/") + CString::Formatted("M%04d", c.nItems - 1).ToStdString();
        ASSERT_TRUE(PumpUntil([&] { return Shows(pView, strLast.c_str()); }, 10000)) << "not read again";
        EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X"})));
        EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X", "B0"})));
        EXPECT_EQ(pView->m_tree.GetSelectedItem(), Item(pView, {"X", "B0", "C"}));
        EXPECT_EQ(LastPageData(), std::string("command SetPageData 工程资源|") + kView + "|X\\B0\\|C");
        DeleteView(pView->GetSafeHwnd());
        m_views.clear();
    }
}

// The administrator renames the open view and gives it a new prompt: the view reads itself again
// under its new name, keeping what was expanded and selected, and goes on with the changes made to
// it under that name.
TEST_P(LiveView, ARenamedViewReadsItselfAgainUnderItsNewName)
{
    const CString strNewName = "产品视图";
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    pView->m_tree.Expand(Item(pView, {"X"}), TVE_EXPAND);
    pView->m_tree.SelectItem(Item(pView, {"X", "B0"}));
    const std::string strCommand = std::string(getenv("QV_STAGE")) + "/bin/qvpdm-admin rename-view '" +
                                   CString(kView).ToUtf8() + "' '" + strNewName.ToUtf8() + "' --prompt '" +
                                   CString("产品").ToUtf8() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(strCommand.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return Shows(pView, "产品/X/B0/C"); }, 10000)) << "not read again";
    EXPECT_EQ(pView->m_strViewName, strNewName);
    ASSERT_GE(pView->m_comboView.GetCurSel(), 0);
    CString strListed;
    pView->m_comboView.GetLBText(pView->m_comboView.GetCurSel(), strListed);
    EXPECT_EQ(strListed, strNewName) << "the list of views shows the new name";
    EXPECT_TRUE(IsExpanded(pView, Item(pView, {"X"})));
    EXPECT_EQ(pView->m_tree.GetSelectedItem(), Item(pView, {"X", "B0"}));
    EXPECT_EQ(LastPageData(),
              std::string("command SetPageData 工程资源|") + strNewName.ToStdString() + "|X\\|B0")
        << "the page names the item by its view's new name";

    m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", "产品视图"); // the other client opens it
    RunClient({"new", strNewName, "X\\", "B0", "N1"});
    EXPECT_TRUE(PumpUntil([&] { return Shows(pView, "产品/X/B0/N1"); }, 10000));
    const std::vector<std::string> liveTree = TreePaths(pView->m_tree);
    Refresh(pView);
    EXPECT_EQ(TreePaths(pView->m_tree), liveTree) << "the live tree is what a reload shows";
}

INSTANTIATE_TEST_SUITE_P(Databases, LiveView, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                         [](const auto& info)
                         { return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres"; });
} // namespace
