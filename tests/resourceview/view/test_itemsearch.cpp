// The search window on the real view, on SQLite and on PostgreSQL: every field is found by a part
// of its text, the result in another view switches the view and locates the item, a result another
// client removed goes from the open window, and a view the user may not see gives nothing (also to
// the role itself through psql).
#include "viewfixture.h"

#include "admin/demoseeder.h"

#include "platform/automation.h"
#include "search/itemsearchdlg.h"
#include "search/qvpdmsearchfunction.h"
#include "testsupport/postgresserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr const char* kDesign = "设计视图";
constexpr const char* kProcess = "工艺视图";

struct CListed
{
    std::string strView, strPath, strLabel, strMatch;
};

std::vector<CListed> Listed(CItemSearchDlg* pDlg)
{
    std::vector<CListed> rows;
    CListCtrl& list = pDlg->m_listResults;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back({list.GetItemText(i, 0).ToStdString(), list.GetItemText(i, 1).ToStdString(),
                        list.GetItemText(i, 2).ToStdString(), list.GetItemText(i, 3).ToStdString()});
    return rows;
}

// Types the text into the window's box and waits out the pause after typing.
void Type(CItemSearchDlg* pDlg, const char* pszText)
{
    pDlg->GetDlgItem(CItemSearchDlg::IDC_ITEMSEARCH_TEXT)->SetWindowText(pszText);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3 * CItemSearchDlg::kTypingPauseMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
} // namespace

class ItemSearch : public CViewFixture, public ::testing::WithParamInterface<CTestDb>
{
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        if (GetParam() == CTestDb::Postgres)
        {
            if (!CPostgresServer::Available())
                GTEST_SKIP() << CPostgresServer::SkipReason();
            ResetInstallation(CTestDb::Postgres);
        }
    }

    // Two views; the first holds one item with every field filled and two documents.
    void AddItems()
    {
        m_pInst->AddView(kDesign, "设计");
        m_pInst->AddView(kProcess, "工艺");
        m_pInst->AddItem(kDesign, kDesign, "减速器");
        m_pInst->AddItem(kDesign, "减速器\\", "Gear齿轮箱", "H", "QV20270001", "DWG-Alpha-7", "PC-轴承-99");
        m_pInst->Execute(
            {"UPDATE QvresAll_View SET CodeRemark = ? WHERE UpCode = ?", {"加注润滑油", "QV20270001"}});
        m_pInst->Execute(
            {"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName, FileName) VALUES (?, ?, ?, ?)",
             {"QV20270001-0001", "QV20270001", "总装配说明", "ASM-Main.pdf"}});
        m_pInst->AddItem(kProcess, kProcess, "工序卡片");
        m_pInst->AddItem(kProcess, "工序卡片\\", "热处理Spec");
    }

    CResourceMainView* OpenView()
    {
        HWND hView = CreateView();
        if (!hView)
            return nullptr;
        CommandBase(hView)->ExecuteCommand("SetTreeForSearch", nullptr); // as the host does
        return View(hView);
    }
};

TEST_P(ItemSearch, EachFieldIsFoundByAPartOfItsTextAndTheChosenResultIsLocated)
{
    GrantBrowsing();
    AddItems();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    ASSERT_EQ(pView->m_strViewName, kDesign);
    const struct
    {
        const char* pszText;
        const char* pszView;
        const char* pszParent; // the item's PathName
        const char* pszLabel;
        const char* pszMatch; // the list's "what matched"
    } cases[] = {
        {"齿轮", kDesign, "减速器\\", "Gear齿轮箱", "名称: Gear【齿轮】箱"},         // two Chinese characters
        {"gear齿", kDesign, "减速器\\", "Gear齿轮箱", "名称: 【Gear齿】轮箱"},       // Latin case ignored
        {"20270001", kDesign, "减速器\\", "Gear齿轮箱", "编号: QV【20270001】"},     // the number
        {"pc-轴承", kDesign, "减速器\\", "Gear齿轮箱", "零件代号: 【PC-轴承】-99"},  // the part code
        {"alpha-7", kDesign, "减速器\\", "Gear齿轮箱", "图号: DWG-【Alpha-7】"},     // the drawing code
        {"润滑油", kDesign, "减速器\\", "Gear齿轮箱", "备注: 加注【润滑油】"},       // the remark
        {"装配说明", kDesign, "减速器\\", "Gear齿轮箱", "文档名称: 总【装配说明】"}, // a document's name
        {"main.PDF", kDesign, "减速器\\", "Gear齿轮箱", "文件名: ASM-【Main.pdf】"}, // a document's file
        {"ec", kProcess, "工序卡片\\", "热处理Spec", "名称: 热处理Sp【ec】"},        // another view
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        CAutomation::Reset();
        std::vector<CListed> rows;
        CString strStatus;
        CAutomation::ScriptNextDialog(CItemSearchDlg::IDD,
                                      CDialogScript()
                                          .Call(
                                              [&](CDialog* pDialog)
                                              {
                                                  auto* pDlg = static_cast<CItemSearchDlg*>(pDialog);
                                                  Type(pDlg, c.pszText);
                                                  rows = Listed(pDlg);
                                                  strStatus = pDlg->StatusText();
                                                  pDlg->m_listResults.SetItemState(0, LVIS_SELECTED,
                                                                                   LVIS_SELECTED);
                                              })
                                          .Press(IDOK));
        EXPECT_EQ(CQVPDMSearchFunction::ShowSearchMain(1), IDOK);
        ASSERT_EQ(rows.size(), 1u) << strStatus.ToUtf8();
        EXPECT_EQ(rows[0].strView, CString(c.pszView).ToStdString());
        EXPECT_EQ(rows[0].strPath, (CString(c.pszParent) + c.pszLabel + "\\").ToStdString());
        EXPECT_EQ(rows[0].strMatch, CString(c.pszMatch).ToStdString());
        EXPECT_EQ(strStatus, "共 1 条");
        // Shown as Locate shows it: the view switched when it was another, the item selected and
        // the current path the page is told.
        EXPECT_EQ(pView->m_strViewName, c.pszView);
        EXPECT_EQ(pView->m_tree.GetSelectedItem().GetText(), c.pszLabel);
        EXPECT_EQ(pView->m_strCurPath, c.pszParent);
        EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    }
}

TEST_P(ItemSearch, OneCharacterSearchesNothingAndARankedLabelComesFirst)
{
    GrantBrowsing();
    AddItems();
    m_pInst->AddItem(kDesign, kDesign, "齿轮");   // equal
    m_pInst->AddItem(kDesign, kDesign, "齿轮泵"); // begins with
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    std::vector<CListed> one, ranked;
    CAutomation::ScriptNextDialog(CItemSearchDlg::IDD, CDialogScript()
                                                           .Call(
                                                               [&](CDialog* pDialog)
                                                               {
                                                                   auto* pDlg =
                                                                       static_cast<CItemSearchDlg*>(pDialog);
                                                                   Type(pDlg, "齿");
                                                                   one = Listed(pDlg);
                                                                   Type(pDlg, "齿轮");
                                                                   ranked = Listed(pDlg);
                                                               })
                                                           .Press(IDCANCEL));
    CQVPDMSearchFunction::ShowSearchMain(1);
    EXPECT_TRUE(one.empty());
    std::vector<std::string> labels;
    for (const CListed& row : ranked)
        labels.push_back(row.strLabel);
    EXPECT_EQ(labels,
              (std::vector<std::string>{CString("齿轮").ToStdString(), CString("齿轮泵").ToStdString(),
                                        CString("Gear齿轮箱").ToStdString()}));
}

TEST_P(ItemSearch, AResultAnotherClientRemovedLeavesTheOpenWindow)
{
    GrantBrowsing();
    AddItems();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    size_t nBefore = 0;
    std::vector<CListed> after;
    CAutomation::ScriptNextDialog(
        CItemSearchDlg::IDD,
        CDialogScript()
            .Call(
                [&](CDialog* pDialog)
                {
                    auto* pDlg = static_cast<CItemSearchDlg*>(pDialog);
                    Type(pDlg, "齿轮");
                    nBefore = Listed(pDlg).size();
                    // Another client's deletion, committed and announced as its write does.
                    m_pInst->Execute({"DELETE FROM EngineerViewDoc WHERE ItemCode = ?", {"QV20270001"}});
                    m_pInst->Execute({"DELETE FROM QvresAll_View WHERE UpCode = ?", {"QV20270001"}});
                    if (GetParam() == CTestDb::Postgres)
                        m_pInst->Execute({"SELECT pg_notify('qvpdm_changes', '')"});
                    QElapsedTimer timer;
                    timer.start();
                    while (pDlg->m_listResults.GetItemCount() > 0 && timer.elapsed() < 5000)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    after = Listed(pDlg);
                })
            .Press(IDCANCEL));
    CQVPDMSearchFunction::ShowSearchMain(1);
    EXPECT_EQ(nBefore, 1u);
    EXPECT_TRUE(after.empty());
}

TEST_P(ItemSearch, AViewTheUserMayNotSeeGivesNothing)
{
    const bool bPostgres = GetParam() == CTestDb::Postgres;
    const char* pszRole = "qv_search_reader";
    CString strLogin = m_pInst->CurrentLogin();
    if (bPostgres)
    {
        ASSERT_TRUE(m_pInst->UseDatabaseRole(pszRole));
        strLogin = pszRole;
    }
    m_pInst->AddUser(strLogin);
    m_pInst->AddRight(strLogin, "视图管理");
    AddItems();
    m_pInst->AddViewRight(kDesign, strLogin); // maintains the design view only
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    std::vector<CListed> seen, unseen;
    CAutomation::ScriptNextDialog(CItemSearchDlg::IDD, CDialogScript()
                                                           .Call(
                                                               [&](CDialog* pDialog)
                                                               {
                                                                   auto* pDlg =
                                                                       static_cast<CItemSearchDlg*>(pDialog);
                                                                   Type(pDlg, "齿轮");
                                                                   seen = Listed(pDlg);
                                                                   Type(pDlg, "热处理");
                                                                   unseen = Listed(pDlg);
                                                               })
                                                           .Press(IDCANCEL));
    CQVPDMSearchFunction::ShowSearchMain(1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(unseen.empty());
    if (!bPostgres)
        return;
    // The role's own reads of the index: its rows of the view it maintains, none of the other.
    const std::string strDatabase = m_pInst->QueryText({"SELECT current_database()"}).ToStdString();
    std::string strOutput;
    ASSERT_TRUE(CPostgresServer::Shared()->PsqlAs(
        pszRole, strDatabase,
        "SELECT ViewName || ':' || count(*) FROM QvSearchText GROUP BY ViewName ORDER BY ViewName",
        &strOutput))
        << strOutput;
    EXPECT_EQ(strOutput, CString(kDesign).ToUtf8() + ":3\n");
}

// The picture of the README: the window on the demo installation, a text typed.
TEST_P(ItemSearch, SearchWindowScreenshot)
{
    const char* pszDir = std::getenv("QV_SCREENSHOT_DIR");
    if (!pszDir || GetParam() != CTestDb::Sqlite)
        GTEST_SKIP() << "QV_SCREENSHOT_DIR is not set (SQLite only)";
    CDemoSeeder::Seed(m_pInst->Connection(), m_pInst->CurrentLogin(), "20270104"); // with the rights
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const std::string strFile = std::string(pszDir) + "/search-window.png";
    bool bSaved = false;
    CAutomation::ScriptNextDialog(
        CItemSearchDlg::IDD, CDialogScript()
                                 .Call(
                                     [&](CDialog* pDialog)
                                     {
                                         auto* pDlg = static_cast<CItemSearchDlg*>(pDialog);
                                         Type(pDlg, "图a");
                                         pDlg->m_listResults.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                         bSaved = SaveDialogImage(pDialog, strFile);
                                     })
                                 .Press(IDCANCEL));
    CQVPDMSearchFunction::ShowSearchMain(1);
    EXPECT_TRUE(bSaved) << strFile;
}

INSTANTIATE_TEST_SUITE_P(Db, ItemSearch, ::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                         [](const ::testing::TestParamInfo<CTestDb>& info)
                         { return info.param == CTestDb::Sqlite ? "Sqlite" : "Postgres"; });
