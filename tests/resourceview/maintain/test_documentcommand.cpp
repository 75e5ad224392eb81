// Document management from the item menu: what the view hands to the document library, and the
// page refreshed only when documents were attached.
#include "viewfixture.h"

#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/automation.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr const char* kView = "设计视图";
constexpr const char* kPrompt = "设计";
// The menu of a part-bound item holds this entry as well as that of a hand-made one, so the one
// identifier serves both kinds of item in these tests.
constexpr UINT kDocumentsEntry = 6;

// What the document dialog was given, read from inside it.
struct CHanded
{
    // OpenDocuments fills the struct from one braced list, so the order of the members here has to
    // match the order of the values there.
    CString strProductDwgCode, strPartCode, strPathName, strCode, strViewName, strOther[4];
    // The tests expect modes and kinds of 0 or 1, so a value of -1 that was never overwritten
    // cannot pass for a real one.
    int nMode = -1;
    int nKind = -1;
    // Set only by the script inside the dialog; false after a click means the dialog never ran.
    bool bSeen = false;
};
} // namespace

class DocumentCommand : public CViewFixture
{
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        // Queued answers and recorded boxes outlive a test, so leftovers of an earlier one are
        // dropped before anything is scripted.
        CAutomation::Reset();
        CDocFileChooser::Reset();
        GrantBrowsing();
        m_pInst->AddView(kView, kPrompt);
        // A is top-level and made by hand ("H"), P lies below it and is bound to a part ("A").
        // That gives the tests one item of kind 0 and one of kind 1, with different codes to tell
        // their rows apart.
        m_pInst->AddItem(kView, kView, "A", "H", "UP-A", "DWG-A", "PART-A");
        m_pInst->AddItem(kView, "A\\", "P", "A", "UP-P", "DWG-P", "PART-P");
        // Other3 is left out on purpose: an empty value between filled ones shows up any shift in
        // the order of the four.
        m_pInst->Execute({"UPDATE QvresAll_View SET Other1 = ?, Other2 = ?, Other4 = ? WHERE UpCode = ?",
                          {"一", "二", "四", "UP-P"}});
        // The view loads its tree and row lists here, so the rows above have to be stored first.
        HWND hView = CreateView();
        m_pView = hView ? View(hView) : nullptr;
        ASSERT_NE(m_pView, nullptr);
    }
    void TearDown() override
    {
        CDocFileChooser::Reset();
        CViewFixture::TearDown();
    }
    // Opens document management on the item; the script runs inside the dialog, then closes it.
    CHanded OpenDocuments(HTREEITEM hItem, std::function<void(CQVDocManageDlg&)> act = {})
    {
        // The script captures this local by reference, which holds because the right click below
        // returns only after the menu and the dialog have ended.
        CHanded handed;
        // Both the menu choice and the dialog script are queued before the click that uses them
        // up.
        CAutomation::ChooseNextMenuItem(kDocumentsEntry);
        CAutomation::ScriptNextDialog(CQVDocManageDlg::IDD,
                                      CDialogScript()
                                          .Call(
                                              [&](CDialog* pDialog)
                                              {
                                                  auto& dlg = *static_cast<CQVDocManageDlg*>(pDialog);
                                                  handed = {dlg.m_strProductDwgCode, dlg.m_strPartCode,
                                                            dlg.m_strPathName,       dlg.m_strCode,
                                                            dlg.m_strViewName,       {dlg.m_strOther[0],
                                                                                      dlg.m_strOther[1],
                                                                                      dlg.m_strOther[2],
                                                                                      dlg.m_strOther[3]},
                                                            dlg.m_nMode,             dlg.m_nKind,
                                                            true};
                                                  // Runs after the values were copied, so whatever it
                                                  // does to the dialog does not show in the returned
                                                  // struct.
                                                  if (act)
                                                      act(dlg);
                                              })
                                          .Press(IDCANCEL));
        RightClickItem(m_pView->m_tree, hItem);
        return handed;
    }
    CResourceMainView* m_pView = nullptr;
};

TEST_F(DocumentCommand, TheItemsRowGivesItsCodesAndKindAndAMissingRowGivesNone)
{
    const HTREEITEM hP = FindPath(m_pView->m_tree, {kPrompt, "A", "P"});
    ASSERT_NE(hP, nullptr);
    CHanded handed = OpenDocuments(hP);
    ASSERT_TRUE(handed.bSeen);
    EXPECT_EQ(handed.strProductDwgCode, "DWG-P");
    EXPECT_EQ(handed.strPartCode, "PART-P");
    EXPECT_EQ(handed.nMode, 1);
    EXPECT_EQ(handed.nKind, 1) << "item data of a part-bound item";
    EXPECT_EQ(handed.strPathName, "A\\");
    EXPECT_EQ(handed.strCode, "P");
    EXPECT_EQ(handed.strViewName, kView);
    EXPECT_EQ(handed.strOther[0], "一");
    EXPECT_EQ(handed.strOther[1], "二");
    EXPECT_EQ(handed.strOther[2], "");
    EXPECT_EQ(handed.strOther[3], "四");

    const HTREEITEM hA = FindPath(m_pView->m_tree, {kPrompt, "A"});
    handed = OpenDocuments(hA);
    EXPECT_EQ(handed.strProductDwgCode, "DWG-A");
    EXPECT_EQ(handed.nKind, 0) << "item data of a hand-made item";
    EXPECT_EQ(handed.strPathName, kView) << "a top-level item's path is the view name";

    // A row the lists do not hold (renamed by another client since the load): no codes, kind 1.
    m_pInst->Execute({"UPDATE QvresAll_View SET Code = ?, Other1 = ? WHERE UpCode = ?", {"A2", "新", "UP-A"}});
    // The label is changed along with the row: the view now looks for "A2", which its lists,
    // loaded with "A", do not hold, while the database does. With the old label the lists would
    // still match and the case would not arise.
    m_pView->m_tree.SetItemText(hA, "A2");
    handed = OpenDocuments(hA);
    ASSERT_TRUE(handed.bSeen);
    EXPECT_EQ(handed.strCode, "A2");
    EXPECT_EQ(handed.strProductDwgCode, "");
    EXPECT_EQ(handed.strPartCode, "");
    EXPECT_EQ(handed.nKind, 1);
    EXPECT_EQ(handed.strOther[0], "新") << "the extra attributes come from the database";
}

TEST_F(DocumentCommand, AttachingRefreshesThePageAndCancellingDoesNot)
{
    const HTREEITEM hP = FindPath(m_pView->m_tree, {kPrompt, "A", "P"});
    OpenDocuments(hP);
    // Counted after a first opening, because the first click makes P the current item and that
    // alone can update the page. The second click finds P already current.
    const size_t nLog = PageLog().size();
    OpenDocuments(hP);
    EXPECT_EQ(PageLog().size(), nLog) << "nothing attached, no page update";

    const std::string strFile = m_pInst->Path(CString("图纸.txt").ToUtf8());
    std::ofstream(strFile) << "drawing";
    CDocFileChooser::QueueFilesToAttach({CString::FromUtf8(strFile)});
    // SendMessage returns only when the add command is done, so the queued file is attached before
    // the script presses IDCANCEL.
    OpenDocuments(hP, [](CQVDocManageDlg& dlg) { dlg.SendMessage(WM_COMMAND, CQVDocManageDlg::IDC_DOC_ADD, 0); });
    // Documents are stored under the item's UpCode, not under its label "P".
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {"UP-P"}}), 1);
    ASSERT_GT(PageLog().size(), nLog) << "the page shows the attached document";
    EXPECT_NE(PageLog().back().find("|P"), std::string::npos) << PageLog().back();
}

// Without a connection, or when the item's extension values cannot be read, the user is told once
// and the document dialog does not open: empty values passed on would be stored with its documents.
TEST_F(DocumentCommand, AFailedReadOfTheExtensionValuesIsSaidOnceAndOpensNothing)
{
    struct CCase
    {
        const char* pszWhat;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        const char* pszMessage; // its beginning
    };
    // Kept aside because the last case sets the view's pointer to null and has to put the same
    // connection back.
    CQVDBConnect* pConnect = m_pView->m_pDBConnect;
    const std::vector<CCase> cases = {
        {"one of the four unreadable",
         [&] { m_pInst->Execute({"ALTER TABLE QvresAll_View RENAME COLUMN Other3 TO Extra3"}); },
         [&] { m_pInst->Execute({"ALTER TABLE QvresAll_View RENAME COLUMN Extra3 TO Other3"}); },
         "视图项的扩展信息不能读出, 不能管理文档:"},
        {"all four unreadable",
         [&] { m_pInst->Execute({"ALTER TABLE QvresAll_View RENAME TO QvresAll_ViewOld"}); },
         [&] { m_pInst->Execute({"ALTER TABLE QvresAll_ViewOld RENAME TO QvresAll_View"}); },
         "视图项的扩展信息不能读出, 不能管理文档:"},
        {"no connection", [&] { m_pView->m_pDBConnect = nullptr; }, [&] { m_pView->m_pDBConnect = pConnect; },
         "没有数据库连接, 不能管理文档..."},
    };
    const HTREEITEM hP = FindPath(m_pView->m_tree, {kPrompt, "A", "P"});
    ASSERT_NE(hP, nullptr);
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        c.breakIt();
        // Also drops the dialog script the previous case left unused, and its message box, so that
        // the count below is of this case alone.
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        const CHanded handed = OpenDocuments(hP);
        // Mended before the checks: a failing ASSERT leaves the test at once and would otherwise
        // leave the table renamed or the pointer null.
        c.mendIt();
        EXPECT_FALSE(handed.bSeen) << "the document dialog opened";
        const auto& boxes = CAutomation::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // Position 0 means the box begins with the expected text; what follows it is left open.
        EXPECT_EQ(boxes[0].strText.Find(c.pszMessage), 0) << boxes[0].strText.ToUtf8();
        EXPECT_EQ(boxes[0].strCaption, "操作提示");
    }
    CAutomation::Reset(); // the unused answer for the dialog that did not open
    EXPECT_TRUE(OpenDocuments(hP).bSeen) << "mended, the dialog opens again";
}
