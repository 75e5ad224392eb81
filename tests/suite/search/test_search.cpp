// The search module's record of the tree and the item the user stands on.
#include "search/qvpdmsearchfunction.h"

#include <gtest/gtest.h>

TEST(SearchFunction, RecordsTheLatestItemAsACopy)
{
    CTreeCtrlEx tree;
    const int nBefore = CQVPDMSearchFunction::GetCurTreeItemUpdates();
    const auto hFirst = reinterpret_cast<HTREEITEM>(0x10);
    const auto hSecond = reinterpret_cast<HTREEITEM>(0x20);
    CTreeCursor cursor(hFirst, &tree);
    CQVPDMSearchFunction::SetCurTreeItem(cursor);
    cursor = CTreeCursor(hSecond, nullptr); // the module keeps its own copy
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hFirst);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetTree(), &tree);
    CQVPDMSearchFunction::SetCurTreeItem(cursor);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItem().GetItem(), hSecond);
    EXPECT_EQ(CQVPDMSearchFunction::GetCurTreeItemUpdates(), nBefore + 2);
    EXPECT_EQ(CQVPDMSearchFunction::m_pTreeEx, nullptr) << "no tree until a view hands one over";
}
