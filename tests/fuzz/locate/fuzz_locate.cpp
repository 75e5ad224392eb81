// The Locate argument against a real tree. The rows of the input build the view's tree; each '?'
// line is then given to Locate as it stands, and every item is located by its own path. An item
// whose labels can be written as a path (no backslash or "@^" inside a label, no label cut short
// inside a character), and whose ancestors each come first among their same-labelled siblings, is
// selected; where the parent's trimmed label equals the item's own, the parent is selected instead.
#include "fuzzview.h"

namespace
{
constexpr size_t kMaxRows = 60;
constexpr size_t kMaxLocated = 300;

CTreeCursor Selected(CResourceMainView& view)
{
    return view.m_tree.GetSelectedItem();
}

int Locate(CFuzzView& fuzz, const CString& strArgument)
{
    return fuzz.Commands().ExecuteCommand("Locate", strArgument.GetString());
}

// The label closes with its backslash, which is found where the label ends.
bool IsPathComponent(const CString& strLabel)
{
    const CString strComponent = strLabel + "\\";
    return gbk::Find(strComponent.View(), "\\") == strLabel.GetLength();
}

bool IsFirstWithItsLabel(CTreeCursor item)
{
    const CString strLabel = item.GetText();
    for (CTreeCursor sibling = item.GetParent().GetChild(); sibling.GetItem() != item.GetItem();
         sibling = sibling.GetNextSibling())
        if (sibling.GetText() == strLabel)
            return false;
    return true;
}

// The path of an item below the root, or false when no path names it.
bool WritePath(CTreeCursor item, CTreeCursor root, CString& strPath)
{
    strPath.Empty();
    for (CTreeCursor cursor = item; cursor.GetItem() != root.GetItem(); cursor = cursor.GetParent())
    {
        const CString strLabel = cursor.GetText();
        if (!IsPathComponent(strLabel) || !IsFirstWithItsLabel(cursor))
            return false;
        strPath = strLabel + "\\" + strPath;
    }
    return gbk::Find(strPath.View(), "@^") < 0;
}

void LocateEveryItem(CFuzzView& fuzz, CTreeCursor item, CTreeCursor root, size_t& nLocated)
{
    for (CTreeCursor child = item.GetChild(); !child.IsNull() && nLocated < kMaxLocated;
         child = child.GetNextSibling())
    {
        ++nLocated;
        CString strPath;
        if (WritePath(child, root, strPath))
        {
            FUZZ_CHECK(Locate(fuzz, "x@^" + strPath + "@^y") == 0);
            CString strParentLabel = item.GetText();
            const bool bParent = strParentLabel.Trim() == child.GetText();
            FUZZ_CHECK(Selected(fuzz.View()).GetItem() == (bParent ? item : child).GetItem());
        }
        LocateEveryItem(fuzz, child, root, nLocated);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CFuzzInput input = ParseFuzzInput(data, size, kMaxRows);
    CFuzzView& fuzz = CFuzzView::Get();
    fuzz.Load(input.rows);
    CResourceMainView& view = fuzz.View();
    const CTreeCursor root = view.m_tree.GetRootItem();
    FUZZ_CHECK(!root.IsNull());

    for (const std::string& strQuestion : input.questions)
    {
        const CTreeCursor before = Selected(view);
        FUZZ_CHECK(Locate(fuzz, FromDatabase(strQuestion)) == 0);
        // Without the separator nothing is located.
        if (gbk::Find(FromDatabase(strQuestion).View(), "@^") < 0)
            FUZZ_CHECK(Selected(view).GetItem() == before.GetItem());
    }
    FUZZ_CHECK(Locate(fuzz, CString("x@^") + CFuzzView::kPrompt + "\\") == 0);
    FUZZ_CHECK(Selected(view).GetItem() == root.GetItem());
    size_t nLocated = 0;
    LocateEveryItem(fuzz, root, root, nLocated);
    return 0;
}
