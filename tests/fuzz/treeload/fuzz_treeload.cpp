// The tree load on fuzzed rows, in the real view: after a refresh the tree holds, below the root
// item, exactly the items the rows describe (compared as sets of label paths, since the order is
// the database's), every row is read, and the root item is selected.
#include "fuzzview.h"

#include <algorithm>

namespace
{
using CLabels = std::vector<std::string>; // the labels from the top-level item down

constexpr size_t kMaxRows = 200;
constexpr size_t kMaxItems = 5000; // rows that repeat under case-folded paths multiply items

bool IsByHand(const std::string& strWay)
{
    return strWay == "H" || strWay.empty();
}

// The items below an item whose children's rows have the path strPrefix (ignoring letter case).
// False when there are more than kMaxItems.
bool ExpectChildren(const std::vector<CFuzzRow>& rows, const CString& strPrefix, CLabels& trail,
                    std::vector<CLabels>& items)
{
    for (const CFuzzRow& row : rows)
    {
        const CString strPath = FromDatabase(row.strPath);
        if (gbk::CompareNoCase(strPath.View(), strPrefix.View()) != 0)
            continue;
        const CString strLabel = FromDatabase(row.strCode);
        trail.push_back(std::string(strLabel.View()));
        items.push_back(trail);
        const bool bOk = items.size() <= kMaxItems &&
                         (row.strCreateWay == "A" || !IsByHand(row.strCreateWay) ||
                          ExpectChildren(rows, strPath + strLabel + "\\", trail, items));
        trail.pop_back();
        if (!bOk)
            return false;
    }
    return true;
}

bool ExpectTree(const std::vector<CFuzzRow>& rows, std::vector<CLabels>& items)
{
    CLabels trail;
    for (const CFuzzRow& row : rows)
    {
        // Top-level rows: the path is the view's name, as the database compares it.
        if (FoldAsciiCase(row.strPath) != FoldAsciiCase(CFuzzView::kViewName))
            continue;
        const CString strLabel = FromDatabase(row.strCode);
        trail.assign(1, std::string(strLabel.View()));
        items.push_back(trail);
        if (items.size() > kMaxItems)
            return false;
        if (row.strCreateWay != "A" && IsByHand(row.strCreateWay) &&
            !ExpectChildren(rows, strLabel + "\\", trail, items))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CFuzzInput input = ParseFuzzInput(data, size, kMaxRows);
    std::vector<CLabels> expected;
    if (!ExpectTree(input.rows, expected))
        return 0; // too many items for a quick run
    CFuzzView& fuzz = CFuzzView::Get();
    fuzz.Load(input.rows);
    CResourceMainView& view = fuzz.View();

    const CTreeCursor root = view.m_tree.GetRootItem();
    FUZZ_CHECK(!root.IsNull() && root.GetText() == CFuzzView::kPrompt);
    FUZZ_CHECK(root.GetNextSibling().IsNull());
    FUZZ_CHECK(view.m_tree.GetSelectedItem().GetItem() == root.GetItem());
    FUZZ_CHECK(view.m_nRowCount == static_cast<int>(input.rows.size()));
    std::sort(expected.begin(), expected.end());
    FUZZ_CHECK(fuzz.TreeLabels() == expected);
    return 0;
}
