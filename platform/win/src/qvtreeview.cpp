/*
 * Shows a tree of items through a Qt model and view, and reports selection, key, click and drag
 * events to the parent as tree-control notifications. The items hold the lasting state (text, row,
 * children, expanded flag) and the model holds the caret; Qt's own expansion and current index are
 * kept in step with them. m_bSyncing marks selection changes made by code, and m_bUserInput those
 * made by clicks and keys. During a bulk insert the items change without telling Qt; the outermost
 * end resets the model and restores the view from them.
 */
#include "qvtreeview.h"

#include "imagelistdata.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "pointerstate.h"
#include "wndmap.h"

#include <QHeaderView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

// Model

namespace
{
// Items per memory block. A block does not move once allocated, so item pointers, which also serve
// as handles and inside model indexes, stay valid while the tree grows.
constexpr size_t kChunkItems = 4096;
}

CQvTreeModel::CQvTreeModel(QObject* pParent) : QAbstractItemModel(pParent) {}

CQvTreeModel::~CQvTreeModel()
{
    // The items must be destroyed one by one first: freeing a raw block runs no destructors, and
    // their strings and child lists would leak.
    for (_TREEITEM* pChild : m_root.children)
        DeleteTree(pChild);
    ReleaseChunks();
    QvReleaseImageList(m_hImageList);
}

// Takes a freed slot if there is one, else the next unused slot of the newest block. When 4096
// slots are used, the next item opens a new block and takes its slot 0.
_TREEITEM* CQvTreeModel::NewItem()
{
    void* pSlot = m_pFree;
    // A free slot holds the address of the next free slot in its first bytes, put there by
    // FreeItem.
    if (pSlot)
        m_pFree = *static_cast<void**>(pSlot);
    else
    {
        if (m_chunks.empty() || m_nChunkUsed == kChunkItems)
        {
            m_chunks.push_back(::operator new(kChunkItems * sizeof(_TREEITEM)));
            m_nChunkUsed = 0;
        }
        pSlot = static_cast<_TREEITEM*>(m_chunks.back()) + m_nChunkUsed++;
    }
    return new (pSlot) _TREEITEM();
}

void CQvTreeModel::FreeItem(_TREEITEM* pItem)
{
    // The destructor has to run before the free-list link overwrites the item's memory. The memory
    // itself stays in its block for NewItem to use again.
    pItem->~_TREEITEM();
    *reinterpret_cast<void**>(pItem) = m_pFree;
    m_pFree = pItem;
}

// Call this after the items have been destroyed. The free list is dropped too, because its slots
// lie inside the blocks being freed.
void CQvTreeModel::ReleaseChunks()
{
    for (void* pChunk : m_chunks)
        ::operator delete(pChunk);
    m_chunks.clear();
    m_nChunkUsed = 0;
    m_pFree = nullptr;
}

// Frees an item with its whole subtree and returns how many items that was. The parent's child
// list is left to the caller.
int CQvTreeModel::DeleteTree(_TREEITEM* pItem)
{
    // Iterative: deep trees must not exhaust the stack.
    int nDeleted = 0;
    std::vector<_TREEITEM*> pending{pItem};
    while (!pending.empty())
    {
        _TREEITEM* p = pending.back();
        pending.pop_back();
        // The children are copied out before FreeItem destroys the list that names them.
        pending.insert(pending.end(), p->children.begin(), p->children.end());
        FreeItem(p);
        ++nDeleted;
    }
    return nDeleted;
}

// Bulks nest, and the first one opens the model reset. While the count is above zero, inserts and
// removals send no row signals, because the reset covers them.
void CQvTreeModel::BeginBulk()
{
    if (m_nBulk++ == 0)
        beginResetModel();
}

// True when this call closed the outermost bulk, which is the caller's cue to restore the view.
// With two nested bulks the first call takes the count from 2 to 1 and returns false, the second
// reaches 0 and returns true. A call without an open bulk changes nothing.
bool CQvTreeModel::EndBulk()
{
    if (m_nBulk == 0 || --m_nBulk > 0)
        return false;
    endResetModel();
    return true;
}

QModelIndex CQvTreeModel::IndexOf(const _TREEITEM* pItem) const
{
    // Qt knows the hidden root as the invalid index, so it must not get one of its own.
    if (!pItem || pItem == &m_root)
        return {};
    // The row comes straight from the item, which is why Insert and Remove must renumber the
    // siblings.
    return createIndex(pItem->nRow, 0, const_cast<_TREEITEM*>(pItem));
}

_TREEITEM* CQvTreeModel::ItemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<_TREEITEM*>(index.internalPointer()) : nullptr;
}

// pParent must not be null, and nRow must lie between 0 and the number of children, where the
// latter appends.
_TREEITEM* CQvTreeModel::Insert(_TREEITEM* pParent, int nRow, const CString& strText)
{
    _TREEITEM* pItem = NewItem();
    pItem->pParent = pParent;
    pItem->strText = strText;
    // Qt must hear of the change before the child list is touched and again after it is complete,
    // so that it can adjust the indexes it holds.
    if (!m_nBulk)
        beginInsertRows(IndexOf(pParent), nRow, nRow);
    pParent->children.insert(pParent->children.begin() + nRow, pItem);
    // Rows from the insertion point on move up by one: putting X at row 1 of A, B, C makes X 1, B
    // 2 and C 3. Appending renumbers nothing but the new item.
    for (size_t i = static_cast<size_t>(nRow); i < pParent->children.size(); ++i)
        pParent->children[i]->nRow = static_cast<int>(i);
    ++m_nCount;
    if (!m_nBulk)
        endInsertRows();
    return pItem;
}

// Does not look at the caret, so a caller must first move it out of the subtree that is about to
// be freed.
void CQvTreeModel::Remove(_TREEITEM* pItem)
{
    _TREEITEM* pParent = pItem->pParent;
    const int nRow = pItem->nRow;
    if (!m_nBulk)
        beginRemoveRows(IndexOf(pParent), nRow, nRow);
    pParent->children.erase(pParent->children.begin() + nRow);
    for (size_t i = static_cast<size_t>(nRow); i < pParent->children.size(); ++i)
        pParent->children[i]->nRow = static_cast<int>(i);
    // The count drops by the whole subtree: an item with three descendants takes away four.
    m_nCount -= DeleteTree(pItem);
    if (!m_nBulk)
        endRemoveRows();
}

void CQvTreeModel::RemoveAll()
{
    // Inside a bulk the reset is already open and must not be begun again.
    if (!m_nBulk)
        beginResetModel();
    for (_TREEITEM* pChild : m_root.children)
        DeleteTree(pChild);
    m_root.children.clear();
    // Clearing alone would keep the list's memory.
    m_root.children.shrink_to_fit();
    m_nCount = 0;
    // The caret would otherwise point into the blocks freed next.
    m_pCaret = nullptr;
    // Possible because no item is left; the root is a member of the model and does not live in a
    // block.
    ReleaseChunks();
    if (!m_nBulk)
        endResetModel();
}

void CQvTreeModel::ItemChanged(_TREEITEM* pItem)
{
    // The reset at the end of the bulk makes the view read everything again.
    if (m_nBulk)
        return;
    const QModelIndex index = IndexOf(pItem);
    if (index.isValid())
        emit dataChanged(index, index);
}

QModelIndex CQvTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const _TREEITEM* pParent = parent.isValid() ? ItemOf(parent) : &m_root;
    if (column != 0 || row < 0 || row >= static_cast<int>(pParent->children.size()))
        return {};
    return createIndex(row, 0, pParent->children[static_cast<size_t>(row)]);
}

QModelIndex CQvTreeModel::parent(const QModelIndex& child) const
{
    const _TREEITEM* pItem = ItemOf(child);
    // The parent of a top-level item is the root, which IndexOf turns into the invalid index Qt
    // expects.
    return pItem ? IndexOf(pItem->pParent) : QModelIndex();
}

int CQvTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const _TREEITEM* pParent = parent.isValid() ? ItemOf(parent) : &m_root;
    return static_cast<int>(pParent->children.size());
}

int CQvTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool CQvTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant CQvTreeModel::data(const QModelIndex& index, int role) const
{
    const _TREEITEM* pItem = ItemOf(index);
    if (!pItem)
        return {};
    if (role == Qt::DisplayRole)
        return ToQString(pItem->strText);
    // The icon depends on the caret, so whoever moves the caret must call ItemChanged for both the
    // old and the new item, or the old icon stays on screen.
    if (role == Qt::DecorationRole && m_hImageList)
        return QvImageListIcon(m_hImageList, pItem == m_pCaret ? pItem->nSelectedImage : pItem->nImage);
    return {};
}

Qt::ItemFlags CQvTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// View

TVITEM QvTreeItemInfo(const _TREEITEM* pItem)
{
    // A null item gives a record with a null handle and zero fields, which is how a notification
    // says that there is no item.
    TVITEM item{};
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = const_cast<_TREEITEM*>(pItem);
    if (pItem)
    {
        item.lParam = pItem->lParam;
        item.iImage = pItem->nImage;
        item.iSelectedImage = pItem->nSelectedImage;
        item.cChildren = pItem->children.empty() ? 0 : 1;
    }
    return item;
}

CQvTreeView::CQvTreeView(DWORD dwStyle, QWidget* pParent)
    : QTreeView(pParent), m_pModel(new CQvTreeModel(this))
{
    setModel(m_pModel);
    setHeaderHidden(true);
    setUniformRowHeights(true); // keeps large trees fast
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated((dwStyle & TVS_LINESATROOT) != 0);
    setExpandsOnDoubleClick(true);
    // Right clicks are reported from mouseReleaseEvent, so Qt must not turn them into a context
    // menu event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The column is as wide as the widest label, so long labels scroll sideways instead of being
    // cut; the header measures only a bounded number of rows, so large trees stay fast.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The user's expanding and collapsing keep the items' state in step.
    connect(this, &QTreeView::expanded, this,
            [](const QModelIndex& index)
            {
                // ExpandItem sets the flag before it calls expand, so on that path this writes the
                // same value again.
                if (_TREEITEM* pItem = CQvTreeModel::ItemOf(index))
                    pItem->bExpanded = true;
            });
    connect(this, &QTreeView::collapsed, this,
            [](const QModelIndex& index)
            {
                if (_TREEITEM* pItem = CQvTreeModel::ItemOf(index))
                    pItem->bExpanded = false;
            });
    if (dwStyle & WS_BORDER)
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        setFrameStyle(QFrame::NoFrame);
}

CQvTreeView::~CQvTreeView()
{
    // From here on currentChanged returns early, so tearing the view down is not reported as a
    // selection.
    m_bSyncing = true;
}

// A null parent means the root. pAfter is either a sibling or one of the TVI_ markers; the markers
// are not real items, so they must be ruled out before pAfter is dereferenced.
_TREEITEM* CQvTreeView::Insert(_TREEITEM* pParent, _TREEITEM* pAfter, const CString& strText)
{
    if (!pParent)
        pParent = m_pModel->Root();
    const int nCount = static_cast<int>(pParent->children.size());
    // Appending is the default, also when pAfter belongs to another parent.
    int nRow = nCount;
    if (pAfter == TVI_FIRST)
        nRow = 0;
    else if (pAfter == TVI_SORT)
    {
        nRow = 0;
        // Stops at the first sibling that sorts after the new text, ignoring case, so an equal
        // text goes behind those already there: B put into a, b, c lands at row 2. The siblings
        // must already be in order for this to work.
        while (nRow < nCount &&
               gbk::CompareNoCase(pParent->children[static_cast<size_t>(nRow)]->strText.View(),
                                  strText.View()) <= 0)
            ++nRow;
    }
    else if (pAfter && pAfter != TVI_LAST && pAfter != TVI_ROOT && pAfter->pParent == pParent)
        nRow = pAfter->nRow + 1;
    // One layout later instead of one per item; a bulk insert ends with a reset instead.
    if (!m_pModel->InBulk())
        scheduleDelayedItemsLayout();
    return m_pModel->Insert(pParent, nRow, strText);
}

// itemOld is a snapshot and not a pointer, because after a deletion the old item's memory is
// already freed.
void CQvTreeView::NotifySelChanged(const TVITEM& itemOld, _TREEITEM* pNew, UINT nAction)
{
    CWnd* pWnd = CWnd::FromWidget(this);
    if (!pWnd)
        return;
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = nAction;
    nm.itemOld = itemOld;
    nm.itemNew = QvTreeItemInfo(pNew);
    pWnd->NotifyParent(&nm.hdr);
}

// Makes an item the caret, or clears it for null. Selecting the present caret again sends nothing.
// The notification comes last, when the items, the model and Qt agree, because the parent may
// change the tree while handling it.
BOOL CQvTreeView::SelectCaret(_TREEITEM* pItem, UINT nAction)
{
    _TREEITEM* pOld = m_pModel->m_pCaret;
    if (pItem == pOld)
        return TRUE;
    // The ancestors are opened first, so that the item has a visible row when it becomes current.
    for (_TREEITEM* p = pItem ? pItem->pParent : nullptr; p && p != m_pModel->Root(); p = p->pParent)
        ExpandItem(p, TVE_EXPAND);
    m_pModel->m_pCaret = pItem;
    if (m_pModel->InBulk())
    {
        // The view catches up when the bulk ends.
        NotifySelChanged(QvTreeItemInfo(pOld), pItem, nAction);
        return TRUE;
    }
    // setCurrentIndex calls currentChanged before it returns; the flag keeps that call from
    // selecting and notifying a second time.
    m_bSyncing = true;
    const QModelIndex index = m_pModel->IndexOf(pItem);
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clear();
    m_bSyncing = false;
    if (pOld)
        m_pModel->ItemChanged(pOld);
    if (pItem)
        m_pModel->ItemChanged(pItem);
    NotifySelChanged(QvTreeItemInfo(pOld), pItem, nAction);
    return TRUE;
}

void CQvTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    // Only the user's clicks and keys select; Qt also moves the current row on focus.
    if (m_bSyncing || !m_bUserInput)
        return;
    _TREEITEM* pItem = CQvTreeModel::ItemOf(current);
    // Qt has already moved its current row here; SelectCaret brings the caret in line and tells
    // the parent whether mouse or keyboard did it.
    if (pItem != m_pModel->m_pCaret)
        SelectCaret(pItem, m_nInputAction);
}

// Letters and digits as their virtual key codes; 0 for keys the notification does not carry.
static WORD VirtualKeyOf(int nKey)
{
    // Qt's codes for these keys equal the Windows virtual key codes, for example 0x41 for A, so
    // they pass through unchanged.
    if ((nKey >= Qt::Key_A && nKey <= Qt::Key_Z) || (nKey >= Qt::Key_0 && nKey <= Qt::Key_9))
        return static_cast<WORD>(nKey);
    switch (nKey)
    {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Tab:
        return VK_TAB;
    default:
        return 0;
    }
}

// TVN_KEYDOWN first, as the tree sends it before it acts on the key; true when the parent took it.
bool CQvTreeView::SendKeyNotify(QKeyEvent* pEvent)
{
    const WORD wKey = VirtualKeyOf(pEvent->key());
    CWnd* pWnd = CWnd::FromWidget(this);
    if (!wKey || !pWnd)
        return false;
    CKeyModifiers modifiers(pEvent->modifiers());
    NMTVKEYDOWN nm{};
    nm.hdr.code = TVN_KEYDOWN;
    nm.wVKey = wKey;
    return pWnd->NotifyParent(&nm.hdr) != 0;
}

void CQvTreeView::keyPressEvent(QKeyEvent* pEvent)
{
    // Escape drops the drag without sending TVN_ENDDRAG or a key notification.
    if (m_bDragging && pEvent->key() == Qt::Key_Escape)
        return EndDrag();
    // The parent may delete this view while it handles the key, so the pointer is checked before
    // any member is used again.
    QPointer<CQvTreeView> self(this);
    if (SendKeyNotify(pEvent) || !self)
        return;
    // Between here and the reset below, currentChanged takes a change of row as the user's choice.
    m_bUserInput = true;
    m_nInputAction = TVC_BYKEYBOARD;
    QTreeView::keyPressEvent(pEvent);
    m_bUserInput = false;
}

// Sets, clears or toggles an item's expanded state. The result says whether the item has children,
// not whether anything changed.
BOOL CQvTreeView::ExpandItem(_TREEITEM* pItem, UINT nCode)
{
    if (!pItem || pItem == m_pModel->Root())
        return FALSE;
    // An unknown code comes out as a collapse here and is refused by the next check before it can
    // take effect.
    const bool bExpand = nCode == TVE_TOGGLE ? !pItem->bExpanded : nCode == TVE_EXPAND;
    if (nCode != TVE_EXPAND && nCode != TVE_COLLAPSE && nCode != TVE_TOGGLE)
        return FALSE;
    if (pItem->bExpanded == bExpand)
        return !pItem->children.empty();
    pItem->bExpanded = bExpand;
    // During a bulk the flag is enough: RestoreAfterReset expands the view from it.
    if (m_pModel->InBulk())
        return !pItem->children.empty();
    const QModelIndex index = m_pModel->IndexOf(pItem);
    // With a layout pending, expanding only records the item: no walk over the shown rows.
    scheduleDelayedItemsLayout();
    if (bExpand)
        expand(index);
    else
        collapse(index);
    return !pItem->children.empty();
}

BOOL CQvTreeView::EnsureItemVisible(_TREEITEM* pItem)
{
    if (!pItem)
        return FALSE;
    // An item below a collapsed ancestor has no row to scroll to, so the whole path is opened
    // first.
    for (_TREEITEM* p = pItem->pParent; p && p != m_pModel->Root(); p = p->pParent)
    {
        if (!p->bExpanded)
            ExpandItem(p, TVE_EXPAND);
    }
    scrollTo(m_pModel->IndexOf(pItem));
    return TRUE;
}

// Deletes an item with its subtree; null or TVI_ROOT empties the tree. If the caret was inside, a
// neighbour of the deleted item takes over and the parent is notified, otherwise nothing is sent.
BOOL CQvTreeView::DeleteItem(_TREEITEM* pItem)
{
    if (!pItem || pItem == TVI_ROOT)
        return DeleteAll();
    _TREEITEM* pCaret = m_pModel->m_pCaret;
    bool bCaretInside = false;
    // Climbing from the caret costs no more than its depth, whereas searching the subtree could
    // visit very many items.
    for (_TREEITEM* p = pCaret; p; p = p->pParent)
    {
        if (p == pItem)
        {
            bCaretInside = true;
            break;
        }
    }
    _TREEITEM* pNext = nullptr;
    TVITEM itemOld{};
    if (bCaretInside)
    {
        // The selection moves to the next sibling, else the previous one, else the parent.
        _TREEITEM* pParent = pItem->pParent;
        // Chosen while pItem still exists. Among A, B, C, deleting B picks C and deleting C picks
        // B; an only child hands over to its parent.
        const size_t nRow = static_cast<size_t>(pItem->nRow);
        if (nRow + 1 < pParent->children.size())
            pNext = pParent->children[nRow + 1];
        else if (nRow > 0)
            pNext = pParent->children[nRow - 1];
        else if (pParent != m_pModel->Root())
            pNext = pParent;
        // The snapshot has to be taken before Remove frees the caret, and the caret cleared so
        // that painting does not compare against a freed item.
        itemOld = QvTreeItemInfo(pCaret);
        m_pModel->m_pCaret = nullptr;
    }
    // Qt picks a new current row by itself when the current one is removed; the flag keeps that
    // from counting as a selection.
    m_bSyncing = true;
    m_pModel->Remove(pItem);
    m_bSyncing = false;
    if (!bCaretInside)
        return TRUE;
    if (!pNext)
    {
        if (!m_pModel->InBulk())
            selectionModel()->clear();
        NotifySelChanged(itemOld, nullptr, TVC_UNKNOWN);
        return TRUE;
    }
    m_pModel->m_pCaret = pNext;
    // Qt's selection is left alone inside a bulk, since the reset drops it and RestoreAfterReset
    // sets it from the caret.
    if (m_pModel->InBulk())
    {
        NotifySelChanged(itemOld, pNext, TVC_UNKNOWN);
        return TRUE;
    }
    m_bSyncing = true;
    selectionModel()->setCurrentIndex(m_pModel->IndexOf(pNext), QItemSelectionModel::ClearAndSelect);
    m_bSyncing = false;
    m_pModel->ItemChanged(pNext);
    NotifySelChanged(itemOld, pNext, TVC_UNKNOWN);
    return TRUE;
}

BOOL CQvTreeView::DeleteAll()
{
    _TREEITEM* pCaret = m_pModel->m_pCaret;
    // Taken before the items are freed, for the notification below.
    const TVITEM itemOld = QvTreeItemInfo(pCaret);
    m_bSyncing = true;
    m_pModel->RemoveAll();
    m_bSyncing = false;
    if (pCaret)
        NotifySelChanged(itemOld, nullptr, TVC_UNKNOWN);
    return TRUE;
}

void CQvTreeView::BeginBulkInsert()
{
    m_pModel->BeginBulk();
}

void CQvTreeView::EndBulkInsert()
{
    // An inner end returns false, and restoring then would be too early because the model is still
    // being reset.
    if (m_pModel->EndBulk())
        RestoreAfterReset();
}

// A reset forgets what the view showed expanded and selected; the items still know.
void CQvTreeView::RestoreAfterReset()
{
    std::vector<_TREEITEM*> pending(m_pModel->Root()->children.begin(), m_pModel->Root()->children.end());
    while (!pending.empty())
    {
        _TREEITEM* p = pending.back();
        pending.pop_back();
        if (p->children.empty())
            continue;
        if (p->bExpanded)
            expand(m_pModel->IndexOf(p));
        // Children of collapsed items are visited too, because they keep their own expanded state
        // for when the parent is opened.
        pending.insert(pending.end(), p->children.begin(), p->children.end());
    }
    // No notification here: the parent heard of this caret when it was set.
    if (_TREEITEM* pCaret = m_pModel->m_pCaret)
    {
        m_bSyncing = true;
        selectionModel()->setCurrentIndex(m_pModel->IndexOf(pCaret), QItemSelectionModel::ClearAndSelect);
        m_bSyncing = false;
    }
}

_TREEITEM* CQvTreeView::ItemAt(QPoint ptViewport, UINT* pFlags) const
{
    // A point outside the viewport counts as no item, even when a row's height matches it.
    const QModelIndex index = viewport()->rect().contains(ptViewport) ? indexAt(ptViewport) : QModelIndex();
    _TREEITEM* pItem = CQvTreeModel::ItemOf(index);
    if (pFlags)
    {
        // The height is tested with x set to 0, so a point beside the viewport but level with it
        // gives TVHT_NOWHERE.
        if (!pItem)
            *pFlags = ptViewport.y() >= 0 && viewport()->rect().contains(QPoint(0, ptViewport.y()))
                          ? TVHT_NOWHERE
                          : TVHT_BELOW;
        else
        {
            // QRect's right is the last pixel inside. For a label 100 wide starting at 40, x 39 is
            // the indent, 40 to 138 the label, and 139 already counts as right of it.
            const QRect rc = visualRect(index);
            *pFlags = ptViewport.x() < rc.left()     ? TVHT_ONITEMINDENT
                      : ptViewport.x() >= rc.right() ? TVHT_ONITEMRIGHT
                                                     : TVHT_ONITEMLABEL;
        }
    }
    return pItem;
}

HIMAGELIST CQvTreeView::SetImages(HIMAGELIST hImageList)
{
    HIMAGELIST hOld = m_pModel->m_hImageList;
    // The new list is referenced before the old one is released, so setting the same list again
    // cannot drop its last reference in between.
    QvAddRefImageList(hImageList);
    m_pModel->m_hImageList = hImageList;
    if (hImageList)
        setIconSize(QvImageListSize(hImageList));
    viewport()->update();
    QvReleaseImageList(hOld); // the caller's own reference keeps it alive when it still holds one
    return hOld;
}

void CQvTreeView::SendNotify(UINT nCode, QPoint ptGlobal)
{
    CWnd* pWnd = CWnd::FromWidget(this);
    if (!pWnd)
        return;
    CClickPosition click(ptGlobal);
    NMHDR hdr{};
    hdr.code = nCode;
    pWnd->NotifyParent(&hdr);
}

void CQvTreeView::SendDragNotify(UINT nCode, _TREEITEM* pItem, _TREEITEM* pTarget, QPoint ptViewport)
{
    CWnd* pWnd = CWnd::FromWidget(this);
    if (!pWnd)
        return;
    NMTREEVIEW nm{};
    nm.hdr.code = nCode;
    // A starting drag carries the dragged item in itemNew and leaves itemOld empty. At the end
    // itemOld is the dragged item and itemNew the one under the pointer, with a null handle over
    // empty space.
    nm.itemOld = QvTreeItemInfo(nCode == TVN_BEGINDRAG ? nullptr : pItem);
    nm.itemNew = QvTreeItemInfo(nCode == TVN_BEGINDRAG ? pItem : pTarget);
    nm.ptDrag = POINT{ptViewport.x(), ptViewport.y()};
    pWnd->NotifyParent(&nm.hdr);
}

// Forgets the pressed item, so a caller that still needs it must copy it first.
void CQvTreeView::EndDrag()
{
    m_bDragging = false;
    m_pPressItem = nullptr;
    viewport()->unsetCursor();
}

void CQvTreeView::mouseMoveEvent(QMouseEvent* pEvent)
{
    // A drag can start from a left press on an item; other movements are Qt's.
    if (!(pEvent->buttons() & Qt::LeftButton) || !m_pPressItem)
        return QTreeView::mouseMoveEvent(pEvent);
    const QPoint pt = pEvent->position().toPoint();
    // The distance is the sum of both axes: with a threshold of 10, moving 6 across and 4 down
    // starts the drag.
    if (!m_bDragging && (pt - m_ptPress).manhattanLength() >= QApplication::startDragDistance())
    {
        m_bDragging = true;
        viewport()->setCursor(Qt::DragMoveCursor);
        // Reports where the button went down, not where the pointer is by now.
        SendDragNotify(TVN_BEGINDRAG, m_pPressItem, nullptr, m_ptPress);
    }
    // Qt does not see these moves, so dragging over other rows does not change the selection.
    pEvent->accept();
}

void CQvTreeView::mousePressEvent(QMouseEvent* pEvent)
{
    // A right click leaves the selection alone: the parent decides in NM_RCLICK.
    if (pEvent->button() == Qt::RightButton)
        return pEvent->accept();
    if (pEvent->button() == Qt::LeftButton)
    {
        m_ptPress = pEvent->position().toPoint();
        m_pPressItem = ItemAt(m_ptPress, nullptr);
        m_bDragging = false;
    }
    // Lets currentChanged accept the row that Qt makes current during this press.
    m_bUserInput = true;
    m_nInputAction = TVC_BYMOUSE;
    QTreeView::mousePressEvent(pEvent);
    m_bUserInput = false;
}

void CQvTreeView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    const QPoint ptGlobal = pEvent->globalPosition().toPoint();
    if (pEvent->button() == Qt::RightButton)
    {
        pEvent->accept();
        return SendNotify(NM_RCLICK, ptGlobal);
    }
    if (m_bDragging && pEvent->button() == Qt::LeftButton)
    {
        // Copied because EndDrag clears the member. A finished drag returns from here, so no
        // NM_CLICK follows it.
        _TREEITEM* pItem = m_pPressItem;
        EndDrag();
        pEvent->accept();
        // The parent may delete and rebuild items: nothing of this event is used afterwards.
        const QPoint pt = pEvent->position().toPoint();
        return SendDragNotify(TVN_ENDDRAG, pItem, ItemAt(pt, nullptr), pt);
    }
    m_pPressItem = nullptr;
    QPointer<CQvTreeView> self(this);
    QTreeView::mouseReleaseEvent(pEvent);
    if (self && pEvent->button() == Qt::LeftButton)
        SendNotify(NM_CLICK, ptGlobal);
}

void CQvTreeView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    const QPoint ptGlobal = pEvent->globalPosition().toPoint();
    QPointer<CQvTreeView> self(this);
    // Qt goes first, so an item that expands or collapses on a double click has done so before the
    // parent hears of it.
    QTreeView::mouseDoubleClickEvent(pEvent);
    if (self && pEvent->button() == Qt::LeftButton)
        SendNotify(NM_DBLCLK, ptGlobal);
}
