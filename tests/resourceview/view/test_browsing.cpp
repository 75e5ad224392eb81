// Browsing: the view list, the tree load with its rights decision, the page record, Locate.
#include "viewfixture.h"

#include "platform/afxwin.h"
#include "search/qvpdmsearchfunction.h"
#include "testsupport/postgresserver.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace
{
// The view that is chosen when the setting for the default view is missing: the "key missing" case
// of DefaultViewComesFromTheSetting pins this. Tests that store no setting rely on it, so a view
// added under this name loads as soon as CreateDesignView opens the window.
constexpr const char* kView = "设计视图";
constexpr const char* kPrompt = "设计";
constexpr const char* kRightExpired = "视图资源的维护权限已过期，请与系统管理员联系...";
constexpr const char* kRightMissing = "无维护该视图资源的权限，请与系统管理员联系...";

// Searches from the end of the log, since a load or a selection may already have written earlier
// records, and returns what follows the 20 characters of the prefix. An empty result means that no
// record was found, which tests use to show that the page was not told.
std::string LastPageRecord(const std::vector<std::string>& log)
{
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("command SetPageData ", 0) == 0)
            return it->substr(20);
    return {};
}

// Copies the literals into strings so that a comparison with a list of tree paths goes by content
// and not by pointer.
std::vector<std::string> Labels(std::initializer_list<const char*> labels)
{
    return {labels.begin(), labels.end()};
}

// While it lives, every SQLite connection opened fails to tell the time, as a server whose clock
// cannot be read; connections opened before keep theirs.
class CClockFails
{
public:
    static constexpr const char* kReason = "clock unreadable in this test";
    // SQLite runs a registered entry point for each connection it opens afterwards, so the object
    // must exist before the code under test connects. The cast is needed because the API takes a
    // plain void function; the destructor must pass the same pointer for the registration to be
    // found and removed.
    CClockFails() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
    ~CClockFails() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
    // A copy would cancel the registration in its own destructor while the first object still
    // counts on it.
    CClockFails(const CClockFails&) = delete;
    CClockFails& operator=(const CClockFails&) = delete;

private:
    static int Install(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        // Replaces strftime for three arguments only, the form ServerDate uses: format, 'now' and
        // 'localtime'. An exact argument count wins over the built-in function, which takes a
        // variable number. The override belongs to the connection, so one opened during the
        // object's life keeps failing after the object is gone. A result other than SQLITE_OK
        // would make the opening itself fail.
        return sqlite3_create_function(db, "strftime", 3, SQLITE_UTF8, nullptr, &Fail, nullptr, nullptr);
    }
    static void Fail(sqlite3_context* pContext, int, sqlite3_value**)
    {
        // Makes the running statement fail with kReason as its error text, which lets a test find
        // that very text in the message shown. The -1 tells SQLite to read up to the terminating
        // zero.
        sqlite3_result_error(pContext, kReason, -1);
    }
};
} // namespace

class Browsing : public CViewFixture
{
protected:
    CResourceMainView* CreateDesignView()
    {
        HWND hView = CreateView();
        return hView ? View(hView) : nullptr;
    }
    CString ServerDate()
    {
        // Asks the database for the day, in the same eight-digit form as the end dates, so that
        // "today" in a test is the database's day and not one worked out by the test process.
        return m_pInst->QueryText(CSqlStatement("SELECT strftime('%Y%m%d', 'now', 'localtime')"));
    }
    static bool RootOnly(CResourceMainView* pView)
    {
        // The state a refused load leaves: the root exists and is selected but has no children. An
        // empty tree does not pass, so this also tells a refusal from a view that was never
        // chosen.
        return !pView->m_rootItem.IsNull() && pView->m_tree.GetChildItem(pView->m_rootItem).IsNull() &&
               pView->m_tree.GetSelectedItem().GetItem() == pView->m_rootItem.GetItem();
    }
};

TEST_F(Browsing, RightsDecideWhetherTheTreeLoads)
{
    // NoRow and NoEnd must be kept apart: the first writes no maintenance row at all, the second
    // writes one with an empty end date, which grants the right for good.
    enum EEnd
    {
        NoRow,
        NoEnd,
        Today,
        Past,
        Future
    };
    struct Case
    {
        const char* name;
        bool bRegistered;
        bool bViewManage;
        bool bSuperView;
        EEnd end;
        const char* pszMessage; // null: the tree loads
        // Expected m_bMaintainRight, listed apart from the message because it can be 1 although
        // the load is refused, namely when view management is missing.
        int bMaintain;
    };
    // The tree loads only where view management and the maintenance right come together. Super
    // viewing stands in for the maintenance row but not for view management: with NoRow it gives
    // bMaintain 1, yet the load is still refused. The expiry text belongs to a row whose end has
    // passed; the other refusals share the text for a missing right. In the last case a row
    // exists, but without a registered user it gives nothing.
    const Case cases[] = {
        {"view management, right without end", true, true, false, NoEnd, nullptr, 1},
        {"end date equal to the server date holds", true, true, false, Today, nullptr, 1},
        {"end date later", true, true, false, Future, nullptr, 1},
        {"end date earlier", true, true, false, Past, kRightExpired, 0},
        {"no maintenance row", true, true, false, NoRow, kRightMissing, 0},
        {"super viewing without view management", true, false, true, NoRow, kRightMissing, 1},
        {"super viewing and view management", true, true, true, NoRow, nullptr, 1},
        {"maintenance row without view management", true, false, false, NoEnd, kRightMissing, 1},
        {"no current user", false, false, false, NoEnd, kRightMissing, 0},
    };
    for (const Case& c : cases)
    {
        ResetInstallation();
        // Clears the recorded messages before the view is created, so that the count of exactly
        // one below belongs to this case's load.
        CAutomation::Reset();
        m_pInst->AddView(kView, kPrompt);
        m_pInst->AddItem(kView, kView, "A");
        const CString strLogin = m_pInst->CurrentLogin();
        if (c.bRegistered)
            m_pInst->AddUser(strLogin);
        if (c.bViewManage)
            m_pInst->AddRight(strLogin, "视图管理");
        if (c.bSuperView)
            m_pInst->AddRight(strLogin, "数据超级查看");
        // Eight-digit dates order as text in the same way as in time, so the two fixed values lie
        // on either side of the server date. NoRow and NoEnd both end in an empty string here; the
        // condition below decides whether a row is written with it.
        const CString strEnd = c.end == Today    ? ServerDate()
                               : c.end == Past   ? CString("20000101")
                               : c.end == Future ? CString("29991231")
                                                 : CString();
        if (c.end != NoRow)
            m_pInst->AddViewRight(kView, strLogin, "维护", strEnd);

        CResourceMainView* pView = CreateDesignView();
        ASSERT_NE(pView, nullptr) << c.name;

        const auto& boxes = CAutomation::MessageBoxes();
        if (c.pszMessage)
        {
            ASSERT_EQ(boxes.size(), 1u) << c.name << ": one message per load";
            EXPECT_EQ(boxes[0].strText, c.pszMessage) << c.name;
            EXPECT_EQ(boxes[0].strCaption, "操作提示") << c.name;
            EXPECT_EQ(boxes[0].Icon(), MB_ICONWARNING) << c.name;
            EXPECT_TRUE(RootOnly(pView)) << c.name;
        }
        else
        {
            EXPECT_TRUE(boxes.empty()) << c.name;
            EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr) << c.name;
        }
        EXPECT_EQ(pView->m_bMaintainRight, c.bMaintain) << c.name;
        EXPECT_EQ(pView->m_bViewManageRight, c.bViewManage ? 1 : 0) << c.name;
        EXPECT_EQ(pView->m_bLoading, 0) << c.name;
        // Each pass removes its view before the next one resets the installation, so no view from
        // an earlier case is left working on replaced data.
        DeleteView(pView->GetSafeHwnd());
    }
}

TEST_F(Browsing, AdministratorLoadsWithoutAskingTheRightsTable)
{
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddItem(kView, kView, "A");
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    // Any statement on the rights table would fail now and withhold the right.
    ASSERT_TRUE(m_pInst->Execute(CSqlStatement("DROP TABLE ViewRightManage")));
    CUser admin("Admin");
    pView->m_pUser = &admin;
    // The load during CreateDesignView ran for a login without any rights, so its messages are
    // dropped here. What is checked below comes only from the load that ChooseEntry starts with
    // the administrator in m_pUser.
    CAutomation::Reset();

    pView->m_comboView.ChooseEntry(0);

    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    EXPECT_EQ(pView->m_strLogName, "Admin");
    EXPECT_EQ(pView->m_bViewManageRight, 1);
    EXPECT_EQ(pView->m_bSuperView, 1);
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
    // The user object is a local of this test and the view merely points to it. The view is still
    // there when the body ends, so the pointer has to be cleared before the object goes.
    pView->m_pUser = nullptr;
}

TEST_F(Browsing, ALoadAsksTheDatabaseAFixedHandfulOfTimes)
{
    // A user without administrator or super viewing rights takes the longest way: count and end
    // date of the right, the server date, the newest change record (for the live view) before the
    // rows and again after them, the bulk read and the top-level read.
    const CString strLogin = m_pInst->CurrentLogin();
    m_pInst->AddUser(strLogin);
    m_pInst->AddRight(strLogin, "视图管理");
    const struct
    {
        const char* pszView;
        int nTop;
        int nChildren;
    } kViews[] = {{"小视图", 2, 3}, {"大视图", 40, 100}};
    for (const auto& v : kViews)
    {
        m_pInst->AddView(v.pszView, v.pszView);
        m_pInst->AddViewRight(v.pszView, strLogin, "维护", "29991231");
        ASSERT_TRUE(m_pInst->Execute(CSqlStatement(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < CAST(? AS INTEGER)) "
            "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
            "SELECT ?, ?, ? || i, 'T' || i, 'H' FROM n",
            {CString::Formatted("%d", v.nTop), v.pszView, v.pszView, CString(v.pszView) + "-t"})));
        ASSERT_TRUE(m_pInst->Execute(CSqlStatement(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < CAST(? AS INTEGER)) "
            "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) "
            "SELECT ?, 'T1\\', ? || i, 'C' || i, 'H' FROM n",
            {CString::Formatted("%d", v.nChildren), v.pszView, CString(v.pszView) + "-c"})));
    }
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        CAutomation::Reset();
        const long nBefore = AdoStatementsRun();
        pView->m_comboView.ChooseEntry(i);
        const long nRun = AdoStatementsRun() - nBefore;
        EXPECT_TRUE(CAutomation::MessageBoxes().empty()) << kViews[i].pszView;
        EXPECT_EQ(pView->m_nRowCount, kViews[i].nTop + kViews[i].nChildren) << kViews[i].pszView;
        EXPECT_EQ(nRun, 7) << kViews[i].pszView;
    }
}

TEST_F(Browsing, ARightsReadThatFailsIsShownAndGrantsNothing)
{
    const struct
    {
        const char* name;
        const char* pszBreak; // makes one of the two reads of the rights table fail
    } cases[] = {
        {"count fails", "ALTER TABLE ViewRightManage RENAME TO ViewRightManageOld"},
        {"end date read fails", "ALTER TABLE ViewRightManage RENAME COLUMN EndDate TO EndDay"},
    };
    for (const auto& c : cases)
    {
        ResetInstallation();
        const CString strLogin = m_pInst->CurrentLogin();
        m_pInst->AddUser(strLogin);
        m_pInst->AddRight(strLogin, "视图管理");
        m_pInst->AddView(kView, kPrompt);
        m_pInst->AddItem(kView, kView, "A");
        m_pInst->AddViewRight(kView, strLogin, "维护", ""); // no end: a failed read must not look like this
        // The table is broken only after the fixture has written its rows, since those go into the
        // same table. Renaming the table fails the count already; renaming EndDate lets the count
        // succeed and fails the read after it, so each step is tested by itself.
        ASSERT_TRUE(m_pInst->Execute(CSqlStatement(c.pszBreak))) << c.name;
        CAutomation::Reset();

        CResourceMainView* pView = CreateDesignView();
        ASSERT_NE(pView, nullptr) << c.name;

        const auto& boxes = CAutomation::MessageBoxes();
        // The database error comes first and the refusal second. The user is told of the failure,
        // and the load then treats the right as not given.
        ASSERT_EQ(boxes.size(), 2u) << c.name;
        EXPECT_NE(boxes[0].strText.Find("数据库操作失败"), -1) << c.name;
        EXPECT_EQ(boxes[1].strText, kRightMissing) << c.name;
        EXPECT_EQ(pView->m_bMaintainRight, 0) << c.name;
        EXPECT_TRUE(RootOnly(pView)) << c.name;
        DeleteView(pView->GetSafeHwnd());
    }
}

TEST_F(Browsing, AFailedBulkReadIsShownAndTheLoadGoesOn)
{
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddItem(kView, kView, "A");
    m_pInst->AddItem(kView, "A\\", "B");
    // The bulk read names ProductDwgCode; the read of the top-level items does not.
    ASSERT_TRUE(
        m_pInst->Execute(CSqlStatement("ALTER TABLE QvresAll_View RENAME COLUMN ProductDwgCode TO Dwg")));
    CAutomation::Reset();

    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);

    const auto& boxes = CAutomation::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].strText.Find("数据库操作失败"), -1);
    EXPECT_NE(boxes[1].strText.Find("ProductDwgCode"), -1) << "the text of the failed statement";
    EXPECT_EQ(boxes[1].strCaption, "操作提示");
    EXPECT_EQ(pView->m_nRowCount, 0);
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr) << "the load goes on";
    EXPECT_EQ(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr);
    EXPECT_EQ(pView->m_tree.GetSelectedItem().GetItem(), pView->m_rootItem.GetItem());
    EXPECT_EQ(pView->m_bLoading, 0);
}

TEST_F(Browsing, CreateWayDecidesImageDataAndChildren)
{
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
    struct Case
    {
        const char* pszCode;
        const char* pszWay;
        int nTopImage;
        int nDeepImage;
        int nSelectedTop;
        int nSelectedDeep;
        DWORD_PTR dwData;
        bool bChildren;
    };
    // Only the exact values "H" and "" let an item have children. A lower-case "h" gets the same
    // images as "H" but no children, so the comparison respects letter case. "A" has image 10, 11
    // when selected, and item data 1 at both depths; the others show 2 at the top and 4 below,
    // selected or not.
    const Case cases[] = {
        {"PART", "A", 10, 10, 11, 11, 1, false}, {"HAND", "H", 2, 4, 2, 4, 0, true},
        {"EMPTY", "", 2, 4, 2, 4, 0, true},      {"LOWER", "h", 2, 4, 2, 4, 0, false},
        {"OTHER", "X", 2, 4, 2, 4, 0, false},
    };
    for (const Case& c : cases)
    {
        const CString strTop = CString("t") + c.pszCode;
        m_pInst->AddItem(kView, kView, strTop, c.pszWay);
        // Every item gets a child row in the table, even where the tree must show none. A missing
        // child thus proves that CreateWay decided it and not the lack of data. The deep items
        // hang under tHAND because that one keeps its children.
        m_pInst->AddItem(kView, strTop + "\\", "child");
        m_pInst->AddItem(kView, "tHAND\\", CString("d") + c.pszCode, c.pszWay);
        m_pInst->AddItem(kView, CString("tHAND\\d") + c.pszCode + "\\", "grandchild");
    }
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    CTreeCtrl& tree = pView->m_tree;
    for (const Case& c : cases)
    {
        const std::string strTop = std::string("t") + c.pszCode;
        const std::string strDeep = std::string("d") + c.pszCode;
        const HTREEITEM hTop = FindPath(tree, {kPrompt, strTop.c_str()});
        const HTREEITEM hDeep = FindPath(tree, {kPrompt, "tHAND", strDeep.c_str()});
        ASSERT_NE(hTop, nullptr) << c.pszCode;
        ASSERT_NE(hDeep, nullptr) << c.pszCode;
        // Starts at -1, which no case expects, so a call that leaves the values unset cannot pass
        // by chance.
        int nImage = -1;
        int nSelected = -1;
        tree.GetItemImage(hTop, nImage, nSelected);
        EXPECT_EQ(nImage, c.nTopImage) << c.pszCode;
        EXPECT_EQ(nSelected, c.nSelectedTop) << c.pszCode;
        tree.GetItemImage(hDeep, nImage, nSelected);
        EXPECT_EQ(nImage, c.nDeepImage) << c.pszCode;
        EXPECT_EQ(nSelected, c.nSelectedDeep) << c.pszCode;
        EXPECT_EQ(tree.GetItemData(hTop), c.dwData) << c.pszCode;
        EXPECT_EQ(tree.GetItemData(hDeep), c.dwData) << c.pszCode;
        EXPECT_EQ(tree.GetChildItem(hTop) != nullptr, c.bChildren) << c.pszCode;
        EXPECT_EQ(tree.GetChildItem(hDeep) != nullptr, c.bChildren) << c.pszCode;
    }
    int nRootImage = -1;
    int nRootSelected = -1;
    tree.GetItemImage(pView->m_rootItem, nRootImage, nRootSelected);
    EXPECT_EQ(nRootImage, 0);
    EXPECT_EQ(tree.GetItemData(pView->m_rootItem), 0u);
    // Five cases with four rows each, the top item, its child, the deep item and its grandchild,
    // make 20. The rows below items that may not have children are counted too.
    EXPECT_EQ(pView->m_nRowCount, 20) << "every row is read, reachable or not";
}

TEST_F(Browsing, PathConventionsPlaceEveryItemUnderItsParent)
{
    GrantBrowsing();
    struct Case
    {
        const char* name;
        const char* pszView;
        std::vector<std::pair<const char*, const char*>> rows; // PathName, Code
        std::vector<std::string> expected;
    };
    // PathName holds the labels from the top level down, each ended by a backslash; a top-level
    // row has the bare view name instead. So "B\X\" with Code Y lands under B only, although A has
    // an X as well. In the view named "A", path "A" is the top level and "A\" means the children
    // of item A, while the rows with paths "" and "Z\" find no parent and are not shown.
    const std::vector<Case> cases = {
        {"same code under two parents",
         "V",
         {{"V", "A"}, {"V", "B"}, {"A\\", "X"}, {"B\\", "X"}, {"B\\X\\", "Y"}},
         Labels({"P", "P/A", "P/A/X", "P/B", "P/B/X", "P/B/X/Y"})},
        {"wildcards in labels match only themselves",
         "V",
         {{"V", "A"}, {"A\\", "50%"}, {"A\\", "50_"}, {"A\\50%\\", "p"}, {"A\\50_\\", "u"}},
         Labels({"P", "P/A", "P/A/50%", "P/A/50%/p", "P/A/50_", "P/A/50_/u"})},
        {"top level only when the path is the view name",
         "A",
         {{"A", "A"}, {"A\\", "k"}, {"", "lost"}, {"Z\\", "orphan"}},
         Labels({"P", "P/A", "P/A/k"})},
        {"letter case of paths is ignored, children keep their order",
         "V",
         {{"V", "Ab"}, {"ab\\", "c2"}, {"AB\\", "c1"}, {"Ab\\", "c3"}},
         Labels({"P", "P/Ab", "P/Ab/c1", "P/Ab/c2", "P/Ab/c3"})},
        {"Chinese labels",
         "V",
         {{"V", "机床"}, {"机床\\", "车床"}, {"机床\\车床\\", "数控车床"}, {"机床\\", "铣床"}},
         Labels({"P", "P/机床", "P/机床/车床", "P/机床/车床/数控车床", "P/机床/铣床"})},
    };
    for (const Case& c : cases)
    {
        ResetInstallation();
        GrantBrowsing();
        // The views here are called V and A, so the setting has to name them for the load to start
        // by itself when the window is created.
        m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", c.pszView);
        m_pInst->AddView(c.pszView, "P");
        for (const auto& [pszPath, pszCode] : c.rows)
            m_pInst->AddItem(c.pszView, pszPath, pszCode);
        CResourceMainView* pView = CreateDesignView();
        ASSERT_NE(pView, nullptr) << c.name;
        EXPECT_EQ(TreePaths(pView->m_tree), c.expected) << c.name;
        DeleteView(pView->GetSafeHwnd());
    }
}

TEST_F(Browsing, DefaultViewComesFromTheSetting)
{
    const std::string strLong(120, 'v');
    const std::string strCut(99, 'v');
    struct Case
    {
        const char* name;
        const char* pszSetting; // null: key missing
        std::vector<std::pair<std::string, std::string>> views;
        int nSelected;
        const char* pszRootLabel; // null: empty tree
    };
    // The list position shows which row was matched. With a 120-character setting the full name
    // stands at 0 and its first 99 characters at 1; position 1 is expected, so the shortened text
    // is what gets compared. Of two rows with the same name the first wins, at position 1 with the
    // label 第一. A name that is not listed gives -1 and no tree, without falling back to another
    // view.
    const std::vector<Case> cases = {
        {"key missing", nullptr, {{"其他视图", "其他"}, {kView, kPrompt}}, 1, kPrompt},
        {"letter case ignored", "design", {{"Other", "O"}, {"Design", "D"}}, 1, "D"},
        {"two rows with one name",
         nullptr,
         {{"其他视图", "其他"}, {kView, "第一"}, {kView, "第二"}},
         1,
         "第一"},
        {"120 characters give 99", strLong.c_str(), {{strLong, "long"}, {strCut, "cut"}}, 1, "cut"},
        {"empty prompt", nullptr, {{kView, ""}}, 0, "未指定视图提示符..."},
        {"not in the list: nothing chosen",
         "无此视图",
         {{"其他视图", "其他"}, {kView, kPrompt}},
         -1,
         nullptr},
        {"not in the list and no view at all", "无此视图", {}, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        ResetInstallation();
        GrantBrowsing();
        if (c.pszSetting)
            m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", c.pszSetting);
        for (const auto& [strName, strPrompt] : c.views)
            m_pInst->AddView(strName, strPrompt);
        // The recorded messages are not cleared in this loop, so the check compares the count
        // before and after the view's creation instead of expecting zero.
        const size_t nBoxesBefore = CAutomation::MessageBoxes().size();
        CResourceMainView* pView = CreateDesignView();
        ASSERT_NE(pView, nullptr) << c.name;
        EXPECT_EQ(CAutomation::MessageBoxes().size(), nBoxesBefore) << c.name << ": no message";
        EXPECT_EQ(pView->m_comboView.GetCount(), static_cast<int>(c.views.size())) << c.name;
        EXPECT_EQ(pView->m_comboView.GetCurSel(), c.nSelected) << c.name;
        const HTREEITEM hRoot = pView->m_tree.GetRootItem();
        if (c.pszRootLabel)
        {
            ASSERT_NE(hRoot, nullptr) << c.name;
            EXPECT_EQ(pView->m_tree.GetItemText(hRoot), c.pszRootLabel) << c.name;
        }
        else
        {
            EXPECT_EQ(hRoot, nullptr) << c.name;
            EXPECT_TRUE(pView->m_strViewName.IsEmpty()) << c.name;
        }
        DeleteView(pView->GetSafeHwnd());
    }
}

// A setting that names no listed view: nothing chosen, no tree, no message, the page not told;
// the view the user then chooses loads.
TEST_F(Browsing, ADefaultViewThatNamesNoViewWaitsForTheUsersChoice)
{
    GrantBrowsing();
    m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", "已删除的视图");
    m_pInst->AddView("其他视图", "其他");
    m_pInst->AddView(kView, kPrompt);
    m_pInst->AddItem(kView, kView, "A");
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    EXPECT_EQ(pView->m_comboView.GetCurSel(), -1);
    EXPECT_EQ(pView->m_tree.GetCount(), 0u);
    EXPECT_TRUE(pView->m_strViewName.IsEmpty());
    EXPECT_EQ(LastPageRecord(PageLog()), "");

    pView->m_comboView.ChooseEntry(1);
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
    EXPECT_EQ(pView->m_strViewName, kView);
    EXPECT_EQ(TreePaths(pView->m_tree), Labels({kPrompt, "设计/A"}));
    EXPECT_EQ(LastPageRecord(PageLog()), "工程资源|||") << "the root of the chosen view is shown";
}

// The server's date decides an end date only: when it cannot be read, the load is refused with a
// message that says so and why, not that the right expired; a right without end needs no date.
TEST_F(Browsing, AnUnreadableServerDateIsSaidAsSuch)
{
    struct Case
    {
        const char* name;
        const char* pszEnd;
        bool bLoads;
    };
    const Case cases[] = {{"end date to check", "29991231", false}, {"no end date", "", true}};
    for (const Case& c : cases)
    {
        ResetInstallation();
        CAutomation::Reset();
        const CString strLogin = m_pInst->CurrentLogin();
        m_pInst->AddUser(strLogin);
        m_pInst->AddRight(strLogin, "视图管理");
        m_pInst->AddViewRight(kView, strLogin, "维护", c.pszEnd);
        m_pInst->AddView(kView, kPrompt);
        m_pInst->AddItem(kView, kView, "A");
        CResourceMainView* pView = nullptr;
        {
            // The inner block limits the failing clock to the creation of the view. The rows above
            // are written before it, and the registration is gone again before the results are
            // checked.
            CClockFails clock;
            pView = CreateDesignView();
        }
        ASSERT_NE(pView, nullptr) << c.name;
        const auto& boxes = CAutomation::MessageBoxes();
        if (c.bLoads)
        {
            EXPECT_TRUE(boxes.empty()) << c.name;
            EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr) << c.name;
        }
        else
        {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            // Position 0 means the message starts with this text; the next check only wants
            // SQLite's reason somewhere after it.
            EXPECT_EQ(boxes[0].strText.Find("无法读取服务器日期"), 0) << boxes[0].strText.ToUtf8();
            EXPECT_GE(boxes[0].strText.Find(CClockFails::kReason), 0) << boxes[0].strText.ToUtf8();
            EXPECT_EQ(boxes[0].strCaption, "操作提示");
            EXPECT_EQ(pView->m_bMaintainRight, 0) << c.name;
            EXPECT_TRUE(RootOnly(pView)) << c.name;
        }
        DeleteView(pView->GetSafeHwnd());
    }
}

// Gives each test a loaded tree with the single chain A, B, C below the root.
class Selection : public Browsing
{
protected:
    void SetUp() override
    {
        Browsing::SetUp();
        GrantBrowsing();
        m_pInst->AddView(kView, kPrompt);
        m_pInst->AddItem(kView, kView, "A");
        m_pInst->AddItem(kView, "A\\", "B");
        m_pInst->AddItem(kView, "A\\B\\", "C");
        m_pView = CreateDesignView();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests of this class
        // may use m_pView without checking it.
        ASSERT_NE(m_pView, nullptr);
    }
    CResourceMainView* m_pView = nullptr;
};

TEST_F(Selection, PageRecordNamesTheSelectedRow)
{
    struct Case
    {
        std::initializer_list<const char*> labels;
        const char* pszRecord; // kind|view|path|code
        const char* pszCurPath;
    };
    // A record carries the row's PathName and Code: C gives "A\B\" and "C", and the top-level A
    // gives the view name as its path. The root has no row, so its three fields stay empty, while
    // m_strCurPath still holds the view name. Going from C upwards makes every pass select an item
    // other than the one before.
    const Case cases[] = {
        {{kPrompt, "A", "B", "C"}, "工程资源|设计视图|A\\B\\|C", "A\\B\\"},
        {{kPrompt, "A", "B"}, "工程资源|设计视图|A\\|B", "A\\"},
        {{kPrompt, "A"}, "工程资源|设计视图|设计视图|A", kView},
        {{kPrompt}, "工程资源|||", kView},
    };
    for (const Case& c : cases)
    {
        const HTREEITEM hItem = FindPath(m_pView->m_tree, c.labels);
        ASSERT_NE(hItem, nullptr);
        m_pView->m_tree.SelectItem(hItem);
        EXPECT_EQ(LastPageRecord(PageLog()), c.pszRecord);
        EXPECT_EQ(m_pView->m_strCurPath, c.pszCurPath);
        EXPECT_EQ(m_pView->m_curItem.GetItem(), hItem);
        EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hItem);
    }
}

TEST_F(Selection, LoadingFlagKeepsCurrentItemAndPage)
{
    const HTREEITEM hA = FindPath(m_pView->m_tree, {kPrompt, "A"});
    const HTREEITEM hC = FindPath(m_pView->m_tree, {kPrompt, "A", "B", "C"});
    m_pView->m_tree.SelectItem(hA);
    const size_t nLogLines = PageLog().size();
    const int nSearchUpdates = CQVPDMSearchFunction::GetCurTreeItemUpdates();

    // Sets by hand the flag that a load holds while it fills the tree, so that a change of
    // selection arrives in the middle of a supposed load.
    m_pView->m_bLoading = 1;
    m_pView->m_tree.SelectItem(hC);
    // Clearing the flag does not make up for the skipped change: the checks below run with it at 0
    // and still find A as the current item, although the tree itself has moved to C.
    m_pView->m_bLoading = 0;

    EXPECT_EQ(m_pView->m_curItem.GetItem(), hA);
    EXPECT_EQ(m_pView->m_strCurPath, kView);
    EXPECT_EQ(PageLog().size(), nLogLines);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItemUpdates(), nSearchUpdates + 1) << "still told";
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hA);
}

TEST_F(Selection, CursorsOfTwoTreeObjectsNameTheSameItem)
{
    const HTREEITEM hB = FindPath(m_pView->m_tree, {kPrompt, "A", "B"});
    CTreeCtrlEx other;
    // The second tree object never held this item, so the equality can only come from the item
    // handle and not from the tree object the cursor names.
    EXPECT_TRUE(m_pView->IsSameItem(CTreeCursor(hB, &m_pView->m_tree), CTreeCursor(hB, &other)));
    EXPECT_FALSE(m_pView->IsSameItem(CTreeCursor(hB, &m_pView->m_tree), m_pView->m_rootItem));
}

class Locate : public Browsing
{
};

TEST_F(Locate, SelectsTheItemThePathNames)
{
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
    // Labels chosen to trip a simple split or search: A below A, blanks around S, AB beginning
    // like A, and a label containing byte 0x5C as the second half of a two-byte character, which
    // must not be taken for a path separator.
    const std::pair<const char*, const char*> rows[] = {
        {kView, "A"},  {"A\\", "B"},          {"A\\", "A"}, {"A\\B\\", "D"}, {kView, " S "}, {" S \\", "T"},
        {kView, "AB"}, {kView, "X\x81\x5CY"}, {kView, "Q"}, {"Q\\", "R"},    {"Q\\", "R2"},  {"Q\\R2\\", "Z"},
    };
    for (const auto& [pszPath, pszCode] : rows)
        m_pInst->AddItem(kView, pszPath, pszCode);
    // Two children "R" under Q would collide on the table's key; the second is added to the tree.
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    CTreeCtrl& tree = pView->m_tree;
    const HTREEITEM hQ = FindPath(tree, {kPrompt, "Q"});
    const HTREEITEM hR2 = FindPath(tree, {kPrompt, "Q", "R2"});
    tree.SetItemText(hR2, "R"); // now Q holds two children labelled R; Z is under the second
    CCommandBase* pCommands = CommandBase(pView->GetSafeHwnd());

    struct Case
    {
        const char* pszArgument;
        std::vector<const char*> expected; // labels from the root; empty: the selection stays
    };
    // Fields are separated by "@^" and the second one is the path, in which each label needs its
    // closing backslash; further fields are ignored. In the argument starting with 0x81 0x40, the
    // 0x40 is the second half of a character, so the "^" after it separates nothing and the path
    // is "AB\". "Q\R\Z\" moves nothing: Z lies under the second R. "ab\" finds no item, so labels
    // are matched with letter case, unlike the paths in the table.
    const Case cases[] = {
        {"A\\B\\", {}},
        {"x@^A\\B\\", {kPrompt, "A", "B"}},
        {"x@^A\\B\\@^third@^fourth", {kPrompt, "A", "B"}},
        {"x@^A\\B", {}},
        {"x@^A\\A\\", {kPrompt, "A"}},
        {"x@^A\\B\\D\\", {kPrompt, "A", "B", "D"}},
        {"x@^设计\\", {kPrompt}},
        {"x@^ S \\S\\", {kPrompt, " S "}},
        {"x@^S\\", {}},
        {"x@^ab\\", {}},
        {"x@^X\x81\x5CY\\", {kPrompt, "X\x81\x5CY"}},
        {"\x81\x40^A\\@^AB\\", {kPrompt, "AB"}},
        {"x@^Q\\R\\Z\\", {}},
        {"x@^", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        // Every pass starts from Q, which no case expects as its target, so an argument that does
        // nothing can be told from one that selects.
        tree.SelectItem(hQ);
        const HTREEITEM hBefore = tree.GetSelectedItem();
        const CString strPathBefore = pView->m_strCurPath;

        // The command returns 0 whether or not the path names an item, so only the selection shows
        // what happened.
        EXPECT_EQ(pCommands->ExecuteCommand("Locate", c.pszArgument), 0) << c.pszArgument;

        if (c.expected.empty())
        {
            EXPECT_EQ(tree.GetSelectedItem(), hBefore) << c.pszArgument;
            EXPECT_EQ(pView->m_strCurPath, strPathBefore) << c.pszArgument;
            continue;
        }
        HTREEITEM hExpected = nullptr;
        // Walks down one label at a time; the null parent at the start stands for the top of the
        // tree, so the first label is that of the root.
        for (const char* pszLabel : c.expected)
            hExpected = FindChild(tree, hExpected, pszLabel);
        ASSERT_NE(hExpected, nullptr) << c.pszArgument;
        EXPECT_EQ(tree.GetSelectedItem(), hExpected) << c.pszArgument;
        EXPECT_EQ(pView->m_curItem.GetItem(), hExpected) << c.pszArgument << ": the page was told";
    }
}

// The database away when the view opens: the user is told as a failed read is told, the tree holds
// one item to call 刷新 on, and 刷新 once the database is back opens the view.
TEST_F(Browsing, WithoutADatabaseTheViewSaysSoAndRefreshOpensItOnceItIsBack)
{
    m_pInst->AddView(kView, kPrompt);
    const std::filesystem::path database = m_pInst->Path("data/pdm.sqlite");
    const std::filesystem::path away = database.string() + ".away";
    std::filesystem::rename(database, away);
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr) << "the window exists all the same";
    const auto& boxes = CAutomation::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText.Find("数据库操作失败"), 0) << boxes[0].strText.ToUtf8();
    EXPECT_EQ(boxes[0].Icon(), MB_ICONERROR);
    EXPECT_EQ(pView->m_comboView.GetCount(), 0);
    EXPECT_TRUE(pView->m_strViewName.IsEmpty());
    ASSERT_EQ(pView->m_tree.GetCount(), 1u);
    EXPECT_GE(pView->m_tree.GetItemText(pView->m_rootItem).Find("无法读取数据库"), 0);

    std::filesystem::rename(away, database);
    CAutomation::ChooseNextMenuItem(3); // 刷新
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
    EXPECT_EQ(pView->m_comboView.GetCount(), 1);
    EXPECT_EQ(pView->m_strViewName, kView);
    EXPECT_EQ(pView->m_tree.GetItemText(pView->m_rootItem), kPrompt);
}

TEST_F(Browsing, FailedViewListReadShowsTheErrorAndTheStatement)
{
    ASSERT_TRUE(m_pInst->Execute(CSqlStatement("DROP TABLE ViewManage")));
    CResourceMainView* pView = CreateDesignView();
    ASSERT_NE(pView, nullptr);
    const auto& boxes = CAutomation::MessageBoxes();
    // A failed list read gives two messages in a fixed order, the error itself and then the
    // statement that caused it. No view can be chosen after that, so no rights message follows.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Icon(), MB_ICONERROR) << "the error report comes first";
    EXPECT_GE(boxes[1].strText.Find("ViewManage"), 0) << "then the text of the failed statement";
    EXPECT_EQ(boxes[1].strCaption, "操作提示");
    EXPECT_EQ(boxes[1].Icon(), MB_ICONWARNING);
    EXPECT_EQ(pView->m_comboView.GetCount(), 0);
    EXPECT_TRUE(pView->m_strViewName.IsEmpty());
}

TEST_F(Browsing, PostgresGivesTheSameTreeAndRights)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    struct Case
    {
        const char* name;
        const char* pszEnd;
        bool bLoads;
    };
    const Case cases[] = {{"right without end", "", true}, {"expired right", "20000101", false}};
    for (const Case& c : cases)
    {
        ResetInstallation(CTestDb::Postgres);
        CAutomation::Reset();
        const CString strLogin = m_pInst->CurrentLogin();
        m_pInst->AddUser(strLogin);
        m_pInst->AddRight(strLogin, "视图管理");
        m_pInst->AddViewRight(kView, strLogin, "维护", c.pszEnd);
        m_pInst->AddView(kView, kPrompt);
        // "50%" and "50_" are siblings with one child each, and a "50%" also stands under B. If
        // the server took the path for a pattern, u would turn up under "50%" or p under "50_".
        // The paths "ab\" and "AB\" both have to find the item Ab, although PostgreSQL compares
        // text with regard to letter case by default.
        const std::pair<const char*, const char*> rows[] = {
            {kView, "机床"}, {"机床\\", "50%"}, {"机床\\", "50_"}, {"机床\\50%\\", "p"}, {"机床\\50_\\", "u"},
            {kView, "Ab"},   {"ab\\", "c2"},    {"AB\\", "c1"},    {kView, "B"},         {"B\\", "50%"},
        };
        for (const auto& [pszPath, pszCode] : rows)
            m_pInst->AddItem(kView, pszPath, pszCode);
        CResourceMainView* pView = CreateDesignView();
        ASSERT_NE(pView, nullptr) << c.name;
        if (c.bLoads)
        {
            EXPECT_TRUE(CAutomation::MessageBoxes().empty()) << c.name;
            // Siblings in the order the server sorts their codes; compared as a set of paths here.
            std::vector<std::string> paths = TreePaths(pView->m_tree);
            std::sort(paths.begin(), paths.end());
            // Ten rows and the root make eleven paths, so a lost item or one shown twice breaks
            // the comparison as surely as a misplaced one.
            std::vector<std::string> expected = {"设计",          "设计/Ab",        "设计/Ab/c1",
                                                 "设计/Ab/c2",    "设计/B",         "设计/B/50%",
                                                 "设计/机床",     "设计/机床/50%",  "设计/机床/50%/p",
                                                 "设计/机床/50_", "设计/机床/50_/u"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(paths, expected) << c.name;
        }
        else
        {
            ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u) << c.name;
            EXPECT_EQ(CAutomation::MessageBoxes()[0].strText, kRightExpired) << c.name;
            EXPECT_TRUE(RootOnly(pView)) << c.name;
        }
        DeleteView(pView->GetSafeHwnd());
    }
}
