// The delete command from the tree end to end, on SQLite and on PostgreSQL: a right click on the
// real tree, the menu's delete entry, the dialog's OK and Yes; the item leaves the tree and the
// database, and the operation log says what went.
#include "deletefixture.h"

#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanagedlg.h"
#include "testsupport/postgresserver.h"

#include <filesystem>
#include <fstream>
#include <set>

// Runs deletions through the view's real tree and dialog and checks the tree, the rows, the
// folders and the log after each. Every test is run once per database, given by the parameter, and
// follows one order: items are added, the view is opened on them, the coming answers are queued,
// and then the dialog is run, which uses those answers before it returns. The checks read the
// database and the folders directly, so a tree that merely looks right is not enough to pass.
class DeleteCommand : public CDeleteFixture, public ::testing::WithParamInterface<CTestDb>
{
protected:
    void SetUp() override
    {
        CDeleteFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on with a half-made fixture.
        if (HasFatalFailure())
            return;
        // GTEST_SKIP returns from SetUp, so Prepare is not reached for a server that cannot be
        // used, and the test body does not run.
        if (GetParam() == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        Prepare(EFileServer::LocalFolder, GetParam());
    }

    // All five columns must match, so an entry with the wrong login, object or remark counts as 0
    // rather than as a near miss.
    long long LogEntries(const CString& strObject, const CString& strRemark)
    {
        return Count("SELECT count(*) FROM QvOperationLog WHERE LogName = ? AND Module = ? AND Operation = ? "
                     "AND ObjectCode = ? AND Remark = ?",
                     {m_pInst->CurrentLogin(), "视图管理", "删除", strObject, strRemark});
    }
};

TEST_P(DeleteCommand, DeletedItemLeavesTreeAndDatabaseAndTheLogSaysWhetherItHadChildren)
{
    // The third argument is the number of document rows and the last one puts doc.dwg into the
    // item's folder. Parent paths end in a backslash, as in "A\\B\\" for C.
    const CString strA = AddItem(kView, "A", 1, true);
    const CString strB = AddItem("A\\", "B", 1, true);
    const CString strC = AddItem("A\\B\\", "C", 1, true);
    const CString strLeaf = AddItem(kView, "叶子", 1, true);
    m_pInst->AddItem(kView, kView, "P", "A", CString(), "DWG-1", "PART-1");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    struct CCase
    {
        const char* pszName;
        std::initializer_list<const char*> labels;
        const char* pszLabel;
        const char* pszRemark;
        // Rows in the whole table after this case, so the order of the cases matters. Five items
        // are added: deleting B takes C with it and leaves 3, the leaf leaves 2, and P leaves 1,
        // which is A.
        long long nRowsLeft;
    };
    const CCase cases[] = {
        {"an item with a child", {kPrompt, "A", "B"}, "B", "删除子视图", 3},
        {"a hand-made leaf", {kPrompt, "叶子"}, "叶子", "删除视图项", 2},
        {"an item bound to a part", {kPrompt, "P"}, "P", "删除视图项", 1},
    };
    for (const CCase& c : cases)
    {
        // Looked up afresh for each case, since the earlier deletions have changed the tree.
        const HTREEITEM hItem = FindPath(pView->m_tree, c.labels);
        ASSERT_NE(hItem, nullptr) << c.pszName;
        CAutomation::AnswerNextMessageBox(IDYES);
        const CDialogRecord record = RunDeleteDialog(pView, hItem, CDialogScript().Press(IDOK));
        EXPECT_EQ(record.nResult, IDOK) << c.pszName;
        EXPECT_EQ(FindPath(pView->m_tree, c.labels), nullptr) << c.pszName;
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), c.nRowsLeft) << c.pszName;
        EXPECT_EQ(LogEntries(c.pszLabel, c.pszRemark), 1) << c.pszName;
        // The position in the array plus one gives 1, 2, 3. Deleting B together with C must
        // therefore add a single entry, not one per row removed.
        EXPECT_EQ(Count("SELECT count(*) FROM QvOperationLog"), &c - cases + 1)
            << c.pszName << ": one entry each";
        // The selection moved off the deleted item, and the view follows it.
        EXPECT_EQ(pView->m_curItem.GetItem(), pView->m_tree.GetSelectedItem().GetItem()) << c.pszName;
    }
    // Counts cannot be negative, so a sum of 0 means that each of the three is 0.
    EXPECT_EQ(Documents(strB) + Documents(strC) + Documents(strLeaf), 0);
    EXPECT_FALSE(Exists(Folder(strB)) || Exists(Folder(strC)) || Exists(Folder(strLeaf)));
    EXPECT_EQ(Documents(strA), 1);
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
    EXPECT_EQ(pView->m_nRowCount, 1) << "the row lists follow";

    // Refresh shows the same tree: what left the tree left the database.
    CAutomation::ChooseNextMenuItem(3);
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    EXPECT_EQ(TreePaths(pView->m_tree), (std::vector<std::string>{"设计", "设计/A"}));
}

TEST_P(DeleteCommand, LeavingTheDialogChangesNeitherTreeNorDatabaseNorLog)
{
    AddItem(kView, "A", 1, true);
    AddItem("A\\", "B");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Answering No leaves the dialog open, which is why the script needs a second press to end it;
    // the result is then IDCANCEL although OK was pressed first.
    CAutomation::AnswerNextMessageBox(IDNO);
    const CDialogRecord record = RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                                                 CDialogScript().Press(IDOK).Press(IDCANCEL));
    EXPECT_EQ(record.nResult, IDCANCEL);
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM QvOperationLog"), 0);
}

// The sub-tree's row statement fails after the documents statements ran: all of it is undone on
// either database, the folders stay, the dialog stays open and the item in the tree.
TEST_P(DeleteCommand, FailingRowStatementUndoesTheWholeDatabasePart)
{
    const CString strA = AddItem(kView, "A", 2, true);
    const CString strB = AddItem("A\\", "B", 1, true);
    // The trigger refuses only the row of B, the child. In SQLite, RAISE(ABORT) undoes the failing
    // statement but keeps the earlier ones of the transaction, so the document rows come back only
    // if the deletion itself rolls back.
    if (GetParam() == CTestDb::Sqlite)
        ASSERT_TRUE(m_pInst->Execute({CString::Formatted(
            "CREATE TRIGGER refuse_delete BEFORE DELETE ON QvresAll_View WHEN old.UpCode = '%s' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
            strB.GetString())}));
    else
    {
        ASSERT_TRUE(m_pInst->Execute({"CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN "
                                      "RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql"}));
        // A PostgreSQL trigger belongs to its table, so dropping it below has to name the table,
        // which SQLite's syntax does not take.
        ASSERT_TRUE(m_pInst->Execute(
            {CString::Formatted("CREATE TRIGGER refuse_delete BEFORE DELETE ON QvresAll_View FOR EACH ROW "
                                "WHEN (OLD.UpCode = '%s') EXECUTE FUNCTION refuse_delete()",
                                strB.GetString())}));
    }
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    CAutomation::AnswerNextMessageBox(IDYES);
    // Set by a step between OK and Cancel, so it becomes true only if the script gets past OK with
    // the dialog still there.
    bool bStillOpen = false;
    const CDialogRecord record = RunDeleteDialog(
        pView, FindPath(pView->m_tree, {kPrompt, "A"}),
        CDialogScript().Press(IDOK).Call([&](CDialog*) { bStillOpen = true; }).Press(IDCANCEL));
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(record.nResult, IDCANCEL);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
    EXPECT_EQ(Documents(strA), 2);
    EXPECT_EQ(Documents(strB), 1);
    // The files must survive as well: had the folders been removed before the database part
    // succeeded, the restored rows would point to nothing.
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
    EXPECT_TRUE(Exists(Folder(strB) / "doc.dwg"));
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr);
    EXPECT_EQ(Count("SELECT count(*) FROM QvOperationLog"), 0);

    // The connection is usable afterwards: the next deletion goes through.
    ASSERT_TRUE(m_pInst->Execute(
        {"DROP TRIGGER refuse_delete" + CString(GetParam() == CTestDb::Sqlite ? "" : " ON QvresAll_View")}));
    CAutomation::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}), CDialogScript().Press(IDOK)).nResult,
        IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 0);
}

// The sub-tree statements on this database: wildcards in labels match only themselves, and a
// deeper item takes nothing of a top-level item with its label.
TEST_P(DeleteCommand, DeletionTakesExactlyTheSubTreeOfTheItem)
{
    AddItem(kView, "A");
    AddItem("A\\", "B");
    AddItem("A\\B\\", "C");
    // Same label as the child of A. Matching by label alone would take this item and X along with
    // A\B.
    AddItem(kView, "B");
    AddItem("B\\", "X");
    // In a LIKE pattern the underscore matches any one character and the percent sign any run of
    // them, so "a_b" would also hit "axb", and "50%" would also hit "500".
    AddItem(kView, "a_b");
    AddItem("a_b\\", "c");
    AddItem(kView, "axb");
    AddItem("axb\\", "d");
    AddItem(kView, "50%");
    AddItem("50%\\", "e");
    AddItem(kView, "500");
    AddItem("500\\", "f");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Only the first path spells out its type; a nested braced list has none to deduce, so the
    // others take theirs from it.
    for (std::initializer_list<const char*> labels :
         {std::initializer_list<const char*>{kPrompt, "A", "B"}, {kPrompt, "a_b"}, {kPrompt, "50%"}})
    {
        CAutomation::AnswerNextMessageBox(IDYES);
        EXPECT_EQ(
            RunDeleteDialog(pView, FindPath(pView->m_tree, labels), CDialogScript().Press(IDOK)).nResult,
            IDOK);
    }
    const std::vector<std::pair<const char*, const char*>> left = {
        {kView, "A"},   {kView, "B"},   {"B\\", "X"},  {kView, "axb"},
        {"axb\\", "d"}, {kView, "500"}, {"500\\", "f"}};
    // Of 13 rows, each of the three deletions takes an item and its one child, which leaves 7.
    // With the total equal to the list and each listed row found once, nothing else can remain.
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), static_cast<long long>(left.size()));
    for (const auto& [pszPath, pszCode] : left)
        EXPECT_EQ(ItemRows(pszPath, pszCode), 1) << pszPath << pszCode;
}

// Two files attached from the tree's document entry (one with a Chinese name) are on the object
// page and in the item's folder; deleting the item's parent leaves neither rows nor files.
TEST_P(DeleteCommand, AttachedDocumentsGoWithTheItem)
{
    if (!RealPageBuilt())
        GTEST_SKIP() << "the object page is not built";
    UsePage(CTestPageKind::Real);
    const CString strTop = AddItem(kView, "机加");
    const CString strItem = AddItem("机加\\", "轴类");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    const std::filesystem::path chosen = m_pInst->Path("chosen");
    std::filesystem::create_directories(chosen);
    std::vector<CString> files;
    for (const char* pszName : {"轴 零件图.dwg", "readme.txt"})
    {
        const std::filesystem::path path = chosen / CString(pszName).ToUtf8();
        std::ofstream(path) << "content";
        files.push_back(CString::FromUtf8(path.string()));
    }
    // The files, the menu choice and the dialog script are all queued first, because the right
    // click below runs the whole exchange before it returns.
    CDocFileChooser::QueueFilesToAttach(files);
    CAutomation::ChooseNextMenuItem(6);
    CAutomation::ScriptNextDialog(5200, CDialogScript().Press(5203).Press(IDCANCEL));
    RightClickItem(pView->m_tree, FindPath(pView->m_tree, {kPrompt, "机加", "轴类"}));
    EXPECT_EQ(Documents(strItem), 2);
    // FromHandlePermanent finds only windows that already have a lasting object and gives null
    // otherwise. The cast also gives null for another control type, so the one assertion covers
    // both.
    auto* pPageList =
        dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(pView->m_hPageWnd, 1104)));
    ASSERT_NE(pPageList, nullptr);
    // A set makes the order of the list irrelevant. It would hide a duplicate line, while the
    // document count above checks the number of rows.
    std::set<std::string> onPage;
    for (int i = 0; i < pPageList->GetItemCount(); ++i)
        onPage.insert(pPageList->GetItemText(i, 1).ToStdString());
    EXPECT_EQ(onPage, (std::set<std::string>{"轴 零件图.dwg", "readme.txt"}));
    EXPECT_TRUE(Exists(Folder(strItem) / CString("轴 零件图.dwg").ToUtf8()));
    EXPECT_TRUE(Exists(Folder(strItem) / "readme.txt"));

    CAutomation::AnswerNextMessageBox(IDYES);
    // The parent is deleted, not the item holding the files, so they have to be reached through
    // the sub-tree.
    EXPECT_EQ(RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "机加"}), CDialogScript().Press(IDOK))
                  .nResult,
              IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_FALSE(Exists(Folder(strItem)));
    EXPECT_FALSE(Exists(Folder(strTop)));
    // Also catches remains under a name that the two folder checks would not look for.
    EXPECT_TRUE(std::filesystem::is_empty(ItemsFolder()));
}

// A checked-out document below the item holds its deletion back, with the holder named, until the
// check-out ends; then the versions go with the documents.
TEST_P(DeleteCommand, CheckedOutDocumentsHoldTheDeletionBack)
{
    if (!RealPageBuilt())
        GTEST_SKIP() << "the object page is not built";
    UsePage(CTestPageKind::Real);
    const CString strTop = AddItem(kView, "机加");
    const CString strItem = AddItem("机加\\", "轴类");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const std::filesystem::path chosen =
        std::filesystem::path(m_pInst->Path("chosen")) / CString("轴.dwg").ToUtf8();
    std::filesystem::create_directories(chosen.parent_path());
    std::ofstream(chosen) << "content";
    ::setenv("QVPDM_WORK_DIR", m_pInst->Path("work").c_str(), 1);
    const auto document = [&](std::function<void(CQVDocManageDlg&)> act)
    {
        CAutomation::ChooseNextMenuItem(6);
        CAutomation::ScriptNextDialog(
            5200, CDialogScript()
                      .Call([act](CDialog* pDialog) { act(*static_cast<CQVDocManageDlg*>(pDialog)); })
                      .Press(IDCANCEL));
        RightClickItem(pView->m_tree, FindPath(pView->m_tree, {kPrompt, "机加", "轴类"}));
    };
    CDocFileChooser::QueueFilesToAttach({CString::FromUtf8(chosen.string())});
    document([](CQVDocManageDlg& dlg) { dlg.OnAdd(); });
    document(
        [](CQVDocManageDlg& dlg)
        {
            dlg.m_listDocs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
            dlg.OnCheckOut();
        });
    ASSERT_EQ(Count("SELECT count(*) FROM EngineerViewDoc WHERE CheckedOutBy = ?", {m_pInst->CurrentLogin()}),
              1);
    auto* pPageList =
        dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(pView->m_hPageWnd, 1104)));
    ASSERT_NE(pPageList, nullptr);
    ASSERT_EQ(pPageList->GetItemCount(), 1);
    EXPECT_EQ(pPageList->GetItemText(0, 5), m_pInst->CurrentLogin()) << "the page names the holder";

    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDYES);
    RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "机加"}), CDialogScript().Press(IDOK));
    ASSERT_FALSE(CAutomation::MessageBoxes().empty());
    const CString strRefusal = CAutomation::MessageBoxes().back().strText;
    EXPECT_NE(strRefusal.Find("已被签出"), -1) << strRefusal.ToUtf8();
    EXPECT_NE(strRefusal.Find(CString("轴类: 轴.dwg (") + m_pInst->CurrentLogin()), -1)
        << strRefusal.ToUtf8();
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM QvDocVersion"), 1);
    EXPECT_TRUE(Exists(Folder(strItem) / CString("轴.dwg").ToUtf8()));

    document(
        [](CQVDocManageDlg& dlg)
        {
            dlg.m_listDocs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
            dlg.OnUndoCheckOut();
        });
    EXPECT_EQ(pPageList->GetItemText(0, 5), "");
    CAutomation::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "机加"}), CDialogScript().Press(IDOK))
                  .nResult,
              IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM QvDocVersion"), 0);
    EXPECT_FALSE(Exists(Folder(strItem)));
    ::unsetenv("QVPDM_WORK_DIR");
}

// Both databases are always registered; a missing PostgreSQL server shows up as skipped tests. The
// returned names become part of the test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Db, DeleteCommand, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                         [](const ::testing::TestParamInfo<CTestDb>& info)
                         { return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres"; });
