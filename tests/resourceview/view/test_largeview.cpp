// A large view: every row that the path conventions reach is in the tree, counted against the
// database, including an item with 5,000 children and Chinese labels everywhere.
#include "viewfixture.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeView>

namespace
{
constexpr const char* kView = "大视图";
constexpr int kRows = 200000;
constexpr int kWideChildren = 5000;

class CRowWriter
{
public:
    explicit CRowWriter(CTestInstallation& inst) : m_pConnection(inst.Connection())
    {
        m_pConnection->BeginTrans();
    }
    ~CRowWriter() { m_pConnection->CommitTrans(); }
    void Add(const CString& strPath, const CString& strCode, const char* pszWay = "H")
    {
        m_pConnection->Execute(CSqlStatement(
            "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, ?)",
            {kView, strPath, CString::Formatted("L%07d", m_nRows), strCode, pszWay}));
        ++m_nRows;
    }
    int Rows() const { return m_nRows; }

private:
    _ConnectionPtr m_pConnection;
    int m_nRows = 0;
};

// Labels whose GBK order differs from the database's order of the same text in UTF-8.
CString Label(int n)
{
    static const char* const kWords[] = {"机床", "刀具", "夹具", "量具", "模具", "Ab", "aB", "工装"};
    return CString::Formatted("%s%d", kWords[n % 8], n);
}

void FillView(CRowWriter& rows)
{
    rows.Add(kView, "宽项");
    for (int i = 0; i < kWideChildren; ++i)
        rows.Add("宽项\\", CString::Formatted("子项%04d", i), i % 7 == 0 ? "A" : "H");
    // Deep and bushy parts: top items with children and grandchildren, some bound to parts.
    for (int t = 0; rows.Rows() < kRows - 2000; ++t)
    {
        const CString strTop = CString::Formatted("顶层%03d", t);
        rows.Add(kView, strTop, t % 11 == 5 ? "A" : "H");
        for (int c = 0; c < 40 && rows.Rows() < kRows - 2000; ++c)
        {
            const CString strChild = Label(c);
            rows.Add(strTop + "\\", strChild, c % 13 == 3 ? "A" : (c % 17 == 4 ? "h" : ""));
            for (int g = 0; g < 30 && rows.Rows() < kRows - 2000; ++g)
                rows.Add(strTop + "\\" + strChild + "\\", Label(g + 100));
        }
    }
    // Rows that nothing reaches: no such parent, or a parent bound to a part.
    while (rows.Rows() < kRows)
        rows.Add(CString::Formatted("无父项%d\\", rows.Rows()), "孤儿");
}

int CountItems(CTreeCtrl& tree, HTREEITEM hItem)
{
    int n = 1;
    for (HTREEITEM h = tree.GetChildItem(hItem); h; h = tree.GetNextSiblingItem(h))
        n += CountItems(tree, h);
    return n;
}
} // namespace

// What the load's progress window showed each time the load let the application paint.
struct CLoadSample
{
    CString strStage;
    int nValue;
    int nMaximum;
    bool bModal;
    bool bTreePainted;
};

class CLoadWatcher
{
public:
    CLoadWatcher()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Sample(); });
        m_timer.start();
    }
    const std::vector<CLoadSample>& Samples() const { return m_samples; }

private:
    void Sample()
    {
        bool bTreePainted = false;
        for (QWidget* pWidget : QApplication::allWidgets())
            bTreePainted = bTreePainted || (qobject_cast<QTreeView*>(pWidget) && pWidget->updatesEnabled());
        for (QWidget* pWidget : QApplication::topLevelWidgets())
        {
            if (auto* pProgress = qobject_cast<QProgressDialog*>(pWidget))
                m_samples.push_back({FromQString(pProgress->labelText()), pProgress->value(), pProgress->maximum(),
                                     pProgress->windowModality() == Qt::ApplicationModal, bTreePainted});
        }
    }

    QTimer m_timer;
    std::vector<CLoadSample> m_samples;
};

class LargeView : public CViewFixture
{
};

// The rows are read, then the tree is built; the window takes no input, and the tree is not painted
// while it is incomplete.
void ExpectLoadProgress(const std::vector<CLoadSample>& samples)
{
    const CString strReading = "正在读取视图的数据...";
    const CString strBuilding = "正在建立视图树...";
    int nReading = 0, nBuilding = 0, nLast = -1;
    for (const CLoadSample& sample : samples)
    {
        EXPECT_TRUE(sample.bModal);
        if (sample.strStage == strReading)
        {
            EXPECT_EQ(nBuilding, 0) << "reading after building";
            ++nReading;
            continue;
        }
        ASSERT_EQ(sample.strStage, strBuilding);
        ++nBuilding;
        EXPECT_EQ(sample.nMaximum, kRows);
        EXPECT_GE(sample.nValue, nLast);
        EXPECT_FALSE(sample.bTreePainted) << "at " << sample.nValue;
        nLast = sample.nValue;
    }
    EXPECT_GT(nReading, 0);
    EXPECT_GT(nBuilding, 10) << "a hundredth of the stage at a time";
    EXPECT_GT(nLast, kRows / 2);
}

TEST_F(LargeView, ShowsEveryReachableRow)
{
    GrantBrowsing();
    m_pInst->AddView(kView, "大");
    m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", kView);
    {
        CRowWriter rows(*m_pInst);
        FillView(rows);
    }
    ASSERT_EQ(
        m_pInst->QueryCount(CSqlStatement("SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {kView})),
        kRows);
    // The rows the conventions reach: top-level rows, then the children of every hand-made item.
    const long long nReachable = m_pInst->QueryCount(
        CSqlStatement("WITH RECURSIVE reach(prefix, way) AS ("
                      " SELECT Code || '\\', CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ?"
                      " UNION ALL"
                      " SELECT reach.prefix || v.Code || '\\', v.CreateWay FROM reach"
                      " JOIN QvresAll_View v ON v.ViewName = ? AND v.PathName = reach.prefix"
                      " WHERE reach.way = 'H' COLLATE BINARY OR reach.way = '')"
                      " SELECT count(*) FROM reach",
                      {kView, kView, kView}));
    ASSERT_GT(nReachable, 150000);

    CLoadWatcher watcher;
    HWND hView = CreateView();
    ASSERT_NE(hView, nullptr);
    CResourceMainView* pView = View(hView);
    CTreeCtrl& tree = pView->m_tree;
    ExpectLoadProgress(watcher.Samples());
    EXPECT_TRUE(AfxGetWidget(tree.GetSafeHwnd())->updatesEnabled()) << "painted again once complete";

    EXPECT_EQ(pView->m_nRowCount, kRows);
    EXPECT_EQ(CountItems(tree, pView->m_rootItem), nReachable + 1) << "every reachable row and the root";
    const HTREEITEM hWide = FindPath(tree, {"大", "宽项"});
    ASSERT_NE(hWide, nullptr);
    int nWide = 0;
    HTREEITEM hLast = nullptr;
    for (HTREEITEM h = tree.GetChildItem(hWide); h; h = tree.GetNextSiblingItem(h), ++nWide)
        hLast = h;
    EXPECT_EQ(nWide, kWideChildren);
    EXPECT_EQ(tree.GetItemText(hLast), CString::Formatted("子项%04d", kWideChildren - 1)) << "in Code order";
}
