// A rename through the user's item editor on fuzzed rows. The first '?' line is "n|new label":
// the n-th item in tree order gets the new label. The editor either refuses, and then not a row
// changes, or the item's row holds the new label exactly and every row whose path starts with the
// item's old child prefix (ignoring letter case, as the database does) has the new prefix in its
// place, unless the names differ only in case; the item becomes one made by hand, since the editor
// opens with that choice; no other row and no other value changes. For an item made by hand, the
// tree shown afterwards is the tree a refresh then loads.
#include "fuzzview.h"

#include "platform/automation.h"
#include "resource.h"
#include "testsupport/treeclick.h"

#include "storage/viewpaths.h"

#include <cstdlib>

namespace
{
constexpr size_t kMaxRows = 60;
constexpr UINT kItemModify = 5; // of an item's menu
enum
{
    kUpCode,
    kPath,
    kCode,
    kProductDwgCode,
    kPartCode,
    kCreateWay
};

void Items(CTreeCursor item, std::vector<CTreeCursor>& items)
{
    for (CTreeCursor child = item.GetChild(); !child.IsNull(); child = child.GetNextSibling())
    {
        items.push_back(child);
        Items(child, items);
    }
}

// The path name an item's row holds, from the labels above it.
CString PathOf(CTreeCursor item, CTreeCursor root)
{
    CString strPath;
    for (CTreeCursor parent = item.GetParent(); parent.GetItem() != root.GetItem(); parent = parent.GetParent())
        strPath = parent.GetText() + "\\" + strPath;
    return strPath.IsEmpty() ? CString(CFuzzView::kViewName) : strPath;
}

bool StartsWithNoCase(const CString& strText, const CString& strPrefix)
{
    return strText.GetLength() >= strPrefix.GetLength() &&
           gbk::CompareNoCase(strText.Left(strPrefix.GetLength()).View(), strPrefix.View()) == 0;
}

// The record of the item editor, or null when it did not open.
const CDialogRecord* RunRename(CFuzzView& fuzz, CTreeCursor item, const CString& strLabel)
{
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::ChooseNextMenuItem(kItemModify);
    CAutomation::ScriptNextDialog(
        IDD_VIEW_ITEM, CDialogScript().SetText(IDC_ITEM_NAME, strLabel.GetString()).Press(IDOK).Press(IDCANCEL));
    RightClickTreeItem(fuzz.View().m_tree, item.GetItem());
    for (const CDialogRecord& record : CAutomation::Dialogs())
        if (record.nTemplateID == IDD_VIEW_ITEM)
            return &record;
    return nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CFuzzInput input = ParseFuzzInput(data, size, kMaxRows);
    if (input.questions.empty())
        return 0;
    const std::string& strQuestion = input.questions[0];
    const size_t nBar = strQuestion.find('|');
    const size_t nIndex = std::strtoul(strQuestion.substr(0, nBar).c_str(), nullptr, 10);
    // What an edit box gives back for the text: a user types characters, never broken bytes.
    const CString strTyped =
        CString::FromUtf16(FromDatabase(nBar == std::string::npos ? std::string() : strQuestion.substr(nBar + 1))
                               .ToUtf16());

    CFuzzView& fuzz = CFuzzView::Get();
    fuzz.Load(input.rows);
    CResourceMainView& view = fuzz.View();
    std::vector<CTreeCursor> items;
    Items(view.m_tree.GetRootItem(), items);
    if (items.empty())
        return 0;
    const CTreeCursor item = items[nIndex % items.size()];
    const CString strOldLabel = item.GetText();
    const CString strPath = PathOf(item, view.m_tree.GetRootItem());
    // A label holding a backslash, or an empty one, makes paths ambiguous: the rows below an item
    // "a\" have the path "a\\", as do the rows below an empty label under "a". Such rows show
    // under one place or both, and a rename's prefix rewrite moves every row its prefix matches;
    // the tree then differs from a refresh until the user refreshes.
    bool bAmbiguous = false;
    for (const CTreeCursor& other : items)
        if (other.GetText().IsEmpty() || other.GetText().Find('\\') >= 0)
            bAmbiguous = true;
    const std::vector<std::vector<CString>> before = fuzz.StoredRows();
    const CDialogRecord* pEditor = RunRename(fuzz, item, strTyped);
    const std::vector<std::vector<CString>> after = fuzz.StoredRows();
    FUZZ_CHECK(after.size() == before.size());
    if (!pEditor || pEditor->nResult != IDOK)
    {
        // A refusal says why.
        FUZZ_CHECK(!pEditor || !CAutomation::MessageBoxes().empty());
        FUZZ_CHECK(after == before);
        return 0;
    }

    // The renamed row: the one whose code changed from the old label at the item's path.
    const CString strOldPrefix = CViewPaths::ChildPrefix(CFuzzView::kViewName, strPath, strOldLabel);
    const CString strNewPrefix = CViewPaths::ChildPrefix(CFuzzView::kViewName, strPath, strTyped);
    const bool bMoves = strTyped.CompareNoCase(strOldLabel) != 0;
    int nRenamed = 0;
    bool bWasByHand = false;
    bool bAdopts = false;
    for (size_t i = 0; i < before.size(); ++i)
    {
        std::vector<CString> expected = before[i];
        // The table holds one row per path and code, ignoring letter case, as the database compares.
        if (expected[kCode] == strOldLabel && expected[kPath].CompareNoCase(strPath) == 0)
        {
            bWasByHand = expected[kCreateWay] == "H" || expected[kCreateWay].IsEmpty();
            expected[kCode] = strTyped;
            // The editor opens with "made by hand" chosen, for a modification too.
            expected[kCreateWay] = "H";
            ++nRenamed;
        }
        if (bMoves && !StartsWithNoCase(expected[kPath], strOldPrefix) &&
            StartsWithNoCase(expected[kPath], strNewPrefix))
            bAdopts = true;
        if (bMoves && StartsWithNoCase(expected[kPath], strOldPrefix))
            expected[kPath] = strNewPrefix + expected[kPath].Mid(strOldPrefix.GetLength());
        FUZZ_CHECK(after[i] == expected);
    }
    FUZZ_CHECK(nRenamed == 1);

    // An item that was not made by hand is shown as it was until the next refresh, which then
    // shows what its new create way says; rows that already waited below the new name (their
    // parent gone) join the item at the next refresh as well.
    if (!bWasByHand || bAdopts || bAmbiguous)
        return 0;
    const std::vector<std::vector<std::string>> shown = fuzz.TreeLabels();
    fuzz.Refresh();
    FUZZ_CHECK(fuzz.TreeLabels() == shown);
    return 0;
}
