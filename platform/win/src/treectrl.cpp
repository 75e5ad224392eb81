/*
 * Carries out the tree control's calls and TVM_ messages on the tree widget and its model. An
 * HTREEITEM is a plain pointer to an item, so reads go straight to its fields, while inserting,
 * selecting, expanding and deleting go through the view. View() finds the tree widget anew for
 * each call that needs it, and without one such a call gives null, zero, FALSE or an empty text.
 * Item pointers are not checked against the tree, so a caller must not pass one whose item was
 * deleted.
 */
#include "platform/treectrl.h"

#include "platform/dlgtemplate.h"
#include "platform/imagelist.h"
#include "qvtreeview.h"

#include <algorithm>

namespace
{
CQvTreeView* View(QWidget* p)
{
    // The cast gives null for a null widget as well as for one of another class, so callers have a
    // single test to make.
    return qobject_cast<CQvTreeView*>(p);
}
} // namespace

BOOL CTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_TREEVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

HTREEITEM CTreeCtrl::InsertItem(LPTVINSERTSTRUCT lpInsertStruct)
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView || !lpInsertStruct)
        return nullptr;
    // TVI_ROOT is a marker and not an item that could be dereferenced; it becomes null here, which
    // stands for the top level, as in AppendItem.
    HTREEITEM hParent = lpInsertStruct->hParent == TVI_ROOT ? nullptr : lpInsertStruct->hParent;
    const TVITEM& item = lpInsertStruct->item;
    // The text counts only with its mask bit set and a pointer given; otherwise the item starts
    // without text.
    const CString strText = (item.mask & TVIF_TEXT) && item.pszText ? CString(item.pszText) : CString();
    _TREEITEM* pItem = pView->Insert(hParent, lpInsertStruct->hInsertAfter, strText);
    // A value whose mask bit is missing stays at the zero that _TREEITEM starts with.
    if (item.mask & TVIF_IMAGE)
        pItem->nImage = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE)
        pItem->nSelectedImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM)
        pItem->lParam = item.lParam;
    return pItem;
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    TVINSERTSTRUCT tvis{};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = nMask;
    // The structure's text pointer is not const because GetItem writes through it. Inserting only
    // reads the text, so the cast does no harm.
    tvis.item.pszText = const_cast<LPSTR>(lpszItem);
    tvis.item.iImage = nImage;
    tvis.item.iSelectedImage = nSelectedImage;
    tvis.item.state = nState;
    tvis.item.stateMask = nStateMask;
    tvis.item.lParam = lParam;
    return InsertItem(&tvis);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter)
{
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0,
                      hParent, hInsertAfter);
}

// The short way for filling large trees: no TVINSERTSTRUCT and no mask, so all three values are
// set whatever they are, and the text is already a CString.
HTREEITEM CTreeCtrl::AppendItem(HTREEITEM hParent, const CString& strText, int nImage, int nSelectedImage,
                                LPARAM lParam)
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView)
        return nullptr;
    _TREEITEM* pItem = pView->Insert(hParent == TVI_ROOT ? nullptr : hParent, TVI_LAST, strText);
    pItem->nImage = nImage;
    pItem->nSelectedImage = nSelectedImage;
    pItem->lParam = lParam;
    return pItem;
}

void CTreeCtrl::BeginBulkInsert()
{
    if (CQvTreeView* pView = View(m_pWidget))
        pView->BeginBulkInsert();
}

void CTreeCtrl::EndBulkInsert()
{
    if (CQvTreeView* pView = View(m_pWidget))
        pView->EndBulkInsert();
}

// Writes only what the mask names, which lets SetItemText, SetItemData and SetItemImage pass zeros
// for the rest.
BOOL CTreeCtrl::SetItem(TVITEM* pItem)
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView || !pItem || !pItem->hItem)
        return FALSE;
    _TREEITEM* p = pItem->hItem;
    // With a null text the old one stays, and the call still returns TRUE.
    if ((pItem->mask & TVIF_TEXT) && pItem->pszText)
        p->strText = pItem->pszText;
    if (pItem->mask & TVIF_IMAGE)
        p->nImage = pItem->iImage;
    if (pItem->mask & TVIF_SELECTEDIMAGE)
        p->nSelectedImage = pItem->iSelectedImage;
    if (pItem->mask & TVIF_PARAM)
        p->lParam = pItem->lParam;
    // The expanded bit is acted on only if stateMask names it: state 0 with stateMask
    // TVIS_EXPANDED collapses the item, state 0 with stateMask 0 leaves it alone.
    if ((pItem->mask & TVIF_STATE) && (pItem->stateMask & TVIS_EXPANDED))
        pView->ExpandItem(p, (pItem->state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE);
    // Comes after all the fields are written, so that whatever is refreshed by it reads the new
    // values.
    pView->Model()->ItemChanged(p);
    return TRUE;
}

BOOL CTreeCtrl::SetItem(HTREEITEM hItem, UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage,
                        UINT nState, UINT nStateMask, LPARAM lParam)
{
    // Filled by position: the two literal zeros are cchTextMax and cChildren, which SetItem does
    // not read.
    TVITEM item{nMask, hItem,  nState,         nStateMask, const_cast<LPSTR>(lpszItem),
                0,     nImage, nSelectedImage, 0,          lParam};
    return SetItem(&item);
}

// The mask chooses what is filled in; fields of the structure it does not name keep what the
// caller had there.
BOOL CTreeCtrl::GetItem(TVITEM* pItem) const
{
    if (!View(m_pWidget) || !pItem || !pItem->hItem)
        return FALSE;
    const _TREEITEM* p = pItem->hItem;
    if ((pItem->mask & TVIF_TEXT) && pItem->pszText && pItem->cchTextMax > 0)
    {
        // cchTextMax counts the terminator: with 10 the text is cut at 9 at most, which leaves the
        // tenth place for the final zero.
        const int n = gbk::CutAtBoundary(p->strText.View(), pItem->cchTextMax - 1);
        std::copy(p->strText.GetString(), p->strText.GetString() + n, pItem->pszText);
        pItem->pszText[n] = '\0';
    }
    if (pItem->mask & TVIF_IMAGE)
        pItem->iImage = p->nImage;
    if (pItem->mask & TVIF_SELECTEDIMAGE)
        pItem->iSelectedImage = p->nSelectedImage;
    if (pItem->mask & TVIF_PARAM)
        pItem->lParam = p->lParam;
    if (pItem->mask & TVIF_STATE)
        pItem->state = GetItemState(pItem->hItem, pItem->stateMask);
    // A flag and not a count: an item with five children gives 1.
    if (pItem->mask & TVIF_CHILDREN)
        pItem->cChildren = p->children.empty() ? 0 : 1;
    return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    // The item is read only while the tree widget exists, since items belong to the model behind
    // it and a handle may outlive them.
    return hItem && View(m_pWidget) ? hItem->strText : CString();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCTSTR lpszItem)
{
    return SetItem(hItem, TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    return hItem && View(m_pWidget) ? static_cast<DWORD_PTR>(hItem->lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    return SetItem(hItem, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const
{
    if (!hItem || !View(m_pWidget))
        return FALSE;
    nImage = hItem->nImage;
    nSelectedImage = hItem->nSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage)
{
    return SetItem(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
}

// No state bits are stored in an item. They are put together here from bExpanded and the model's
// caret, so there is no second copy to keep in step.
UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView || !hItem)
        return 0;
    UINT nState = 0;
    if (hItem->bExpanded)
        nState |= TVIS_EXPANDED;
    if (pView->Model()->m_pCaret == hItem)
        nState |= TVIS_SELECTED;
    // For the expanded caret item, a mask of TVIS_SELECTED gives just that bit, and a mask of 0
    // gives 0.
    return nState & nStateMask;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    return GetNextItem(nullptr, TVGN_ROOT);
}
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const
{
    return GetNextItem(hItem, TVGN_CHILD);
}
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const
{
    return GetNextItem(hItem, TVGN_NEXT);
}
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM hItem) const
{
    return GetNextItem(hItem, TVGN_PREVIOUS);
}
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const
{
    return GetNextItem(hItem, TVGN_PARENT);
}
HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    return GetNextItem(nullptr, TVGN_CARET);
}

// The single place where the tree is walked; the small getters above only choose the code. Null
// means that there is no such item, and also that the code is not known.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView)
        return nullptr;
    // The model's root is not a row of the tree: it is the parent of the top-level items, and
    // callers get null instead of it when they ask for a parent.
    _TREEITEM* pRoot = pView->Model()->Root();
    // An index past the end gives null, which covers an empty tree, an item without children and
    // the last sibling alike.
    auto child = [](const _TREEITEM* p, size_t n)
    { return n < p->children.size() ? p->children[n] : nullptr; };
    switch (nCode)
    {
    case TVGN_ROOT:
        return child(pRoot, 0);
    case TVGN_CARET:
        return pView->Model()->m_pCaret;
    case TVGN_CHILD:
        // Null and TVI_ROOT both mean the top level, so the first child is then the first root
        // item.
        return child(hItem && hItem != TVI_ROOT ? hItem : pRoot, 0);
    case TVGN_NEXT:
        // nRow is the item's index among its parent's children, so no search is needed: the last
        // of three, at row 2, asks for 3 and gets null.
        return hItem ? child(hItem->pParent, static_cast<size_t>(hItem->nRow) + 1) : nullptr;
    case TVGN_PREVIOUS:
        // Row 0 is ruled out before the subtraction, which is unsigned and would wrap around.
        return hItem && hItem->nRow > 0 ? child(hItem->pParent, static_cast<size_t>(hItem->nRow) - 1)
                                        : nullptr;
    case TVGN_PARENT:
        return hItem && hItem->pParent != pRoot ? hItem->pParent : nullptr;
    case TVGN_FIRSTVISIBLE:
        // indexAt takes viewport coordinates, so a point just inside the corner hits the topmost
        // row on display, however far the tree is scrolled.
        return CQvTreeModel::ItemOf(pView->indexAt(QPoint(1, 1)));
    case TVGN_NEXTVISIBLE:
        // indexBelow goes by the rows laid out, not by siblings: it enters an expanded item's
        // children and passes over those of a collapsed one.
        return hItem ? CQvTreeModel::ItemOf(pView->indexBelow(pView->Model()->IndexOf(hItem))) : nullptr;
    case TVGN_PREVIOUSVISIBLE:
        return hItem ? CQvTreeModel::ItemOf(pView->indexAbove(pView->Model()->IndexOf(hItem))) : nullptr;
    default:
        return nullptr;
    }
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const
{
    return hItem && !hItem->children.empty();
}

UINT CTreeCtrl::GetCount() const
{
    CQvTreeView* pView = View(m_pWidget);
    return pView ? static_cast<UINT>(pView->Model()->Count()) : 0;
}

BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode)
{
    CQvTreeView* pView = View(m_pWidget);
    return pView ? pView->ExpandItem(hItem, nCode) : FALSE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM hItem)
{
    return Select(hItem, TVGN_CARET);
}

BOOL CTreeCtrl::Select(HTREEITEM hItem, UINT nCode)
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView)
        return FALSE;
    // A selection made by the program goes out as TVC_UNKNOWN, which tells it apart from one made
    // by mouse or keyboard.
    if (nCode == TVGN_CARET)
        return pView->SelectCaret(hItem, TVC_UNKNOWN);
    if (nCode == TVGN_FIRSTVISIBLE && hItem)
    {
        pView->scrollTo(pView->Model()->IndexOf(hItem), QAbstractItemView::PositionAtTop);
        return TRUE;
    }
    return nCode == TVGN_DROPHILITE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem)
{
    CQvTreeView* pView = View(m_pWidget);
    return pView ? pView->EnsureItemVisible(hItem) : FALSE;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem)
{
    CQvTreeView* pView = View(m_pWidget);
    return pView ? pView->DeleteItem(hItem) : FALSE;
}

BOOL CTreeCtrl::DeleteAllItems()
{
    CQvTreeView* pView = View(m_pWidget);
    return pView ? pView->DeleteAll() : FALSE;
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* pFlags) const
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView)
        return nullptr;
    // The point comes relative to the whole control, while the view looks items up relative to its
    // viewport, which may start further in because of a frame.
    const QPoint ptViewport = pView->viewport()->mapFrom(pView, QPoint(pt.x, pt.y));
    return pView->ItemAt(ptViewport, pFlags);
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* pHitTestInfo) const
{
    if (!pHitTestInfo)
        return nullptr;
    pHitTestInfo->hItem = HitTest(pHitTestInfo->pt, &pHitTestInfo->flags);
    return pHitTestInfo->hItem;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const
{
    CQvTreeView* pView = View(m_pWidget);
    if (!pView || !hItem || !lpRect)
        return FALSE;
    // An item below a collapsed ancestor has no rectangle, even if its direct parent is expanded,
    // so the whole chain is tested. The model's root is left out, as it is not a row.
    for (const _TREEITEM* p = hItem->pParent; p && p != pView->Model()->Root(); p = p->pParent)
    {
        if (!p->bExpanded)
            return FALSE;
    }
    QRect rc = pView->visualRect(pView->Model()->IndexOf(hItem));
    if (rc.isEmpty())
        return FALSE;
    // QRect's right and bottom are the last pixels inside, RECT's are one past them. A viewport
    // 200 wide gives 199 here and 200 after the + 1 below.
    if (!bTextOnly)
        rc.setLeft(0), rc.setRight(pView->viewport()->width() - 1);
    *lpRect = RECT{rc.left(), rc.top(), rc.right() + 1, rc.bottom() + 1};
    return TRUE;
}

CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    CQvTreeView* pView = View(m_pWidget);
    if (pView && nImageListType == TVSIL_NORMAL)
        pView->SetImages(pImageList ? pImageList->m_hImageList : nullptr);
    return nullptr; // there are no temporary image list objects for the previous list
}

HIMAGELIST CTreeCtrl::GetImageList(int nImageListType) const
{
    CQvTreeView* pView = View(m_pWidget);
    return pView && nImageListType == TVSIL_NORMAL ? pView->Model()->m_hImageList : nullptr;
}

LRESULT CTreeCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // What lParam holds depends on the message. This is only a cast, so it does no harm where
    // lParam points at a structure instead.
    auto item = reinterpret_cast<HTREEITEM>(lParam);
    switch (message)
    {
    case TVM_INSERTITEM:
        return reinterpret_cast<LRESULT>(InsertItem(reinterpret_cast<LPTVINSERTSTRUCT>(lParam)));
    case TVM_DELETEITEM:
        return DeleteItem(item);
    case TVM_EXPAND:
        return Expand(item, static_cast<UINT>(wParam));
    case TVM_GETITEMRECT:
    {
        auto* pRect = reinterpret_cast<RECT*>(lParam);
        if (!pRect)
            return FALSE;
        // By the convention of this message the caller puts the item handle at the start of the
        // rectangle. It must be copied out first, because GetItemRect writes its result over it.
        HTREEITEM hItem = *reinterpret_cast<HTREEITEM*>(pRect);
        return GetItemRect(hItem, pRect, static_cast<BOOL>(wParam));
    }
    case TVM_GETCOUNT:
        return GetCount();
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(GetImageList(static_cast<int>(wParam)));
    case TVM_SETIMAGELIST:
    {
        // Goes to the view directly, because the message returns the handle that SetImages gives
        // back, while SetImageList always returns null.
        CQvTreeView* pView = View(m_pWidget);
        if (!pView || static_cast<int>(wParam) != TVSIL_NORMAL)
            return 0;
        return reinterpret_cast<LRESULT>(pView->SetImages(reinterpret_cast<HIMAGELIST>(lParam)));
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(GetNextItem(item, static_cast<UINT>(wParam)));
    case TVM_SELECTITEM:
        return Select(item, static_cast<UINT>(wParam));
    case TVM_GETITEM:
        return GetItem(reinterpret_cast<TVITEM*>(lParam));
    case TVM_SETITEM:
        return SetItem(reinterpret_cast<TVITEM*>(lParam));
    case TVM_HITTEST:
        return reinterpret_cast<LRESULT>(HitTest(reinterpret_cast<TVHITTESTINFO*>(lParam)));
    case TVM_ENSUREVISIBLE:
        return EnsureVisible(item);
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
