// A generated view, deep and wide, with paths in mixed letter case: the tree the view shows is,
// item by item, the tree a recursive query on the database reaches.
#include "viewfixture.h"

#include "admin/viewgenerator.h"
#include "platform/afxwin.h"
#include "resource.h"
#include "testsupport/postgresserver.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// Serves as the view's name and also as the PathName of its top-level rows, which is why Fill
// passes it as a path and ReachedRows binds it three times.
constexpr const char* kView = "生成视图";

// One row the recursive query reached. ReachedRows fills it by position, so the order of the
// fields matters there.
struct CExpected
{
    CString strCode;
    CString strWay;
    CString strPrefix; // the child prefix, for hand-made items
};

// Numbers the hand-written rows X000001, X000002 and so on. The count lives in the writer, so the
// numbers stay distinct only while one writer adds the rows.
class CRowWriter
{
public:
    explicit CRowWriter(CTestInstallation& inst) : m_inst(inst) {}
    void Add(const CString& strPath, const CString& strCode, const char* pszWay = "H")
    {
        m_inst.AddItem(kView, strPath, strCode, pszWay, CString::Formatted("X%06d", ++m_nRows));
    }

private:
    CTestInstallation& m_inst;
    int m_nRows = 0;
};
} // namespace

// Fill writes the view, ReachedRows walks it in SQL, and ExpectSameTree loads it through
// CreateView and compares the two. Fill has to run first, and after any change of installation,
// since the helpers work on whatever database m_pInst holds at that moment. The exact total
// checked at the end is tied to the rows Fill adds, so the two must change together.
class GeneratedView : public CViewFixture
{
protected:
    void Fill()
    {
        GrantBrowsing();
        m_pInst->SetSetting("ZUZIR功能配置", "默认视图名称", kView);
        CViewGenerator::COptions options;
        options.strViewName = kView;
        options.nRows = 6000;
        options.shape = CViewGenerator::Deep;
        options.nChildren = 3;
        options.strDate = "20260102";
        // The total in ExpectSameTree counts these 6000 rows as reachable, so a shorter result
        // would upset it.
        ASSERT_EQ(CViewGenerator::Generate(m_pInst->Connection(), options), 6000);
        CRowWriter rows(*m_pInst);
        m_pInst->Connection()->BeginTrans(); // one commit, not one per row
        // A wide item, children under paths that differ in letter case (as a database whose keys
        // are case-sensitive holds them), a part with rows below it, other create ways, rows
        // that nothing reaches.
        rows.Add(kView, "宽");
        // Codes are written from 项1499 down to 项0000, so a tree in insertion order would fail.
        // Every fifth row is a part, 300 of the 1500.
        for (int i = 0; i < 1500; ++i)
            rows.Add("宽\\", CString::Formatted("项%04d", 1499 - i), i % 5 == 0 ? "A" : "H");
        rows.Add(kView, "Mix");
        const char* const kMixPaths[] = {"Mix\\", "MIX\\", "mix\\"};
        // Neighbouring codes land under different spellings: m29 under Mix\, m28 under MIX\, m27
        // under mix\. They come out as m00 to m29 only if the three spellings are merged before
        // sorting.
        for (int i = 0; i < 30; ++i)
            rows.Add(kMixPaths[i % 3], CString::Formatted("m%02d", 29 - i));
        // A fourth spelling, one level down: m07 itself was written under MIX\, while the query
        // builds its prefix as Mix\m07\.
        rows.Add("mIX\\m07\\", "孙");
        rows.Add("Mix\\", "零件", "A");
        rows.Add("Mix\\零件\\", "不可见");
        // A small h is neither a part nor hand-made: the item shows with the plain image, but the
        // row below it must stay out of the tree.
        rows.Add("Mix\\", "小写", "h");
        rows.Add("Mix\\小写\\", "不可见");
        rows.Add("无父项\\", "孤儿");
        // Siblings whose order in the databases (UTF-8, letters lowered) is not their GBK bytes' order,
        // written in neither.
        rows.Add(kView, "序");
        // Expected order: [, _x, a, B, Z, 一, 啊, 节点A, 节点b, ａ, 😀. No two of these are equal once
        // lowered, so the order has no ties.
        for (const char* pszCode : {"ａ", "_x", "啊", "B", "一", "a", "节点b", "[", "节点A", "Z", "😀"})
            rows.Add("序\\", pszCode);
        m_pInst->Connection()->CommitTrans();
    }

    // The reachable rows by their parent's child prefix, siblings in the database's Code order.
    std::map<std::string, std::vector<CExpected>> ReachedRows()
    {
        // On PostgreSQL the texts are taken out of citext, and compared and sorted as the view does.
        const bool bSqlite = m_pInst->Db() == CTestDb::Sqlite;
        const CString strText =
            bSqlite ? "WITH RECURSIVE reach(prefix, code, way, parent) AS ("
                      " SELECT Code || '\\', Code, CreateWay, '' FROM QvresAll_View WHERE ViewName = ? AND "
                      "PathName = ?"
                      " UNION ALL"
                      " SELECT r.prefix || v.Code || '\\', v.Code, v.CreateWay, r.prefix FROM reach r"
                      " JOIN QvresAll_View v ON v.ViewName = ? AND v.PathName = r.prefix"
                      " WHERE r.way = 'H' COLLATE BINARY OR r.way = '' OR r.way IS NULL)"
                      " SELECT prefix, code, way, parent FROM reach ORDER BY parent, code"
                    : "WITH RECURSIVE reach(prefix, code, way, parent) AS ("
                      " SELECT (Code || '\\')::text COLLATE \"C\", Code::text COLLATE \"C\", CreateWay::text "
                      "COLLATE \"C\","
                      " ''::text COLLATE \"C\" FROM QvresAll_View WHERE ViewName = ? AND PathName = ?"
                      " UNION ALL"
                      " SELECT (r.prefix || v.Code || '\\')::text COLLATE \"C\", v.Code::text COLLATE \"C\","
                      " v.CreateWay::text COLLATE \"C\", r.prefix FROM reach r"
                      " JOIN QvresAll_View v ON v.ViewName = ? AND v.PathName = r.prefix::citext"
                      " WHERE r.way = 'H' OR r.way = '' OR r.way IS NULL)"
                      " SELECT prefix, code, way, parent FROM reach ORDER BY parent, lower(code)";
        const CSqlStatement statement(strText, {kView, kView, kView});
        std::map<std::string, std::vector<CExpected>> byParent;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, m_pInst->Connection());
        // Columns arrive as prefix, code, way, parent, hence the indices 1, 2, 0 for the fields.
        // Appending keeps the query's sibling order; top-level rows have the empty parent.
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            byParent[pRecordset->GetText(3).ToStdString()].push_back(
                {pRecordset->GetText(1), pRecordset->GetText(2), pRecordset->GetText(0)});
        pRecordset->Close();
        return byParent;
    }

    void ExpectSameTree()
    {
        const auto byParent = ReachedRows();
        HWND hView = CreateView();
        ASSERT_NE(hView, nullptr);
        CTreeCtrl& tree = View(hView)->m_tree;
        const HTREEITEM hRoot = View(hView)->m_rootItem.GetItem();
        ASSERT_NE(hRoot, nullptr);
        long nCompared = 0;
        struct CPending
        {
            HTREEITEM hParent;
            std::string strPrefix;
            bool bTop;
        };
        // A stack of items whose children are still to be compared. The root starts with the empty
        // prefix, the key of the top-level rows; the order of the visits does not affect the
        // result.
        std::vector<CPending> pending{{hRoot, "", true}};
        while (!pending.empty())
        {
            // Copied, because the push_back below may move the vector's elements.
            const CPending item = pending.back();
            pending.pop_back();
            const auto found = byParent.find(item.strPrefix);
            const std::vector<CExpected> none;
            // A hand-made item without rows below it has no key in the map; the empty list then
            // requires that the tree shows no children either.
            const std::vector<CExpected>& expected = found == byParent.end() ? none : found->second;
            HTREEITEM hChild = tree.GetChildItem(item.hParent);
            for (const CExpected& row : expected)
            {
                ASSERT_NE(hChild, nullptr)
                    << "missing " << row.strCode.ToUtf8() << " under " << item.strPrefix;
                ASSERT_EQ(tree.GetItemText(hChild), row.strCode)
                    << "under " << CString(item.strPrefix.c_str()).ToUtf8();
                const bool bPart = row.strWay == "A";
                const bool bByHand = row.strWay == "H" || row.strWay.IsEmpty();
                int nImage = 0, nSelected = 0;
                tree.GetItemImage(hChild, nImage, nSelected);
                // Only direct children of the root take the top-level image; a part has the same
                // image pair at any depth.
                const int nPlain = item.bTop ? TREE_IMAGE_TOP_LEVEL : TREE_IMAGE_DEEPER;
                EXPECT_EQ(nImage, bPart ? TREE_IMAGE_PART : nPlain);
                EXPECT_EQ(nSelected, bPart ? TREE_IMAGE_PART_SELECTED : nPlain);
                EXPECT_EQ(tree.GetItemData(hChild), bPart ? 1u : 0u);
                // The same rule as the query's WHERE. For other ways the tree must stop here, even
                // where rows exist below, as under 零件 and 小写.
                if (bByHand)
                    pending.push_back({hChild, row.strPrefix.ToStdString(), false});
                else
                    EXPECT_EQ(tree.GetChildItem(hChild), nullptr);
                hChild = tree.GetNextSiblingItem(hChild);
                ++nCompared;
            }
            // The loop used up the expected rows, so a sibling left over is an item the query did
            // not reach.
            EXPECT_EQ(hChild, nullptr)
                << "more items than rows under " << CString(item.strPrefix.c_str()).ToUtf8();
        }
        // The terms follow Fill: generated rows, 宽 and its children, Mix and its 30, 孙, 零件 with
        // 小写, 序 and its 11, together 7547. The two 不可见 rows and 孤儿 are left out. The tree holds
        // one more item, the root.
        EXPECT_EQ(nCompared, 6000 + 1 + 1500 + 1 + 30 + 1 + 2 + 1 + 11);
        EXPECT_EQ(tree.GetCount(), static_cast<UINT>(nCompared + 1));
    }
};

TEST_F(GeneratedView, ShowsTheTreeARecursiveQueryReachesOnSqlite)
{
    Fill();
    ExpectSameTree();
}

TEST_F(GeneratedView, ShowsTheTreeARecursiveQueryReachesOnPostgres)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    // Must come before Fill, which writes into the current installation; ReachedRows then picks
    // the PostgreSQL query from it.
    ResetInstallation(CTestDb::Postgres);
    Fill();
    ExpectSameTree();
}
