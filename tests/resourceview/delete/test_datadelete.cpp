// The delete confirmation and the deletion behind its OK, on the local folder and on a real FTP
// server: what the list shows, what goes from the database and the file server, and what stays
// when something fails.
#include "deletefixture.h"

#include "platform/qtbridge.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kCaption = "操作提示";
constexpr const char* kConfirm = "删除将不可再恢复，是否真的要删除?";
constexpr const char* kNoFileServer = "不能正常连接文件服务器...";
// Ends with a colon because the reason follows it in the message, so tests look for it with
// Contains instead of comparing the whole text.
constexpr const char* kDatabaseFailed = "删除数据库中的数据失败，没有删除任何数据:";
// Must equal the progress window's label exactly: the samplers below pick the folder stage out of
// the other samples by this text.
constexpr const char* kFolderStage = "正在删除文件服务器上的文件夹...";

// Whether the view's row lists hold (path, label).
bool HasRow(const CResourceMainView* pView, const CString& strPath, const CString& strCode)
{
    for (int i = 0; i < pView->m_rowPathNames.GetSize(); ++i)
        if (pView->m_rowPathNames[i] == strPath && pView->m_rowCodes[i] == strCode)
            return true;
    return false;
}

bool Contains(const CString& strText, const CString& strPart)
{
    // Position 0 is a hit at the very start of the text, hence the comparison with >= 0.
    return gbk::Find(strText.View(), strPart.View()) >= 0;
}
} // namespace

class DataDelete : public CDeleteFixture, public ::testing::WithParamInterface<EFileServer>
{
protected:
    void SetUp() override
    {
        CDeleteFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the preparation would go on with an installation that may not exist.
        if (HasFatalFailure())
            return;
        // Checked before Prepare, which asserts that the shared FTP server exists: a machine
        // without one skips the test instead of failing it.
        if (GetParam() == EFileServer::Ftp && !CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        Prepare(GetParam());
    }

    // The listing data: A > B > C, a top-level B with a child X, a leaf L, and labels holding the
    // wildcards "_" and "%" beside labels they would match as patterns.
    void AddListingItems()
    {
        // The keys are the path below the root followed by the label, with the view name left out
        // for top-level items. The list test rebuilds the same keys from the rows it reads. The
        // document numbers are chosen so that a row too many or too few shows in the total.
        m_codes["A"] = AddItem(kView, "A", 2);
        m_codes["A\\B"] = AddItem("A\\", "B", 1);
        m_codes["A\\B\\C"] = AddItem("A\\B\\", "C", 1);
        m_codes["B"] = AddItem(kView, "B");
        m_codes["B\\X"] = AddItem("B\\", "X", 3);
        m_codes["L"] = AddItem(kView, "L", 2);
        m_codes["a_b"] = AddItem(kView, "a_b");
        m_codes["a_b\\c"] = AddItem("a_b\\", "c", 1);
        m_codes["axb"] = AddItem(kView, "axb");
        m_codes["axb\\d"] = AddItem("axb\\", "d", 1);
        m_codes["50%"] = AddItem(kView, "50%");
        m_codes["50%\\e"] = AddItem("50%\\", "e", 1);
        m_codes["500"] = AddItem(kView, "500");
        m_codes["500\\f"] = AddItem("500\\", "f", 1);
    }

    // Opens the dialog on the item, reads what it shows and leaves with 退出.
    CShownList ShownFor(CResourceMainView* pView, HTREEITEM hItem)
    {
        CShownList shown;
        // The list is read inside the script, while the dialog and its controls still exist.
        // Leaving with cancel keeps the data unchanged, so one test can open the dialog many times
        // on the same items.
        const CDialogRecord record = RunDeleteDialog(
            pView, hItem,
            CDialogScript().Call([&](CDialog* p) { shown = ReadDeleteDialog(p); }).Press(IDCANCEL));
        EXPECT_EQ(record.nResult, IDCANCEL);
        return shown;
    }

    // UpCodes by path below the root plus label, for example "A\\B". Looking up an unknown key
    // yields an empty code, which then fails the comparison with the row's UpCode.
    std::map<std::string, CString> m_codes;
};

// Opens the dialog once per case on the same data. The item's own row must come first, while the
// rows below it are compared as a set, so their order is left open. The numbers are checked
// against the position in the list, which keeps them gapless whatever that order is.
TEST_P(DataDelete, ListShowsTheItemAndEveryItemBelowItNumberedOnWithTheirDocuments)
{
    AddListingItems();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    struct CCase
    {
        const char* pszName;
        std::vector<const char*> labels;                       // below the root
        bool bBlankPath;                                       // the view holds an empty path for the item
        std::vector<std::pair<const char*, const char*>> rows; // (label, path): own row first
        const char* pszDocCount;
    };
    // The expected totals are sums over the listed rows: A has 2 documents, B 1 and C 1, which
    // makes 4 from A and 2 from the B below it. A search by label alone would mix the top-level B
    // and its X with 3 documents into the third case.
    const CCase cases[] = {
        {"leaf", {"L"}, false, {{"L", kView}}, "2"},
        {"top-level item with all deeper levels",
         {"A"},
         false,
         {{"A", kView}, {"B", "A\\"}, {"C", "A\\B\\"}},
         "4"},
        {"deeper item, not the top-level item of the same label",
         {"A", "B"},
         false,
         {{"B", "A\\"}, {"C", "A\\B\\"}},
         "2"},
        {"empty path as the view name", {"A"}, true, {{"A", kView}, {"B", "A\\"}, {"C", "A\\B\\"}}, "4"},
        {"underscore matches itself only", {"a_b"}, false, {{"a_b", kView}, {"c", "a_b\\"}}, "1"},
        {"percent matches itself only", {"50%"}, false, {{"50%", kView}, {"e", "50%\\"}}, "1"},
    };
    for (const CCase& c : cases)
    {
        // Walks down from the root one label at a time. A label that is not found turns the item
        // into null, which the remaining steps pass on to the assertion below.
        HTREEITEM hItem = pView->m_rootItem.GetItem();
        for (const char* pszLabel : c.labels)
            hItem = hItem ? FindChild(pView->m_tree, hItem, pszLabel) : nullptr;
        ASSERT_NE(hItem, nullptr) << c.pszName;
        if (c.bBlankPath)
        {
            // Select it first, so that the right click changes nothing, then blank the path.
            CAutomation::ChooseNextMenuItem(0);
            RightClickItem(pView->m_tree, hItem);
            pView->m_strCurPath = "";
        }
        const CShownList shown = ShownFor(pView, hItem);
        // Had the second right click written the path again, this case would only repeat the
        // ordinary one. The path still being empty proves that the dialog had to cope with it.
        if (c.bBlankPath)
        {
            EXPECT_EQ(pView->m_strCurPath, "") << "the dialog saw the blank path";
        }
        // Fatal because the loop below indexes the expected rows with the position of the shown
        // ones.
        ASSERT_EQ(shown.rows.size(), c.rows.size()) << c.pszName;
        std::set<std::pair<std::string, std::string>> expectedBelow;
        std::set<std::pair<std::string, std::string>> shownBelow;
        for (size_t i = 0; i < shown.rows.size(); ++i)
        {
            const CShownList::CRow& row = shown.rows[i];
            EXPECT_EQ(row.strNumber, CString::Formatted("%zu", i + 1)) << c.pszName;
            // Rebuilds the key of m_codes: the row (view name, A) gives "A", and the row (A\, B)
            // gives "A\B".
            const std::string strKey = (row.strPath == kView ? std::string() : row.strPath.ToStdString()) +
                                       row.strCode.ToStdString();
            EXPECT_EQ(row.strUpCode, m_codes[strKey]) << c.pszName << ": the code column holds the UpCode";
            if (i == 0)
            {
                EXPECT_EQ(row.strCode, c.rows[0].first) << c.pszName << ": own row first";
                EXPECT_EQ(row.strPath, c.rows[0].second) << c.pszName;
                continue;
            }
            shownBelow.insert({row.strCode.ToStdString(), row.strPath.ToStdString()});
            expectedBelow.insert({c.rows[i].first, c.rows[i].second});
        }
        EXPECT_EQ(shownBelow, expectedBelow) << c.pszName;
        EXPECT_EQ(shown.strDocCount, c.pszDocCount) << c.pszName;
        EXPECT_EQ(shown.strCaption, "数据删除确认 - 视图") << c.pszName;
        EXPECT_EQ(shown.strWarning, "删除数据将不可再恢复，请谨慎处理...") << c.pszName;
    }

    // An item whose own row is gone: its sub-items alone, numbered from 1.
    ASSERT_TRUE(m_pInst->Execute({"DELETE FROM QvresAll_View WHERE UpCode = ?", {m_codes["B"]}}));
    // The tree was filled before the row was deleted, so the item can still be clicked although
    // the database no longer knows it. X remains with its 3 documents.
    const CShownList shown = ShownFor(pView, FindPath(pView->m_tree, {kPrompt, "B"}));
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0].strNumber, "1");
    EXPECT_EQ(shown.rows[0].strCode, "X");
    EXPECT_EQ(shown.strDocCount, "3");
    // Fourteen items were added and the statement above took one, so any other number means that
    // opening the dialog changed the table.
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 13) << "looking deletes nothing";
}

// Reads the list's set-up from the open dialog and compares it afterwards. The column order
// matters as much as the texts, because ReadDeleteDialog addresses the cells by column index.
TEST_P(DataDelete, ListHasTheFourColumnsWithGridLinesAndFullRowSelection)
{
    AddItem(kView, "A");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    std::vector<std::pair<CString, int>> columns;
    DWORD dwStyle = 0;
    RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                    CDialogScript()
                        .Call(
                            [&](CDialog* p)
                            {
                                auto* pList = dynamic_cast<CListCtrl*>(p->GetDlgItem(1053));
                                // A fatal assertion here leaves only the lambda, and the script
                                // goes on to cancel. The style and column checks after the dialog
                                // then fail too, since their variables keep their initial values.
                                ASSERT_NE(pList, nullptr);
                                dwStyle = pList->GetExtendedStyle();
                                for (int i = 0; i < pList->GetColumnCount(); ++i)
                                    columns.push_back({pList->GetColumnText(i), pList->GetColumnWidth(i)});
                            })
                        .Press(IDCANCEL));
    // An exact comparison: a further extended style would fail the test as well as a missing one.
    EXPECT_EQ(dwStyle, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const std::vector<std::pair<CString, int>> expected = {
        {"序号", 50}, {"名称", 120}, {"编号", 120}, {"路径", 180}};
    EXPECT_EQ(columns, expected);
}

// The view is opened while the server still works, and the setting is spoiled afterwards, so the
// failure falls into the delete dialog and not into loading the tree. The dialog must then end by
// itself with one warning.
TEST_P(DataDelete, UnreachableFileServerShowsNoListAndTouchesNothing)
{
    const CString strA = AddItem(kView, "A", 1, true);
    AddItem("A\\", "B", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    if (GetParam() == EFileServer::LocalFolder)
        m_pInst->SetFileServerSetting("文件夹", "no such folder");
    else
    {
        // Started only to obtain a port that was free a moment ago. The block's end destroys the
        // server, and the installation is left pointing at a port where a connection is refused.
        CFtpTestServer stopped;
        ASSERT_TRUE(stopped.Start()) << stopped.LastError();
        m_pInst->SetFileServerSetting("端口", std::to_string(stopped.Port()).c_str());
    } // stopped here: nothing listens on that port any more

    const size_t nBoxes = CAutomation::MessageBoxes().size();
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}), CDialogScript().Press(IDOK));
    EXPECT_EQ(record.nResult, IDCANCEL);
    // The script, with its press of OK, is still waiting, so the dialog closed before it reached
    // the point where scripts run. The cancel result above therefore does not come from the
    // script.
    EXPECT_EQ(CAutomation::PendingDialogScripts(), 1) << "the dialog never showed its list";
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, kNoFileServer);
    EXPECT_EQ(boxes[0].strCaption, kCaption);
    EXPECT_EQ(boxes[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes[0].Buttons(), static_cast<UINT>(MB_OK));
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 2);
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
}

// Presses OK twice and answers no both times. The script can go on to read the list only if the
// dialog survived both presses, and the final cancel result shows that neither press ended it.
TEST_P(DataDelete, NoChangesNothingAndOkAsksAgain)
{
    const CString strA = AddItem(kView, "A", 1, true);
    AddItem("A\\", "B", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    // One answer per expected question, queued in advance because the boxes appear while
    // RunDeleteDialog is still running.
    CAutomation::AnswerNextMessageBox(IDNO);
    CAutomation::AnswerNextMessageBox(IDNO);
    size_t nRowsAfter = 0;
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                        CDialogScript()
                            .Press(IDOK)
                            .Press(IDOK)
                            .Call([&](CDialog* p) { nRowsAfter = ReadDeleteDialog(p).rows.size(); })
                            .Press(IDCANCEL));
    EXPECT_EQ(record.nResult, IDCANCEL);
    EXPECT_EQ(nRowsAfter, 2u) << "the list is as it was";
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 2u) << "one question per press";
    for (const CMessageBoxRecord& box : boxes)
    {
        EXPECT_EQ(box.strText, kConfirm);
        EXPECT_EQ(box.strCaption, kCaption);
        EXPECT_EQ(box.Icon(), static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(box.Buttons(), static_cast<UINT>(MB_YESNO));
        // The recorded result confirms that the queued answer reached this very box.
        EXPECT_EQ(box.nResult, IDNO);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 2);
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
}

// A three-level folder tree with files on every level, an item without a folder, a selected row,
// neighbours that must stay; the progress window counts the items.
TEST_P(DataDelete, DeletionRemovesTheDocumentsAndFoldersOfEveryListedRowThenTheRows)
{
    // Clicking A must take in A, B, C and D, four rows over three levels. L and its child C stay,
    // although that C carries the same label as the one below A\B\, so a deletion by label alone
    // would be caught.
    const CString strA = AddItem(kView, "A", 2, true);
    const CString strB = AddItem("A\\", "B", 1); // no folder on the server
    const CString strC = AddItem("A\\B\\", "C", 1, true);
    const CString strD = AddItem("A\\", "D", 0, true);
    const CString strL = AddItem(kView, "L", 2, true);
    const CString strOther = AddItem("L\\", "C", 1, true); // a C elsewhere
    const fs::path a = Folder(strA);
    auto disk = [](const char* pszGbk) { return CString(pszGbk).ToUtf8(); }; // names are UTF-8 on disk
    MakeFile(a / ".hidden");
    MakeFile(a / disk("一级 目录/f1.txt"));
    MakeFile(a / disk("一级 目录/二级/f2.txt"));
    MakeFile(a / disk("一级 目录/二级/三级/f3.txt"));
    // A folder without files needs a removal of its own. If the walk only followed files, this one
    // would remain and keep its parents from being removed.
    fs::create_directories(a / disk("一级 目录/二级/三级/空"));
    MakeFile(a / disk("另一个/f.txt"));
    // Lies one level above the item folders, so a removal that climbs too far shows up as a
    // missing file.
    MakeFile(ItemsFolder().parent_path() / "keep.txt");

    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    // Created before the dialog so that its timer already runs when the deletion starts to process
    // events.
    CProgressWatcher watcher;
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                        CDialogScript()
                            .Call(
                                [](CDialog* p) {
                                    // Index 2 is the third row. Selecting it must not narrow the
                                    // deletion, which covers the whole list and not the selection.
                                    dynamic_cast<CListCtrl*>(p->GetDlgItem(1053))
                                        ->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
                                })
                            .Press(IDOK));
    EXPECT_EQ(record.nResult, IDOK);
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 1u) << "the question only: a missing folder is nothing to report";
    EXPECT_EQ(boxes[0].strText, kConfirm);

    // B had no folder from the start, so for B the last check shows that none was created on the
    // way. For the other three it shows a real removal.
    for (const CString& strCode : {strA, strB, strC, strD})
    {
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {strCode}), 0)
            << strCode.ToUtf8();
        EXPECT_EQ(Documents(strCode), 0) << strCode.ToUtf8();
        EXPECT_FALSE(Exists(Folder(strCode))) << strCode.ToUtf8();
    }
    for (const CString& strCode : {strL, strOther})
    {
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {strCode}), 1)
            << strCode.ToUtf8();
        // L has 2 documents and its child 1, so a positive count is enough to tell that they were
        // left alone.
        EXPECT_GT(Documents(strCode), 0) << strCode.ToUtf8();
        EXPECT_TRUE(Exists(Folder(strCode) / "doc.dwg")) << strCode.ToUtf8();
    }
    EXPECT_TRUE(Exists(ItemsFolder().parent_path() / "keep.txt"));
    EXPECT_TRUE(Exists(ItemsFolder()));

    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr) << "the item left the tree";
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "L", "C"}), nullptr);
    // The view's own row lists have to lose the deleted items as well as the tree, or the two
    // would disagree until the next load.
    EXPECT_FALSE(HasRow(pView, kView, "A"));
    EXPECT_FALSE(HasRow(pView, "A\\B\\", "C"));
    EXPECT_TRUE(HasRow(pView, "L\\", "C"));
    // The separate counter must be adjusted together with the arrays, since code walking up to it
    // would otherwise run past their end.
    EXPECT_EQ(pView->m_nRowCount, pView->m_rowPathNames.GetSize());

    // Items done of all: the folder stage runs up to the four listed rows.
    const auto finished =
        std::find_if(watcher.m_samples.begin(), watcher.m_samples.end(),
                     [](const CProgressSample& s)
                     { return s.strText == kFolderStage && s.nMaximum == 4 && s.nValue == 4; });
    // The total counts listed rows, not files: A's folder alone holds six files, yet the maximum
    // stays 4. B counts as done too, though it has no folder.
    EXPECT_NE(finished, watcher.m_samples.end()) << watcher.m_samples.size() << " samples";
}

// A row statement that fails, or a documents statement: the database is as before, the server too,
// the dialog stays open and the item in the tree.
TEST_P(DataDelete, FailingStatementRemovesNothingAnywhereAndKeepsTheDialogOpen)
{
    // Three items with 2, 1 and 1 documents, which gives the 3 rows and 4 documents that must
    // still be there after each case.
    const CString strA = AddItem(kView, "A", 2, true);
    const CString strB = AddItem("A\\", "B", 1, true);
    const CString strC = AddItem("A\\B\\", "C", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    struct CCase
    {
        const char* pszName;
        const char* pszTable;
        const char* pszColumn;
        CString strCode;
    };
    // The failure moves through the order of the deletion: first while the documents go, then at
    // the clicked item's row, then at a row further down. A later failure leaves more earlier work
    // to be undone.
    const CCase cases[] = {
        {"the second documents statement", "EngineerViewDoc", "ItemCode", strB},
        {"the item's row statement", "QvresAll_View", "UpCode", strA},
        {"the sub-tree's row statement", "QvresAll_View", "UpCode", strC},
    };
    for (const CCase& c : cases)
    {
        // The trigger fires for the one row with the chosen code. In SQLite, RAISE(ABORT) takes
        // back the failing statement but leaves the transaction open, so the earlier statements
        // come back only if the deletion rolls the transaction back itself.
        ASSERT_TRUE(m_pInst->Execute(
            {CString::Formatted("CREATE TRIGGER refuse_delete BEFORE DELETE ON %s WHEN old.%s = '%s' "
                                "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                                c.pszTable, c.pszColumn, c.strCode.GetString())}));
        const size_t nBoxes = CAutomation::MessageBoxes().size();
        CAutomation::AnswerNextMessageBox(IDYES);
        // Set by a script step that comes after OK. It stays false if OK closes the dialog,
        // because the step then has no dialog to run in.
        bool bStillOpen = false;
        const CDialogRecord record = RunDeleteDialog(
            pView, FindPath(pView->m_tree, {kPrompt, "A"}),
            CDialogScript().Press(IDOK).Call([&](CDialog*) { bStillOpen = true; }).Press(IDCANCEL));
        EXPECT_TRUE(bStillOpen) << c.pszName;
        EXPECT_EQ(record.nResult, IDCANCEL) << c.pszName;
        const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
        // The question comes first and the failure second. Fatal because the next lines read the
        // second box.
        ASSERT_EQ(boxes.size(), 2u) << c.pszName;
        EXPECT_TRUE(Contains(boxes[1].strText, kDatabaseFailed))
            << c.pszName << ": " << boxes[1].strText.ToUtf8();
        EXPECT_EQ(boxes[1].strCaption, kCaption);
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 3) << c.pszName;
        EXPECT_EQ(Documents(strA), 2) << c.pszName << ": the first documents statement was undone";
        EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 4) << c.pszName;
        // The folders must be untouched, which holds only if file removal starts after the
        // database part has succeeded.
        for (const CString& strCode : {strA, strB, strC})
            EXPECT_TRUE(Exists(Folder(strCode) / "doc.dwg")) << c.pszName;
        EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr) << c.pszName;
        // The next case creates a trigger of the same name, which fails while this one exists.
        ASSERT_TRUE(m_pInst->Execute({"DROP TRIGGER refuse_delete"}));
    }
}

// The sub-items' read fails at C: A and B are listed, the error shown; OK then deletes nothing.
TEST_P(DataDelete, OkAfterAnIncompleteListDeletesNothingAndSaysWhy)
{
    const CString strA = AddItem(kView, "A", 1, true);
    const CString strB = AddItem("A\\", "B", 1, true);
    const CString strC = AddItem("A\\B\\", "C", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Reading C's label now raises an error in the middle of the read.
    ASSERT_TRUE(m_pInst->Execute({"ALTER TABLE QvresAll_View RENAME TO QvresAll_View_Rows"}));
    // A view's text takes no bound values: the code is ASCII and written in.
    ASSERT_TRUE(m_pInst->Execute({CString::Formatted(
        "CREATE VIEW QvresAll_View AS SELECT ViewName, PathName, UpCode, "
        "CASE WHEN UpCode = '%s' THEN abs(-9223372036854775807 - 1) ELSE Code END AS Code, "
        "ProductDwgCode, PartCode, CodeRemark, CreateWay, Other1, Other2, Other3, Other4 "
        "FROM QvresAll_View_Rows",
        strC.GetString())}));

    // -9223372036854775807 - 1 is the smallest 64-bit integer. It has no positive counterpart, so
    // SQLite's abs raises an overflow error when the view evaluates it for C. A and B take the
    // ELSE branch and read normally, which places the error in the middle of the result.
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CShownList shown;
    const CDialogRecord record = RunDeleteDialog(
        pView, FindPath(pView->m_tree, {kPrompt, "A"}),
        CDialogScript().Call([&](CDialog* p) { shown = ReadDeleteDialog(p); }).Press(IDOK).Press(IDCANCEL));
    EXPECT_EQ(record.nResult, IDCANCEL) << "the dialog stayed open after OK";
    // The clicked item and B. Fatal because the second row is read next.
    ASSERT_EQ(shown.rows.size(), 2u) << "what was read before the error stays";
    EXPECT_EQ(shown.rows[1].strCode, "B");
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 3u) << "the error, its statement, then why OK deletes nothing";
    EXPECT_TRUE(Contains(boxes[1].strText, "SELECT Code, UpCode, PathName")) << boxes[1].strText.ToUtf8();
    EXPECT_TRUE(Contains(boxes[2].strText, "没有删除任何数据")) << boxes[2].strText.ToUtf8();
    // The last box explains the refusal instead of asking for confirmation, which is why no answer
    // with yes was queued for this test.
    EXPECT_NE(boxes[2].strText, kConfirm);

    // The view occupies the table's name, so it has to go before the rename. The counts below then
    // read the real rows without the error built into the view.
    ASSERT_TRUE(m_pInst->Execute({"DROP VIEW QvresAll_View"}));
    ASSERT_TRUE(m_pInst->Execute({"ALTER TABLE QvresAll_View_Rows RENAME TO QvresAll_View"}));
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 3);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 3);
    for (const CString& strCode : {strA, strB, strC})
        EXPECT_TRUE(Exists(Folder(strCode) / "doc.dwg"));
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
}

// A document count that fails leaves the list incomplete too: its number would be no count.
TEST_P(DataDelete, FailedDocumentCountCountsAsAnIncompleteList)
{
    const CString strA = AddItem(kView, "A", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Renamed after the view is open, so the tree is complete and the statements on the documents
    // are what fails. The item table stays intact, and the list can still show its row.
    ASSERT_TRUE(m_pInst->Execute({"ALTER TABLE EngineerViewDoc RENAME TO EngineerViewDoc_Away"}));
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CShownList shown;
    const CDialogRecord record = RunDeleteDialog(
        pView, FindPath(pView->m_tree, {kPrompt, "A"}),
        CDialogScript().Call([&](CDialog* p) { shown = ReadDeleteDialog(p); }).Press(IDOK).Press(IDCANCEL));
    // Put back right after the dialog, since Documents below queries the table under its real
    // name.
    ASSERT_TRUE(m_pInst->Execute({"ALTER TABLE EngineerViewDoc_Away RENAME TO EngineerViewDoc"}));
    EXPECT_EQ(record.nResult, IDCANCEL);
    EXPECT_EQ(shown.rows.size(), 1u);
    // Taken alone, this 0 looks like an item without documents, although A has 1. That is why the
    // failed count has to block OK and not just be reported.
    EXPECT_EQ(shown.strDocCount, "0") << "a failed count adds nothing";
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 3u) << "both failed counts are shown, then why OK deletes nothing";
    EXPECT_TRUE(Contains(boxes[0].strText, "统计涉及的文档数目失败")) << boxes[0].strText.ToUtf8();
    EXPECT_TRUE(Contains(boxes[0].strText, "EngineerViewDoc")) << "the connection's reason";
    EXPECT_TRUE(Contains(boxes[2].strText, "没有删除任何数据")) << boxes[2].strText.ToUtf8();
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 1);
    EXPECT_EQ(Documents(strA), 1);
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
}

// What another client adds below the item while the dialog is open is not deleted unseen: the
// first OK deletes nothing and shows the list again, with the late item and its documents; the
// second OK deletes exactly that, folders included.
TEST_P(DataDelete, ItemsAddedWhileTheDialogIsOpenAreShownBeforeAnythingGoes)
{
    const CString strA = AddItem(kView, "A", 0, false);
    const CString strB = AddItem("A\\", "B", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // The answers are used up in the order of the boxes: yes to the first question, OK to the
    // notice about the changed item, yes to the question after the second press.
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::AnswerNextMessageBox(IDYES);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CShownList first, second;
    CString strLate;
    // No count can be -1, so the check below also fails if the second script step did not run.
    long long nRowsAfterFirstOk = -1;
    const CDialogRecord record = RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                                                 CDialogScript()
                                                     .Call(
                                                         [&](CDialog* p)
                                                         {
                                                             // The list is read before the new item is added, so
                                                             // the first result holds A and B with 1 document.
                                                             // The late item brings 2 more, which makes 3 rows
                                                             // and 3 documents after the first OK.
                                                             first = ReadDeleteDialog(p);
                                                             strLate = AddItem("A\\B\\", "LATE", 2, true);
                                                         })
                                                     .Press(IDOK)
                                                     .Call(
                                                         [&](CDialog* p)
                                                         {
                                                             second = ReadDeleteDialog(p);
                                                             // Counted while the dialog is still open, between
                                                             // the two presses. Afterwards the table is empty and
                                                             // could no longer tell which press deleted the rows.
                                                             nRowsAfterFirstOk = Count("SELECT count(*) FROM QvresAll_View");
                                                         })
                                                     .Press(IDOK));
    EXPECT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.strDocCount, "1");
    EXPECT_EQ(nRowsAfterFirstOk, 3) << "the first OK deleted nothing";
    EXPECT_EQ(second.rows.size(), 3u);
    EXPECT_EQ(second.strDocCount, "3");
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    // At least three boxes, since the first question, the notice and the second question are
    // certain. The notice at index 1 is the one examined.
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_TRUE(Contains(boxes[1].strText, "其他用户修改了该视图项")) << boxes[1].strText.ToUtf8();
    EXPECT_EQ(record.nResult, IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 0);
    // The records of folders to remove are cleared once the folders are gone, so a completed
    // deletion leaves none behind.
    EXPECT_EQ(Count("SELECT count(*) FROM QvPendingRemoval"), 0);
    for (const CString& strUpCode : {strA, strB, strLate})
        EXPECT_FALSE(Exists(Folder(strUpCode))) << strUpCode.ToUtf8();
    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
}

// A record the deletion writes cannot be written (the folders to remove, or the change for the
// views open elsewhere, the last statement): the documents already deleted in the same transaction
// come back, no row and no folder goes, and the user reads why.
TEST_P(DataDelete, ARecordThatCannotBeWrittenDeletesNothing)
{
    // Unequal document numbers, 1 and 2, let the checks below tell whose documents are missing.
    const CString strA = AddItem(kView, "A", 1, true);
    const CString strB = AddItem("A\\", "B", 2, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    for (const char* pszTable : {"QvPendingRemoval", "QvViewChange"})
    {
        // Adds the table's name to failures inside the loop, since the assertions are the same in
        // both rounds.
        SCOPED_TRACE(pszTable);
        ASSERT_TRUE(m_pInst->Execute(CSqlStatement(CString("CREATE TRIGGER qv_refuse BEFORE INSERT ON ") + pszTable +
                                                   " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));
        // Yes to the question, then OK to the report of the failure.
        CAutomation::AnswerNextMessageBox(IDYES);
        CAutomation::AnswerNextMessageBox(IDOK);
        const size_t nBoxes = CAutomation::MessageBoxes().size();
        const CDialogRecord record = RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "A"}),
                                                     CDialogScript().Press(IDOK).Press(IDCANCEL));
        // Dropped before the results are checked, so that the next round can create its trigger
        // under the same name.
        ASSERT_TRUE(m_pInst->Execute(CSqlStatement("DROP TRIGGER qv_refuse")));
        const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(Contains(boxes[1].strText, "没有删除任何数据")) << boxes[1].strText.ToUtf8();
        EXPECT_TRUE(Contains(boxes[1].strText, "refused by the test")) << "the statement's own reason";
        EXPECT_EQ(record.nResult, IDCANCEL) << "the dialog stayed open until cancelled";
        EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 2);
        // A record left behind here would name folders for removal although their items still
        // exist, so it has to vanish with the rest of the transaction.
        EXPECT_EQ(Count("SELECT count(*) FROM QvPendingRemoval"), 0);
        EXPECT_EQ(Documents(strA), 1);
        EXPECT_EQ(Documents(strB), 2);
        EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));
        EXPECT_TRUE(Exists(Folder(strB) / "doc.dwg"));
        EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr);
    }
}

// Codes that are no plain folder name are never used as paths: their documents and whatever such
// a path would reach stay, they are named in one report, and the plain ones go as usual.
TEST_P(DataDelete, CodeThatIsNoPlainFolderNameIsLeftAloneAndReported)
{
    const CString strTop = AddItem(kView, "U", 1, true);
    const CString strPlain = AddItem("U\\", "正常", 1, true);
    // Pairs of label and UpCode. The labels are distinct and readable, so that the report can be
    // searched for them, while the codes range from empty and blank to relative paths and a line
    // break.
    const std::pair<const char*, const char*> unsafe[] = {
        {"空编号", ""},  {"空格编号", "   "},        {"点", "."},        {"两点", ".."}, {"上两级", "../.."},
        {"斜杠", "a/b"}, {"反斜杠上两级", "..\\.."}, {"反斜杠", "x\\y"}, {"换行", "a\r\nDELE b"},
    };
    for (const auto& [pszLabel, pszCode] : unsafe)
    {
        // The item is added under a placeholder code and given the real one at once. The
        // placeholder is therefore free again in the next round, and the WHERE clause hits just
        // the newest row.
        m_pInst->AddItem(kView, "U\\", pszLabel, "H", "placeholder");
        ASSERT_TRUE(m_pInst->Execute(
            {"UPDATE QvresAll_View SET UpCode = ? WHERE UpCode = 'placeholder'", {pszCode}}));
        m_pInst->AddDocument(pszCode);
    }
    // What those codes would reach as paths.
    const std::vector<fs::path> keep = {
        fs::path(m_strServerRoot) / "keep.txt", ItemsFolder().parent_path() / "keep.txt",
        ItemsFolder() / "other" / "keep.txt",   ItemsFolder() / "a" / "b" / "keep.txt",
        ItemsFolder() / "x" / "y" / "keep.txt", ItemsFolder() / "x\\y" / "keep.txt",
    };
    for (const fs::path& path : keep)
        MakeFile(path);

    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "U"}), CDialogScript().Press(IDOK));
    EXPECT_EQ(record.nResult, IDOK);

    for (const fs::path& path : keep)
        EXPECT_TRUE(Exists(path)) << path;
    // The document rows stay for these codes, one each, although the item rows that referred to
    // them are deleted.
    for (const auto& [pszLabel, pszCode] : unsafe)
        EXPECT_EQ(Documents(pszCode), 1) << pszLabel;
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0) << "the rows go";
    for (const CString& strCode : {strTop, strPlain})
    {
        EXPECT_EQ(Documents(strCode), 0) << strCode.ToUtf8();
        EXPECT_FALSE(Exists(Folder(strCode))) << strCode.ToUtf8();
    }
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    // Nine odd codes still give a single report. Fatal because the second box is read below.
    ASSERT_EQ(boxes.size(), 2u) << "the question, then one report";
    EXPECT_EQ(boxes[1].strCaption, kCaption);
    EXPECT_EQ(boxes[1].Icon(), static_cast<UINT>(MB_ICONWARNING));
    // The report is searched for labels, since several of the codes are blank or too short to
    // prove anything when found in a text.
    for (const auto& [pszLabel, pszCode] : unsafe)
        EXPECT_TRUE(Contains(boxes[1].strText, pszLabel)) << pszLabel;
    // The item with a plain code was removed normally and must not be listed among those left
    // alone.
    EXPECT_FALSE(Contains(boxes[1].strText, "正常"));
}

// A folder holding an entry whose name would lead elsewhere cannot be emptied: it stays, is
// reported, and the rest of the deletion goes on.
TEST_P(DataDelete, FolderThatCouldNotBeRemovedIsNamedInOneReport)
{
    const CString strTop = AddItem(kView, "R", 0, true);
    const CString strStuck = AddItem("R\\", "卡住", 1, true);
    const CString strFine = AddItem("R\\", "顺利", 1, true);
    // Where the backslash is an ordinary character, this is a single file name inside sub. Read as
    // a path, it would climb out of sub and out of the item's folder and end at outside.txt in the
    // items folder.
    MakeFile(Folder(strStuck) / "sub" / "..\\..\\outside.txt");
    MakeFile(Folder(strStuck) / "..\\keep.txt");
    // Where those names would lead if they were taken as paths.
    MakeFile(ItemsFolder() / "outside.txt");
    // The second decoy, reached from the item's folder by "..\keep.txt" with one step up. A
    // removal that followed either name would delete a file here.
    MakeFile(ItemsFolder() / "keep.txt");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "R"}), CDialogScript().Press(IDOK));
    EXPECT_EQ(record.nResult, IDOK);
    // The stuck folder does not hold back the database part: its row and document go like the
    // others.
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 0);
    EXPECT_FALSE(Exists(Folder(strTop)));
    EXPECT_FALSE(Exists(Folder(strFine)));
    // The entries with the odd names stay in place, which in turn keeps sub and the item's folder
    // from being removed.
    EXPECT_TRUE(Exists(Folder(strStuck) / "sub" / "..\\..\\outside.txt"));
    EXPECT_TRUE(Exists(Folder(strStuck) / "..\\keep.txt"));
    EXPECT_FALSE(Exists(Folder(strStuck) / "doc.dwg")) << "the plain entries went";
    EXPECT_TRUE(Exists(ItemsFolder() / "outside.txt"));
    EXPECT_TRUE(Exists(ItemsFolder() / "keep.txt"));
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Contains(boxes[1].strText, "卡住")) << boxes[1].strText.ToUtf8();
    // The report gives the UpCode besides the label, and the folder on the server is named by that
    // code.
    EXPECT_TRUE(Contains(boxes[1].strText, strStuck));
    EXPECT_FALSE(Contains(boxes[1].strText, "顺利"));
    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "R"}), nullptr);
}

// With QV_SCREENSHOT_DIR set (run under Xvfb for the real look), the dialog as a user sees it
// is written to delete-dialog.png there.
TEST_P(DataDelete, Screenshot)
{
    const char* pszDir = std::getenv("QV_SCREENSHOT_DIR");
    // Limited to one file server because both runs would write the same image files.
    if (!pszDir || GetParam() != EFileServer::LocalFolder)
        GTEST_SKIP() << "QV_SCREENSHOT_DIR is not set";
    const CString strTop = AddItem(kView, "机械零件", 2, true);
    const CString strChild = AddItem("机械零件\\", "标准件", 3, true);
    AddItem("机械零件\\标准件\\", "螺栓 M8", 1, true);
    AddItem("机械零件\\标准件\\", "垫圈 8", 0, true);
    AddItem("机械零件\\", "轴类", 1, true);
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const std::string strFile = std::string(pszDir) + "/delete-dialog.png";
    bool bSaved = false;
    // The first dialog is cancelled, so the same five items are still there for the deletion that
    // follows.
    RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "机械零件"}),
                    CDialogScript()
                        .Call([&](CDialog* p) { bSaved = SaveDialogImage(p, strFile); })
                        .Press(IDCANCEL));
    EXPECT_TRUE(bSaved) << strFile;

    // The progress window of the deletion, halfway through the folders.
    const std::string strProgressFile = std::string(pszDir) + "/delete-progress.png";
    bool bProgressSaved = false;
    CProgressWatcher watcher;
    // Called from the sampling timer while the deletion runs. The flag keeps the first successful
    // image; a failed save leaves it false, and a later matching sample tries again.
    watcher.m_onSample = [&](const CProgressSample& sample)
    {
        // Three of the five listed rows are done at this value.
        if (bProgressSaved || sample.strText != kFolderStage || sample.nValue != 3)
            return;
        // A sample holds copied values and no widget, so the window is looked up again among the
        // top-level widgets.
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (pWidget->inherits("QProgressDialog"))
            {
                // QProgressDialog delays its appearance for short operations, so it is shown
                // explicitly before the image is taken.
                pWidget->show();
                bProgressSaved = pWidget->grab().save(QString::fromStdString(strProgressFile));
            }
    };
    CAutomation::AnswerNextMessageBox(IDYES);
    RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "机械零件"}), CDialogScript().Press(IDOK));
    EXPECT_TRUE(bProgressSaved) << strProgressFile;
}

// Runs each DataDelete test once per file server, with the server's name at the end of the test
// name.
INSTANTIATE_TEST_SUITE_P(FileServers, DataDelete,
                         ::testing::Values(EFileServer::LocalFolder, EFileServer::Ftp), FileServerName);

// Tests that run an FTP server of their own.
class DataDeleteOwnFtpServer : public CDeleteFixture
{
};

// The FTP server goes away while the folders are removed: the rows are gone (they were committed
// first) and exactly the folders still on the server are reported.
TEST_F(DataDeleteOwnFtpServer, RemainingFoldersAreReportedAndTheRowsAreGone)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    // Prepared with the local folder first, then pointed at the test's own server. The shared
    // server is not involved, so stopping this one cannot disturb other tests.
    Prepare(EFileServer::LocalFolder);
    UseFtpServer(server);
    // S comes first and is the clicked item; its six children follow. The check on the order of
    // removal below relies on index 0 being S.
    std::vector<std::pair<CString, CString>> items = {{"S", AddItem(kView, "S", 1, true)}};
    for (const char* pszLabel : {"一", "二", "三", "四", "五", "六"})
        items.push_back({pszLabel, AddItem("S\\", pszLabel, 1, true)});
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);

    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    CProgressWatcher watcher;
    bool bStopped = false;
    std::set<std::string> leftAtStop; // what the server still held when it went away
    watcher.m_onSample = [&](const CProgressSample& sample)
    {
        // Acts on the first folder-stage sample with at least two rows done and ignores the later
        // ones, because the server can only be stopped once.
        if (bStopped || sample.strText != kFolderStage || sample.nValue < 2)
            return;
        // Read from the served folder on disk and not over FTP. The set is recorded before the
        // stop, so it describes what remained at the moment the connection was lost.
        for (const auto& [strLabel, strCode] : items)
            if (Exists(Folder(strCode)))
                leftAtStop.insert(strCode.ToStdString());
        server.Stop();
        bStopped = true;
    };
    const CDialogRecord record =
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "S"}), CDialogScript().Press(IDOK));
    // If the condition was never met, the deletion ran to its end undisturbed, and the checks
    // below would say nothing about a lost server.
    ASSERT_TRUE(bStopped);
    EXPECT_EQ(record.nResult, IDOK);
    EXPECT_EQ(Count("SELECT count(*) FROM QvresAll_View"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM EngineerViewDoc"), 0);
    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "S"}), nullptr);

    EXPECT_EQ(leftAtStop.size(), 5u) << "two of seven were done when the server stopped";
    // With the clicked item's folder removed early, the five remaining ones all belong to its
    // children.
    EXPECT_EQ(leftAtStop.count(items[0].second.ToStdString()), 0u) << "the item's own folder went first";
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBoxes);
    ASSERT_EQ(boxes.size(), 2u);
    // Compares both directions: a folder still on the server must be in the report, and one that
    // was removed must not be.
    for (const auto& [strLabel, strCode] : items)
        EXPECT_EQ(Contains(boxes[1].strText, strCode), leftAtStop.count(strCode.ToStdString()) > 0)
            << strLabel.ToUtf8();
}

// A server without MLSD is listed with LIST, whose listings hold "." and ".." and dot files: the
// walk skips the first two and removes the rest.
TEST_F(DataDeleteOwnFtpServer, ServerListingWithListIsEmptiedCompletely)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer older;
    // The argument false starts the server without MLSD, which forces the client onto the LIST
    // form of the listing.
    ASSERT_TRUE(older.Start(false)) << older.LastError();
    Prepare(EFileServer::LocalFolder);
    UseFtpServer(older);
    const CString strTop = AddItem(kView, "T", 1, true);
    const CString strChild = AddItem("T\\", "U", 1, true);
    // Dot files on two levels: a walk that skipped every name beginning with a dot would leave
    // them behind, and their folders could then not be removed.
    MakeFile(Folder(strTop) / ".hidden");
    MakeFile(Folder(strTop) / "sub" / ".keep");
    MakeFile(Folder(strTop) / "sub" / "deeper" / "f.txt");
    MakeFile(ItemsFolder().parent_path() / "keep.txt");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(
        RunDeleteDialog(pView, FindPath(pView->m_tree, {kPrompt, "T"}), CDialogScript().Press(IDOK)).nResult,
        IDOK);
    // A failed removal would add a report, so a single box also means that no folder was left
    // over.
    EXPECT_EQ(MessageBoxesSince(nBoxes).size(), 1u) << "the question only";
    EXPECT_FALSE(Exists(Folder(strTop)));
    EXPECT_FALSE(Exists(Folder(strChild)));
    // Following ".." from an item's folder would reach this folder, and one step further the one
    // with keep.txt. Both still exist, so the walk stayed below the items' own folders.
    EXPECT_TRUE(Exists(ItemsFolder()));
    EXPECT_TRUE(Exists(ItemsFolder().parent_path() / "keep.txt"));
}
