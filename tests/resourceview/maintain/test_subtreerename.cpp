// A rename through the item editor moves every row below the item, whatever the tree holds, and
// the item, its sub-tree and its documents change together or not at all.
#include "maintainfixture.h"

#include <algorithm>

namespace
{
bool Contains(const std::vector<std::string>& texts, const std::string& strPart)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& s) { return s.find(strPart) != std::string::npos; });
}
} // namespace

class SubTreeRename : public CMaintainFixture
{
protected:
    void SetUp() override
    {
        CMaintainFixture::SetUp();
        if (IsSkipped())
            return;
        // A non-ASCII label: the rewrite must count the old prefix in characters.
        m_strTop = m_pInst->AddItem(kView, kView, "甲A");
        m_strChild = m_pInst->AddItem(kView, "甲A\\", "B");
        m_pInst->AddItem(kView, "甲A\\B\\", "C");
        m_pInst->AddItem(kView, "甲A\\B\\C\\", "D");
        m_pInst->AddItem(kView, "甲A\\", "P", "A", CString(), "DWG", "PART");
        m_pInst->AddItem(kView, "甲A\\P\\", "Q"); // below a part-bound item: never in the tree
        m_pInst->AddItem(kView, kView, "甲AB");   // a sibling whose label starts the same
        m_pInst->AddItem(kView, "甲AB\\", "X");
        m_pInst->AddDocument(m_strTop, "top.doc");
        m_pInst->AddDocument(m_strChild, "child.doc");
    }
    CString m_strTop;
    CString m_strChild;
};

TEST_P(SubTreeRename, MovesEveryRowBelowTheItemAlsoRowsNotInTheTree)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Rows another client added after the load, one of them with its path in other letter case.
    m_pInst->AddItem(kView, "甲A\\B\\", "E");
    m_pInst->AddItem(kView, "甲a\\b\\", "F");
    // The same path in another view belongs to that view.
    const CString strOtherView = m_pInst->AddItem("其他视图", "甲A\\", "B");
    const HTREEITEM hTop = FindPath(pView->m_tree, {kPrompt, "甲A"});
    ASSERT_NE(hTop, nullptr);

    const CDialogRecord editor = RunEditor(pView, hTop, kItemModify,
                                           CDialogScript()
                                               .SetText(IDC_ITEM_NAME, "新名")
                                               .Call(EditCell(0, 1, "值1"))
                                               .Call(EditCell(3, 1, "值4"))
                                               .Press(IDOK));
    ASSERT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(editor.strCaption, "修改视图项:");

    EXPECT_EQ(
        Rows("SELECT PathName, Code FROM QvresAll_View WHERE ViewName = ? ORDER BY UpCode", {kView}),
        (std::vector<std::string>{"设计视图|新名", "新名\\|B", "新名\\B\\|C", "新名\\B\\C\\|D", "新名\\|P",
                                  "新名\\P\\|Q", "设计视图|甲AB", "甲AB\\|X", "新名\\B\\|E", "新名\\b\\|F"}));
    EXPECT_EQ(m_pInst->QueryText({"SELECT PathName FROM QvresAll_View WHERE UpCode = ?", {strOtherView}}),
              "甲A\\");
    // The renamed item's documents take its new values; its children's keep theirs.
    EXPECT_EQ(Rows("SELECT ItemCode, Other1, Other2, Other3, Other4 FROM EngineerViewDoc ORDER BY DocId"),
              (std::vector<std::string>{(m_strTop + "|值1|||值4").ToStdString(),
                                        (m_strChild + "||||").ToStdString()}));

    // The tree and the row lists follow; a reload shows the whole sub-tree under the new name.
    EXPECT_EQ(pView->m_tree.GetItemText(hTop), "新名");
    EXPECT_TRUE(HasRow(pView, kView, "新名"));
    EXPECT_TRUE(HasRow(pView, "新名\\B\\", "C"));
    EXPECT_FALSE(HasRow(pView, "甲A\\B\\", "C"));
    Refresh(pView);
    EXPECT_EQ(TreePaths(pView->m_tree),
              (std::vector<std::string>{"设计", "设计/新名", "设计/新名/B", "设计/新名/B/C",
                                        "设计/新名/B/C/D", "设计/新名/B/E", "设计/新名/B/F", "设计/新名/P",
                                        "设计/甲AB", "设计/甲AB/X"}));
}

TEST_P(SubTreeRename, AChangeOfLetterCaseOrNoneMovesNothing)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hChild = FindPath(pView->m_tree, {kPrompt, "甲A", "B"});
    ASSERT_NE(hChild, nullptr);
    const std::vector<std::string> before = Rows("SELECT PathName FROM QvresAll_View ORDER BY UpCode");

    for (const char* pszName : {"B", "b"})
    {
        SCOPED_TRACE(pszName);
        const CDialogRecord editor = RunEditor(pView, hChild, kItemModify,
                                               CDialogScript().SetText(IDC_ITEM_NAME, pszName).Press(IDOK));
        ASSERT_EQ(editor.nResult, IDOK);
        EXPECT_EQ(Rows("SELECT PathName FROM QvresAll_View ORDER BY UpCode"), before);
        EXPECT_EQ(m_pInst->QueryText({"SELECT Code FROM QvresAll_View WHERE UpCode = ?", {m_strChild}}),
                  pszName);
        EXPECT_EQ(pView->m_tree.GetItemText(hChild), pszName);
    }
    Refresh(pView);
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "甲A", "b", "C", "D"}), nullptr);
}

// Old labels holding the pattern's wildcards or its escape character move only their own sub-tree;
// labels of several-byte characters are cut behind the whole old prefix, not inside it.
TEST_P(SubTreeRename, OldLabelsMatchOnlyThemselvesAndAreCountedInCharacters)
{
    struct CCase
    {
        const char* pszOld;
        const char* pszLookAlike;
        CString strKid;
        CString strGrandKid;
        CString strLookAlikeKid;
    };
    CCase cases[] = {{"K_", "KX", {}, {}, {}},
                     {"M%", "M%%", {}, {}, {}},
                     {"N!", "N!!", {}, {}, {}},
                     {"丙丁", "丙丁戊", {}, {}, {}}};
    for (CCase& c : cases)
    {
        m_pInst->AddItem(kView, kView, c.pszOld);
        c.strKid = m_pInst->AddItem(kView, CString(c.pszOld) + "\\", "kid");
        c.strGrandKid = m_pInst->AddItem(kView, CString(c.pszOld) + "\\kid\\", "grandkid");
        m_pInst->AddItem(kView, kView, c.pszLookAlike);
        c.strLookAlikeKid = m_pInst->AddItem(kView, CString(c.pszLookAlike) + "\\", "kid");
    }
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const char* pszPathOf = "SELECT PathName FROM QvresAll_View WHERE UpCode = ?";
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszOld);
        const HTREEITEM hItem = FindPath(pView->m_tree, {kPrompt, c.pszOld});
        ASSERT_NE(hItem, nullptr);
        ASSERT_EQ(
            RunEditor(pView, hItem, kItemModify, CDialogScript().SetText(IDC_ITEM_NAME, "新").Press(IDOK))
                .nResult,
            IDOK);
        EXPECT_EQ(m_pInst->QueryText({pszPathOf, {c.strKid}}), "新\\");
        EXPECT_EQ(m_pInst->QueryText({pszPathOf, {c.strGrandKid}}), "新\\kid\\");
        EXPECT_EQ(m_pInst->QueryText({pszPathOf, {c.strLookAlikeKid}}), CString(c.pszLookAlike) + "\\");
        // The next case renames its own item to the same name.
        ASSERT_EQ(
            RunEditor(pView, hItem, kItemModify, CDialogScript().SetText(IDC_ITEM_NAME, c.pszOld).Press(IDOK))
                .nResult,
            IDOK);
    }
}

// Labels that another program stored as bytes that are no UTF-8 (only SQLite holds them): the old
// prefix is counted in characters as SQLite counts them, where a stray continuation byte is one.
TEST_P(SubTreeRename, BrokenStoredBytesInThePathAreCountedAsTheDatabaseCountsThem)
{
    if (m_pInst->Db() != CTestDb::Sqlite)
        GTEST_SKIP() << "PostgreSQL holds only valid UTF-8";
    struct CCase
    {
        const char* pszHex; // the top item's label as stored
        CString strGrandKid;
    };
    CCase cases[] = {{"A078", {}}, {"788080", {}}, {"C3A9A9", {}}};
    for (CCase& c : cases)
    {
        const CString strTop = CString::Formatted("T%s", c.pszHex);
        m_pInst->AddItem(kView, kView, strTop);
        m_pInst->AddItem(kView, strTop + "\\", "kid");
        c.strGrandKid = m_pInst->AddItem(kView, strTop + "\\kid\\", "grandkid");
        const CString strBytes = CString::Formatted("CAST(X'%s' AS TEXT)", c.pszHex);
        m_pInst->Execute(CSqlStatement("UPDATE QvresAll_View SET Code = " + strBytes + " WHERE Code = ?", {strTop}));
        m_pInst->Execute(CSqlStatement("UPDATE QvresAll_View SET PathName = " + strBytes +
                                           " || substr(PathName, ?) WHERE PathName LIKE ?",
                                       {CString::Formatted("%d", strTop.GetLength() + 1), strTop + "\\%"}));
    }
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszHex);
        std::string bytes;
        for (size_t i = 0; c.pszHex[i]; i += 2)
            bytes.push_back(static_cast<char>(std::stoi(std::string(c.pszHex + i, 2), nullptr, 16)));
        const CString strLabel = CString::FromUtf8(bytes);
        const HTREEITEM hKid = FindPath(pView->m_tree, {kPrompt, strLabel.GetString(), "kid"});
        ASSERT_NE(hKid, nullptr);
        ASSERT_EQ(
            RunEditor(pView, hKid, kItemModify, CDialogScript().SetText(IDC_ITEM_NAME, "新").Press(IDOK)).nResult,
            IDOK);
        EXPECT_EQ(m_pInst->QueryText({"SELECT hex(PathName) FROM QvresAll_View WHERE UpCode = ?", {c.strGrandKid}}),
                  CString(c.pszHex) + "5CE696B05C"); // the label, "\", 新, "\"
    }
}

// Whatever a stored path holds behind the old prefix comes through the rename byte for byte: a NUL
// and bytes that are no UTF-8 (only SQLite holds them, stored by another program), characters of
// three and four bytes.
TEST_P(SubTreeRename, EveryByteBehindTheOldPrefixIsKept)
{
    const bool bSqlite = m_pInst->Db() == CTestDb::Sqlite;
    struct CCase
    {
        const char* pszHexRest; // behind "甲A\", as stored
        bool bSqliteOnly;
        CString strUpCode;
    };
    CCase cases[] = {
        {"006A756E6B5C", true, {}},   // NUL, "junk\"
        {"4E00005C", true, {}},       // "N", two NULs, "\"
        {"80FFC35C", true, {}},       // a stray continuation byte, 0xFF, a lead byte cut short
        {"F09F98805C", false, {}},    // a four-byte character
        {"E794B2E4B9995C", false, {}} // 甲乙
    };
    const char* const pszBytes = bSqlite ? "CAST(X'%s' AS TEXT)" : "convert_from(decode('%s', 'hex'), 'UTF8')";
    int nRow = 0;
    for (CCase& c : cases)
    {
        if (c.bSqliteOnly && !bSqlite)
            continue;
        c.strUpCode = m_pInst->AddItem(kView, "甲A\\", CString::Formatted("R%d", ++nRow));
        ASSERT_TRUE(m_pInst->Execute(
            {CString("UPDATE QvresAll_View SET PathName = ? || ") + CString::Formatted(pszBytes, c.pszHexRest) +
                 " WHERE UpCode = ?",
             {"甲A\\", c.strUpCode}}));
    }
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hTop = FindPath(pView->m_tree, {kPrompt, "甲A"});
    ASSERT_NE(hTop, nullptr);
    ASSERT_EQ(RunEditor(pView, hTop, kItemModify, CDialogScript().SetText(IDC_ITEM_NAME, "新").Press(IDOK)).nResult,
              IDOK);
    const char* const pszHex =
        bSqlite ? "SELECT hex(PathName) FROM QvresAll_View WHERE UpCode = ?"
                : "SELECT upper(encode(convert_to(PathName, 'UTF8'), 'hex')) FROM QvresAll_View WHERE UpCode = ?";
    for (const CCase& c : cases)
    {
        if (c.strUpCode.IsEmpty())
            continue;
        EXPECT_EQ(m_pInst->QueryText({pszHex, {c.strUpCode}}), CString("E696B05C") + c.pszHexRest) << c.pszHexRest;
    }
}

// Each statement of the save fails in turn: the database stays as it was, the editor stays open
// with the reason, the tree and the row lists keep the old name; OK again succeeds once the cause
// is gone.
TEST_P(SubTreeRename, AFailureOfAnyStatementChangesNothing)
{
    struct CCase
    {
        const char* pszWhat;
        const char* pszTable;
        const char* pszColumn;
    };
    const CCase cases[] = {
        {"the item's own update", "QvresAll_View", "Code"},
        {"the sub-tree's paths", "QvresAll_View", "PathName"},
        {"the documents' values", "EngineerViewDoc", "Other1"},
        {"the record for the views open elsewhere", "QvViewChange", nullptr},
    };
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hTop = FindPath(pView->m_tree, {kPrompt, "甲A"});
    ASSERT_NE(hTop, nullptr);
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        FailOn(c.pszTable, c.pszColumn);
        const std::vector<std::string> before = Snapshot();
        const std::vector<std::string> treeBefore = TreePaths(pView->m_tree);
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        const CDialogRecord editor = RunEditor(pView, hTop, kItemModify,
                                               CDialogScript()
                                                   .SetText(IDC_ITEM_NAME, "新名")
                                                   .Call(EditCell(1, 1, "v"))
                                                   .Press(IDOK)
                                                   .Press(IDCANCEL));
        EXPECT_EQ(editor.nResult, IDCANCEL);
        ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
        EXPECT_TRUE(Contains(MessageTexts(), "视图项保存失败, 数据库保持原样"))
            << testing::PrintToString(MessageTexts());
        EXPECT_TRUE(Contains(MessageTexts(), "refused by the test"));
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(TreePaths(pView->m_tree), treeBefore);
        EXPECT_TRUE(HasRow(pView, kView, "甲A"));
        EXPECT_TRUE(HasRow(pView, "甲A\\B\\", "C"));
        StopFailing();
    }

    // The failure is gone: the same OK in the same editor now saves everything.
    FailOn("QvresAll_View", "PathName");
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord editor = RunEditor(pView, hTop, kItemModify,
                                           CDialogScript()
                                               .SetText(IDC_ITEM_NAME, "新名")
                                               .Press(IDOK)
                                               .Call([this](CDialog*) { StopFailing(); })
                                               .Press(IDOK));
    EXPECT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
    const char* pszBelow = "SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ? ESCAPE '!'";
    EXPECT_EQ(m_pInst->QueryCount({pszBelow, {"新名\\%"}}), 5);
    EXPECT_EQ(m_pInst->QueryCount({pszBelow, {"甲A\\%"}}), 0);
}

QV_INSTANTIATE_MAINTAIN_TEST(SubTreeRename);
