// The search index follows the writes' own statements in their transactions, on both databases,
// and init fills it for an installation made before it.
#include "storage/pdmschema.h"
#include "storage/searchstatements.h"
#include "storage/viewstatements.h"
#include "testsupport/dbparam.h"

#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "设计视图";

// "path|label|field" of each result, in their order.
std::vector<std::string> Found(const _ConnectionPtr& pConnection, const char* pszText)
{
    CItemSearch::CScope scope;
    scope.bEveryView = true;
    std::vector<std::string> found;
    for (const CSearchHit& hit : CItemSearch::Run(pConnection, pszText, scope).hits)
        found.push_back((hit.LocatePath() + "|" + CSearchHit::FieldName(hit.field)).ToStdString());
    return found;
}

std::string Line(const char* pszPath, const char* pszField)
{
    return (CString(pszPath) + "|" + pszField).ToStdString();
}

class SearchIndex : public CDbTest
{
protected:
    void SetUp() override
    {
        CDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Inst().GrantBrowsing(); // PostgreSQL decides who sees a view for the session role
        Inst().AddView(kView, "设计");
        Inst().AddItem(kView, kView, "Alpha组件", "H", "N0001");
        Inst().AddItem(kView, "Alpha组件\\", "轴承座", "H", "N0002");
        Inst().AddDocument("N0002", "装配图纸");
    }
    _ConnectionPtr Db() { return Inst().Connection(); }
};
} // namespace

TEST_P(SearchIndex, RenameMoveAndDeleteAreSeenAtTheirCommitAndARollbackLeavesNothing)
{
    // A rename of the item and its sub-tree's paths, in one transaction.
    CViewItemRow row;
    row.strViewName = kView;
    row.strPathName = kView;
    row.strCode = "Beta组件";
    row.strUpCode = "N0001";
    row.strCreateWay = "H";
    Db()->BeginTrans();
    Db()->Execute(CViewStatements::UpdateItem(row, "Alpha组件"));
    Db()->Execute(CViewStatements::UpdateSubTreePaths(kView, "Alpha组件\\", "Beta组件\\", Db()->GetDriver()));
    Db()->RollbackTrans();
    EXPECT_EQ(Found(Db(), "alpha"), (std::vector<std::string>{Line("Alpha组件\\", "名称")}));
    Db()->BeginTrans();
    Db()->Execute(CViewStatements::UpdateItem(row, "Alpha组件"));
    Db()->Execute(CViewStatements::UpdateSubTreePaths(kView, "Alpha组件\\", "Beta组件\\", Db()->GetDriver()));
    Db()->CommitTrans();
    EXPECT_TRUE(Found(Db(), "alpha").empty());
    EXPECT_EQ(Found(Db(), "BETA"), (std::vector<std::string>{Line("Beta组件\\", "名称")}));
    EXPECT_EQ(Found(Db(), "轴承"), (std::vector<std::string>{Line("Beta组件\\轴承座\\", "名称")}));
    EXPECT_EQ(Found(Db(), "图纸"), (std::vector<std::string>{Line("Beta组件\\轴承座\\", "文档名称")}));

    // A move to the top.
    Db()->Execute(CViewStatements::UpdateItemPath(kView, "Beta组件\\", "轴承座", kView));
    EXPECT_EQ(Found(Db(), "承座"), (std::vector<std::string>{Line("轴承座\\", "名称")}));

    // The documents, then the item.
    Db()->Execute(CViewStatements::DeleteDocumentsOfItem("N0002"));
    EXPECT_TRUE(Found(Db(), "图纸").empty());
    Db()->Execute(CViewStatements::DeleteItem(kView, kView, "轴承座"));
    EXPECT_TRUE(Found(Db(), "承座").empty());
    EXPECT_TRUE(Found(Db(), "0002").empty());
}

TEST_P(SearchIndex, InitFillsTheIndexOfAnInstallationMadeBeforeIt)
{
    CSearchIndex::Drop(Db());
    ASSERT_FALSE(CSearchIndex::Exists(Db()));
    std::vector<std::pair<long long, long long>> progress;
    CPdmSchema::AddMissing(Db(),
                           [&](long long nDone, long long nAll) { progress.emplace_back(nDone, nAll); });
    ASSERT_TRUE(CSearchIndex::Exists(Db()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(2LL, 2LL));
    EXPECT_EQ(Found(Db(), "承座"), (std::vector<std::string>{Line("Alpha组件\\轴承座\\", "名称")}));
    EXPECT_EQ(Found(Db(), "图纸"), (std::vector<std::string>{Line("Alpha组件\\轴承座\\", "文档名称")}));
    // And it is kept from then on.
    Inst().AddItem(kView, kView, "新轴承");
    EXPECT_EQ(Found(Db(), "轴承").size(), 2u);
}

// A server indexed by an earlier version gets the search's current functions from init (their
// settings included), with its rows kept.
TEST_P(SearchIndex, InitGivesAnExistingIndexTheCurrentFunctions)
{
    if (Db()->GetDriver() == CAdoDriver::Sqlite)
        GTEST_SKIP() << "SQLite's index has no functions";
    const auto Settings = [&]
    {
        return Inst().QueryText({"SELECT coalesce(array_to_string(proconfig, ','), '') FROM pg_proc WHERE "
                                 "proname = 'qv_search' AND pronamespace = current_schema()::regnamespace"});
    };
    ASSERT_NE(Settings().Find("work_mem"), -1) << Settings().ToUtf8();
    ASSERT_TRUE(Inst().Execute({"ALTER FUNCTION qv_search(text, text, integer) RESET work_mem"}));
    ASSERT_EQ(Settings().Find("work_mem"), -1);
    CPdmSchema::AddMissing(Db(), {});
    EXPECT_NE(Settings().Find("work_mem"), -1) << Settings().ToUtf8();
    EXPECT_EQ(Found(Db(), "承座"), (std::vector<std::string>{Line("Alpha组件\\轴承座\\", "名称")}));
}

QV_INSTANTIATE_DB_TEST(SearchIndex);
