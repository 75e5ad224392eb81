// A copyable value naming one tree item and its tree; a null item names no item.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <cstddef>

class CTreeCtrlEx;

class CTreeCursor
{
public:
    CTreeCursor() = default;
    CTreeCursor(HTREEITEM hTreeItem, CTreeCtrlEx* pTree) : m_hTreeItem(hTreeItem), m_pTree(pTree) {}

    HTREEITEM GetItem() const { return m_hTreeItem; }
    CTreeCtrlEx* GetTree() const { return m_pTree; }
    operator HTREEITEM() const { return m_hTreeItem; }
    bool IsNull() const { return m_hTreeItem == nullptr; }

    // Appends a new last child under this item (at top level for a null item) and returns it;
    // a null cursor when the cursor has no tree.
    CTreeCursor AddTail(const char* pszText, int nImage) const;
    // The same with the selected image and the item data given at once; the item shares strText.
    CTreeCursor AddTail(const CString& strText, int nImage, int nSelectedImage, LPARAM lParam) const;
    CTreeCursor GetChild() const;
    CTreeCursor GetNextSibling() const;
    CTreeCursor GetParent() const;
    CString GetText() const;

private:
    static constexpr bool LayoutIsItemThenTree();

    HTREEITEM m_hTreeItem = nullptr;
    CTreeCtrlEx* m_pTree = nullptr;
};

// The page record carries a cursor in place: the item handle first, then the tree.
constexpr bool CTreeCursor::LayoutIsItemThenTree()
{
    static_assert(offsetof(CTreeCursor, m_hTreeItem) == 0);
    static_assert(offsetof(CTreeCursor, m_pTree) == sizeof(void*));
    static_assert(sizeof(CTreeCursor) == 2 * sizeof(void*));
    return true;
}
