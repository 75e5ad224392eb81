// Tree control. Items carry a label (GBK), an image pair (the second shown while the item is the
// selected one) and pointer-sized item data. HTREEITEM values stay valid until their item is deleted.
// Appending is constant time; nothing walks the whole tree on select or expand.
//
// Notifications reach the parent's message map synchronously:
// - TVN_SELCHANGED (NMTREEVIEW: itemOld/itemNew with hItem and lParam, action TVC_*) whenever the
//   selected item changes: by SelectItem/TVM_SELECTITEM before the call returns, by the user, and when
//   deleting removes the selected item (the next sibling, else the previous, else the parent is
//   selected; DeleteAllItems leaves no selection, itemNew.hItem null).
// - NM_RCLICK (NMHDR) on a right click, without changing the selection; GetCursorPos answers the
//   click's screen position while the handler runs.
// - NM_CLICK, NM_DBLCLK likewise for the left button.
#pragma once

#include "platform/wnd.h"

class CImageList;

class CTreeCtrl : public CWnd
{
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    HTREEITEM InsertItem(LPTVINSERTSTRUCT lpInsertStruct);
    HTREEITEM InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                         UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);

    // Appends a last child under hParent (TVI_ROOT or null: at top level) that holds strText itself,
    // shared rather than copied, with its images and item data given at once.
    HTREEITEM AppendItem(HTREEITEM hParent, const CString& strText, int nImage, int nSelectedImage,
                         LPARAM lParam);
    // Between the two, items are added, changed and removed without the widget hearing of each one:
    // it is told once, at the end, and shows again what is expanded and selected. Selection changes
    // are notified as always. Nothing in between may run a message loop that takes input (no
    // message box); a progress window may repaint the application while the tree itself is not
    // painted (SetRedraw(FALSE)). Pairs nest; see CTreeBulkInsert.
    void BeginBulkInsert();
    void EndBulkInsert();

    BOOL SetItem(TVITEM* pItem);
    BOOL SetItem(HTREEITEM hItem, UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    BOOL
    GetItem(TVITEM* pItem) const; // TVIF_TEXT copies into pszText/cchTextMax, cut at a character boundary
    CString GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const;

    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM hItem) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetParentItem(HTREEITEM hItem) const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const;
    BOOL ItemHasChildren(HTREEITEM hItem) const;
    UINT GetCount() const;

    BOOL Expand(HTREEITEM hItem, UINT nCode);
    BOOL SelectItem(HTREEITEM hItem); // TVGN_CARET: also expands the ancestors
    BOOL Select(HTREEITEM hItem, UINT nCode);
    BOOL EnsureVisible(HTREEITEM hItem);
    BOOL DeleteItem(HTREEITEM hItem); // with its sub-tree; TVI_ROOT deletes everything
    BOOL DeleteAllItems();

    // Item under a point in the tree window's coordinates (its top-left corner is 0, 0); null when
    // the point is beside the items.
    HTREEITEM HitTest(POINT pt, UINT* pFlags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const;
    // The item's row in client coordinates; FALSE when it is not shown (an ancestor is collapsed).
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;

    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    HIMAGELIST GetImageList(int nImageListType) const;

protected:
    // The TVM_* messages, for SendMessage on the tree's handle.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Begins a bulk insert for its lifetime.
class CTreeBulkInsert
{
public:
    explicit CTreeBulkInsert(CTreeCtrl& tree) : m_tree(tree) { m_tree.BeginBulkInsert(); }
    ~CTreeBulkInsert() { m_tree.EndBulkInsert(); }
    CTreeBulkInsert(const CTreeBulkInsert&) = delete;
    CTreeBulkInsert& operator=(const CTreeBulkInsert&) = delete;

private:
    CTreeCtrl& m_tree;
};
