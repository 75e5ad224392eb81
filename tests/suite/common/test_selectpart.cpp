// The part selection dialog on the parts table: filter as you type, one chosen part.
#include "common/selectpart.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "testsupport/dbparam.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The five parts go in with Q-200 before p-300, while the cases expect p-300 first, so the
// expected order has to come from the dialog's sorting and not from the order of insertion.
class SelectPartTest : public CDbTest
{
protected:
    void SetUp() override
    {
        CDbTest::SetUp();
        // A skip inside the base SetUp() only returns from that function. Without this check the
        // code below would go on to use an installation that a skipped case may not have.
        if (IsSkipped())
            return;
        AfxEnsureApplication();
        CAutomation::Reset();
        Inst().AddPart("P-100", "PRD-A", "轴");
        Inst().AddPart("P-101", "PRD-A", "轴承");
        Inst().AddPart("Q-200", "PRD-B", "齿轮");
        Inst().AddPart("p-300", "PRD-B", "机座");
        Inst().AddPart("R-1", "PRD-C", "丄"); // its trail byte is 'A'
    }

    // What the dialog showed, copied out while it was open; the checks run after DoModal() has
    // returned.
    struct Seen
    {
        std::vector<std::string> listed;
        std::string strCount;
        bool bScrollsSideways = false; // the columns do not fit the list's width
    };
    // Types the filter, records the list, chooses row nRow (-1: none) and presses OK; a refused OK
    // is followed by Cancel.
    int Run(CSelectPart& dlg, const char* pszFilter, int nRow, Seen& seen)
    {
        // The script has to be queued before DoModal(), which does not return until the dialog
        // ends. Cancel matters only when OK was refused, as for the filter "zz": that dialog is
        // still open and needs something to close it.
        CAutomation::ScriptNextDialog(
            CSelectPart::IDD, CDialogScript()
                                  .SetText(CSelectPart::IDC_PART_FILTER, pszFilter)
                                  .Call(
                                      [&seen, nRow](CDialog* pDialog)
                                      {
                                          auto* pDlg = static_cast<CSelectPart*>(pDialog);
                                          CListCtrl& list = pDlg->m_listParts;
                                          for (int i = 0; i < list.GetItemCount(); ++i)
                                              seen.listed.push_back(list.GetItemText(i, 0).ToStdString());
                                          CString strCount;
                                          pDlg->GetDlgItemText(CSelectPart::IDC_PART_COUNT, strCount);
                                          seen.strCount = strCount.ToStdString();
                                          // A thousand rows need the vertical scroll bar; the columns fit
                                          // beside it.
                                          auto* pTree = qobject_cast<QTreeWidget*>(list.GetWidget());
                                          // The room left for columns is the tree's width less the
                                          // frame on both sides and one scroll bar. With a width
                                          // of 400, a frame of 1 and a bar of 16 that is 400 - 2 -
                                          // 16 = 382.
                                          const int nRoom =
                                              pTree ? pTree->width() - 2 * pTree->frameWidth() -
                                                          pTree->style()->pixelMetric(
                                                              QStyle::PM_ScrollBarExtent, nullptr, pTree)
                                                    : 0;
                                          // A list that is no QTreeWidget counts as scrolling
                                          // sideways, so the check fails instead of passing
                                          // unmeasured.
                                          seen.bScrollsSideways = !pTree || pTree->header()->length() > nRoom;
                                          if (nRow >= 0)
                                              list.SetItemState(nRow, LVIS_SELECTED, LVIS_SELECTED);
                                      })
                                  .Press(IDOK)
                                  .Press(IDCANCEL));
        dlg.m_nSelectMode = CSelectPart::SELECT_ONE_PART;
        return static_cast<int>(dlg.DoModal());
    }
};
} // namespace

TEST_P(SelectPartTest, TheFilterNarrowsTheListAndOkGivesTheChosenPartsCodes)
{
    struct Case
    {
        const char* pszFilter;
        // Row in the filtered list, not in the table; -1 leaves the choice to the dialog.
        int nRow;
        std::vector<std::string> listed;
        int nResult;
        const char* pszPart;
        const char* pszProduct;
    };
    // Sorted without regard to case: by plain byte values p-300 would come after R-1.
    const std::vector<std::string> all{"P-100", "P-101", "p-300", "Q-200", "R-1"};
    // The filter is looked for in part code, product code and name. "a" finds P-100 and P-101
    // through PRD-A; R-1 must stay out although a byte of its name equals 'A'. Row 1 of that list
    // is then P-101.
    const Case cases[] = {
        {"", 2, all, IDOK, "p-300", "PRD-B"},
        {"p-1", 1, {"P-100", "P-101"}, IDOK, "P-101", "PRD-A"}, // letter case ignored
        {"齿轮", -1, {"Q-200"}, IDOK, "Q-200", "PRD-B"},        // by name; the only match is chosen
        {"prd-b", 0, {"p-300", "Q-200"}, IDOK, "p-300", "PRD-B"},
        {"a", 1, {"P-100", "P-101"}, IDOK, "P-101", "PRD-A"}, // no half of a Chinese character
        {"zz", -1, {}, IDCANCEL, "", ""},
    };
    for (const Case& c : cases)
    {
        // The message boxes are counted per case, so records of the case before must be gone.
        CAutomation::Reset();
        CSelectPart dlg;
        Seen seen;
        const int nResult = Run(dlg, c.pszFilter, c.nRow, seen);
        EXPECT_EQ(seen.listed, c.listed) << c.pszFilter;
        EXPECT_EQ(nResult, c.nResult) << c.pszFilter;
        EXPECT_EQ(dlg.m_strPartCode, CString(c.pszPart)) << c.pszFilter;
        EXPECT_EQ(dlg.m_strProductCode, CString(c.pszProduct)) << c.pszFilter;
        EXPECT_EQ(seen.strCount, CString::Formatted("共 %zu 项", c.listed.size()).ToStdString())
            << c.pszFilter;
        // A refused OK shows one message box and leaves both codes empty; an accepted one shows
        // none.
        const bool bRefused = c.nResult == IDCANCEL;
        ASSERT_EQ(CAutomation::MessageBoxes().size(), bRefused ? 1u : 0u) << c.pszFilter;
        if (bRefused)
        {
            EXPECT_EQ(CAutomation::MessageBoxes()[0].strCaption, CString("操作提示"));
        }
    }
}

TEST_P(SelectPartTest, ListsAtMostAThousandMatchesAndSaysHowManyThereAre)
{
    // Counts across the calls of the lambda and gives B-00000 to B-01199. The padding to five
    // digits makes text order equal number order, so B-00000 is the first row listed.
    int n = 0;
    // One transaction holds all the inserts, and it is committed before the dialog opens, so that
    // the dialog's query can see the rows.
    Inst().Connection()->BeginTrans();
    Inst().Connection()->ExecuteMany("INSERT INTO QvPart (PartCode, ProductCode, PartName) VALUES (?, ?, ?)",
                                     [&n](std::vector<CString>& values)
                                     {
                                         // Returning false ends the feed before values is filled,
                                         // so 1200 rows go in and not 1201.
                                         if (n == 1200)
                                             return false;
                                         values = {CString::Formatted("B-%05d", n++), "PRD-Z", "标准件"};
                                         return true;
                                     });
    Inst().Connection()->CommitTrans();
    CSelectPart dlg;
    Seen seen;
    // None of the five parts of SetUp() contains "b-" (PRD-B ends with its B), so the count is
    // exactly the 1200 new rows.
    EXPECT_EQ(Run(dlg, "b-", 0, seen), IDOK);
    EXPECT_EQ(seen.listed.size(), 1000u);
    EXPECT_FALSE(seen.bScrollsSideways) << "the columns fit beside the vertical scroll bar";
    EXPECT_EQ(seen.listed.front(), "B-00000");
    EXPECT_EQ(seen.strCount, CString("共 1200 项, 列出前 1000 项, 请输入更多文字").ToStdString());
    EXPECT_EQ(dlg.m_strPartCode, CString("B-00000"));
}

QV_INSTANTIATE_DB_TEST(SelectPartTest);

TEST(SelectPartSqlite, WithoutADatabaseTheDialogSaysSoAndEndsAsCancelled)
{
    AfxEnsureApplication();
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    // Removed only after IsReady(), so the missing database is the one thing wrong with the
    // installation.
    std::filesystem::remove(inst.Path("data/pdm.sqlite"));
    CAutomation::Reset();
    CSelectPart dlg;
    dlg.m_nSelectMode = CSelectPart::SELECT_ONE_PART;
    // No script is queued here: the dialog has to end by itself after its message.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strCaption, CString("操作提示"));
    EXPECT_TRUE(dlg.m_strPartCode.IsEmpty());
    // SQLite by default creates a file that it is asked to open and cannot find; an empty database
    // left here would look like a real one at the next start.
    EXPECT_FALSE(std::filesystem::exists(inst.Path("data/pdm.sqlite"))) << "never created";
}
