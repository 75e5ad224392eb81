// Labels that are hostile to statements, patterns, paths and byte-wise text handling, through the
// user's new, rename, locate, document management and delete: each works exactly or is refused
// with a clear message, and nothing else in the database or on the file server changes.
#include "hostilefixture.h"

#include "common/selectpart.h"
#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanagedlg.h"

#include <algorithm>

namespace
{
struct CLabelCase
{
    const char* pszName;
    CString strLabel;
    const char* pszRefusal; // null: the label is stored exactly
    bool bOnFtp = false;    // the label reaches the file server's paths (they hold numbers only)
};

std::vector<CLabelCase> LabelCases()
{
    CString strLong;
    for (int i = 0; i < 500; ++i)
        strLong += "中";
    return {
        {"quotes", "it's \"q\"", nullptr},
        {"statement", "x'); DROP TABLE QvresAll_View; --", nullptr},
        {"comment", "a/*b*/c -- d", nullptr, true},
        {"percent", "50%", nullptr},
        {"underscore", "a_b", nullptr},
        {"escape character", "wow!!", nullptr},
        {"marker", "a-&&-b", nullptr},
        {"field separator", "a@^b", nullptr},
        // 乗 81 5C, 丂 81 40, 乛 81 5E: their trail bytes are '\', '@' and '^'.
        {"trail bytes", "乗丂乛", nullptr, true},
        {"trail byte then caret", "X丂^Y乗", nullptr},
        {"1000 bytes", strLong, nullptr, true},
        {"leading and trailing spaces", " 前 后 ", nullptr},
        {"empty", "", "视图项名称不能为空"},
        {"spaces only", "   ", "视图项名称不能为空"},
        {"backslash", "a\\b", "不能包含反斜杠", true},
        {"trail byte then backslash", "乗\\", "不能包含反斜杠"},
    };
}

bool Contains(const std::vector<std::string>& texts, const char* pszPart)
{
    const std::string strPart = gbk::ToUtf8(pszPart);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& s) { return s.find(strPart) != std::string::npos; });
}

// Characters outside GBK need the GB18030 conversion at the widget's edge.
bool RoundTrips(const CString& strText)
{
    return CString::FromUtf8(strText.ToUtf8()) == strText;
}
} // namespace

class HostileLabels : public CHostileFixture
{
protected:
    void SetUp() override
    {
        CHostileFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Items a pattern or a byte-wise cut of the hostile labels would also reach.
        AddItem(kView, "A", 1, true);
        AddItem("A\\", "B", 1, true);
        AddItem(kView, "50X5", 1, true);
        AddItem("50X5\\", "k", 1, true);
        AddItem(kView, "aXb", 0, true);
        AddItem("aXb\\", "k", 1, false);
        AddItem(kView, "a-", 0, false);
        AddItem("a-\\", "k", 0, false);
        AddItem(kView, "wow!", 0, false);
        AddItem("wow!\\", "k", 0, false);
    }

    void RunLabelCase(CResourceMainView* pView, const CLabelCase& c);

    CString UpCodeOf(const CString& strPath, const CString& strCode)
    {
        return m_pInst->QueryText(
            {"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
             {kView, strPath, strCode}});
    }
};

// New, a child below it, Locate, a document, a rename away and back, and the deletion, each checked
// against the whole state; a refused label changes nothing at all.
void HostileLabels::RunLabelCase(CResourceMainView* pView, const CLabelCase& c)
{
    CTreeCtrl& tree = pView->m_tree;
    const HTREEITEM hRoot = pView->m_rootItem.GetItem();
    CCommandBase* pCommands = CommandBase(pView->GetSafeHwnd());
    SCOPED_TRACE(c.pszName);
    {
        const std::vector<std::string> tablesBefore = Tables();
        const std::map<std::string, std::string> filesBefore = Files();
        const std::vector<std::string> treeBefore = TreePaths(tree);
        CAutomation::Reset();

        const CDialogRecord created = NewItem(pView, hRoot, c.strLabel);
        if (c.pszRefusal)
        {
            EXPECT_EQ(created.nResult, IDCANCEL);
            EXPECT_TRUE(Contains(MessageTexts(), c.pszRefusal)) << testing::PrintToString(MessageTexts());
            // The same name is refused for a rename too.
            CAutomation::Reset();
            EXPECT_EQ(Rename(pView, FindPath(tree, {kPrompt, "A"}), c.strLabel).nResult, IDCANCEL);
            EXPECT_TRUE(Contains(MessageTexts(), c.pszRefusal)) << testing::PrintToString(MessageTexts());
            EXPECT_EQ(Tables(), tablesBefore);
            EXPECT_EQ(Files(), filesBefore);
            EXPECT_EQ(TreePaths(tree), treeBefore);
            return;
        }

        // New: stored byte for byte, shown as typed.
        ASSERT_EQ(created.nResult, IDOK) << testing::PrintToString(MessageTexts());
        const CString strItem = UpCodeOf(kView, c.strLabel);
        ASSERT_FALSE(strItem.IsEmpty());
        EXPECT_EQ(m_pInst->QueryText({"SELECT Code FROM QvresAll_View WHERE UpCode = ?", {strItem}}),
                  c.strLabel);
        const HTREEITEM hItem = FindChild(tree, hRoot, c.strLabel);
        ASSERT_NE(hItem, nullptr);
        const CString strChildPath = c.strLabel + "\\";
        ASSERT_EQ(NewItem(pView, hItem, "子").nResult, IDOK) << testing::PrintToString(MessageTexts());
        const CString strChild = UpCodeOf(strChildPath, "子");
        ASSERT_FALSE(strChild.IsEmpty()) << "the child names its parent by the label and a backslash";
        const HTREEITEM hChild = FindChild(tree, hItem, "子");
        ASSERT_NE(hChild, nullptr);

        // Locate finds the child by the labels of its path; a label holding the field separator
        // cannot be named in a Locate argument at all.
        if (c.strLabel.Find("@^") < 0)
        {
            tree.SelectItem(hRoot);
            pCommands->ExecuteCommand("Locate", CString("x@^") + strChildPath + "子\\");
            EXPECT_EQ(tree.GetSelectedItem(), hChild);
        }

        // A document on the child: its row and its file in the child's folder.
        const CString strFile = LocalFile("图纸 1.txt", "drawing");
        ManageDocuments(pView, hChild,
                        [&](CQVDocManageDlg& dlg)
                        {
                            CDocFileChooser::QueueFilesToAttach({strFile});
                            dlg.OnAdd();
                        });
        EXPECT_EQ(Documents(strChild), 1) << testing::PrintToString(MessageTexts());
        EXPECT_TRUE(Exists(Folder(strChild) / gbk::ToUtf8("图纸 1.txt")));

        // Rename away and back: the sub-tree follows each time, and the round trip restores every row.
        const std::vector<std::string> tablesWithItem = Tables();
        const CString strOther = "新" + c.strLabel;
        ASSERT_EQ(Rename(pView, hItem, strOther).nResult, IDOK) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(m_pInst->QueryText({"SELECT PathName FROM QvresAll_View WHERE UpCode = ?", {strChild}}),
                  strOther + "\\");
        EXPECT_EQ(tree.GetItemText(hItem), strOther);
        ASSERT_EQ(Rename(pView, hItem, c.strLabel).nResult, IDOK) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(Tables(), tablesWithItem);

        // Delete: everything the label brought goes, nothing else.
        CAutomation::AnswerNextMessageBox(IDYES);
        EXPECT_EQ(RunDeleteDialog(pView, hItem, CDialogScript().Press(IDOK)).nResult, IDOK)
            << testing::PrintToString(MessageTexts());
        EXPECT_EQ(Tables(), tablesBefore);
        EXPECT_EQ(Files(), filesBefore);
        EXPECT_EQ(TreePaths(tree), treeBefore);
        EXPECT_EQ(Count("SELECT count(*) FROM QvOperationLog WHERE Operation = ? AND ObjectCode = ?",
                        {"删除", c.strLabel}),
                  1)
            << "the log names the label exactly";
    }
}

TEST_P(HostileLabels, EachLabelIsStoredExactlyOrRefusedAndNothingElseChanges)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    for (const CLabelCase& c : LabelCases())
        if (c.bOnFtp || GetParam().server != EFileServer::Ftp)
            RunLabelCase(pView, c);
}

// Characters outside GBK take four-byte GB18030 sequences inside the system; they must survive
// the widgets' edge and the database driver's.
TEST_P(HostileLabels, FourByteCharactersAreStoredExactly)
{
    const CLabelCase c{"four-byte characters", "𠀀😀", nullptr, true};
    ASSERT_TRUE(RoundTrips(c.strLabel)) << "four-byte characters must survive the conversion to the widgets and back";
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    RunLabelCase(pView, c);
}

// An item bound to a part takes its name from the part's code: the same rules hold for codes that
// come from the parts table.
TEST_P(HostileLabels, PartCodesAreStoredExactlyOrRefused)
{
    struct CPartCase
    {
        const char* pszPartCode;
        const char* pszProductCode;
        const char* pszRefusal;
    };
    const CPartCase cases[] = {
        {"GB'1; --", "P%_!\\乗", nullptr},
        {"GB\\2", "P-2", "不能包含反斜杠"},
    };
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    ASSERT_NE(hA, nullptr);
    for (const CPartCase& c : cases)
    {
        SCOPED_TRACE(c.pszPartCode);
        ASSERT_TRUE(m_pInst->Execute({"DELETE FROM QvPart"}));
        m_pInst->AddPart(c.pszPartCode, c.pszProductCode, "零件");
        const std::vector<std::string> tablesBefore = Tables();
        const std::vector<std::string> treeBefore = TreePaths(pView->m_tree);
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        CAutomation::ScriptNextDialog(CSelectPart::IDD,
                                      CDialogScript()
                                          .Call(
                                              [](CDialog* pDlg)
                                              {
                                                  auto* pList = static_cast<CListCtrl*>(
                                                      pDlg->GetDlgItem(CSelectPart::IDC_PART_LIST));
                                                  ASSERT_NE(pList, nullptr);
                                                  ASSERT_EQ(pList->GetItemCount(), 1);
                                                  pList->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                              })
                                          .Press(IDOK));
        const CDialogRecord editor = RunEditor(pView, hA, kItemNew,
                                               CDialogScript()
                                                   .CheckRadio(IDC_ITEM_FROM_PART)
                                                   .Press(IDC_ITEM_SELECT_PART)
                                                   .Press(IDOK)
                                                   .Press(IDCANCEL));
        if (c.pszRefusal)
        {
            EXPECT_EQ(editor.nResult, IDCANCEL);
            EXPECT_TRUE(Contains(MessageTexts(), c.pszRefusal)) << testing::PrintToString(MessageTexts());
            EXPECT_EQ(Tables(), tablesBefore);
            EXPECT_EQ(TreePaths(pView->m_tree), treeBefore);
            continue;
        }
        ASSERT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(m_pInst->QueryText(
                      {"SELECT ProductDwgCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? "
                       "AND Code = ? AND PartCode = ? AND CreateWay = ?",
                       {kView, "A\\", c.pszPartCode, c.pszPartCode, "A"}}),
                  c.pszProductCode);
        const HTREEITEM hPart = FindChild(pView->m_tree, hA, c.pszPartCode);
        ASSERT_NE(hPart, nullptr);
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDYES);
        EXPECT_EQ(RunDeleteDialog(pView, hPart, CDialogScript().Press(IDOK)).nResult, IDOK);
        EXPECT_EQ(Tables(), tablesBefore);
        EXPECT_EQ(TreePaths(pView->m_tree), treeBefore);
    }
}

QV_INSTANTIATE_HOSTILE_TEST(HostileLabels);
