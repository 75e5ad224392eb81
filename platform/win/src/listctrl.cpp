/*
 * Implements a report-style list control on CQvListView, a tree widget whose top-level items are
 * the rows. The methods fetch the view from m_pWidget through List and return a neutral value when
 * it is not there. Column formats live in the view's m_formats, which has to stay in step with the
 * column count because inserting rows and columns indexes it by column. Edits begin through
 * EditLabel or EditSubItem, and FinishEdit asks the parent window by notification before it stores
 * the new text.
 */
#include "platform/listctrl.h"

#include "platform/dlgtemplate.h"
#include "platform/qtbridge.h"
#include "qvlistview.h"

#include <QHeaderView>

#include <algorithm>

namespace
{
// Null if the widget does not exist yet or is of another class, so callers must test the result.
CQvListView* List(QWidget* p)
{
    return qobject_cast<CQvListView*>(p);
}

Qt::Alignment AlignmentOf(int nFormat)
{
    // The low two bits hold the justification; other format flags are ignored, and anything but
    // right or centre falls back to left.
    const int n = nFormat & 0x3;
    return (n == LVCFMT_RIGHT    ? Qt::AlignRight
            : n == LVCFMT_CENTER ? Qt::AlignHCenter
                                 : Qt::AlignLeft) |
           Qt::AlignVCenter;
}
} // namespace

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Replaces the whole style rather than merging bits, so callers who want to add one must combine
// it with GetExtendedStyle first.
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    CQvListView* p = List(m_pWidget);
    if (!p)
        return 0;
    const DWORD dwOld = p->m_dwExStyle;
    p->m_dwExStyle = dwNewStyle;
    // Grid lines as the platform draws them: a line under each row and between columns.
    p->setStyleSheet((dwNewStyle & LVS_EX_GRIDLINES)
                         ? QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                          "border-bottom: 1px solid #d0d0d0; }"
                                          // A styled item draws no selection of its own.
                                          "QTreeView::item:selected { background: palette(highlight); "
                                          "color: palette(highlighted-text); }")
                         : QString());
    return dwOld;
}

DWORD CListCtrl::GetExtendedStyle() const
{
    CQvListView* p = List(m_pWidget);
    return p ? p->m_dwExStyle : 0;
}

// Qt adds columns at the right end, so inserting in the middle means moving headers, widths,
// formats and cell texts by hand. Returns the position used, which is the column count when nCol
// lies beyond it.
int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int)
{
    CQvListView* p = List(m_pWidget);
    if (!p || nCol < 0)
        return -1;
    const int nCount = p->columnCount();
    const int n = std::min(nCol, nCount);
    QStringList headers;
    for (int i = 0; i < nCount; ++i)
        headers << p->headerItem()->text(i);
    headers.insert(n, ToQString(lpszColumnHeading));
    // Widths belong to positions, not to headings, so they are saved now and put back in the new
    // order once the column exists.
    std::vector<int> widths;
    for (int i = 0; i < nCount; ++i)
        widths.push_back(p->header()->sectionSize(i));
    // A negative width is replaced by 100 pixels.
    widths.insert(widths.begin() + n, nWidth >= 0 ? nWidth : 100);
    // The format goes in before any alignment is set, because the loops below already index
    // m_formats by the new positions.
    p->m_formats.insert(p->m_formats.begin() + n, nFormat);
    p->setColumnCount(nCount + 1);
    // Cells right of the new column move one to the right.
    for (int r = 0; r < p->topLevelItemCount(); ++r)
    {
        QTreeWidgetItem* pItem = p->topLevelItem(r);
        // Runs from the right so that no text is overwritten before it has moved. Inserting at 1
        // into three columns copies cell 2 to 3, then 1 to 2, and cell 1 is then emptied.
        for (int c = nCount; c > n; --c)
            pItem->setText(c, pItem->text(c - 1)), pItem->setTextAlignment(c, AlignmentOf(p->m_formats[c]));
        pItem->setText(n, QString());
    }
    p->setHeaderLabels(headers);
    for (int i = 0; i <= nCount; ++i)
    {
        p->headerItem()->setTextAlignment(i, AlignmentOf(p->m_formats[static_cast<size_t>(i)]));
        p->header()->resizeSection(i, widths[static_cast<size_t>(i)]);
    }
    return n;
}

// The reverse of InsertColumn: the surviving headers and widths are collected first, then the
// texts close the gap.
BOOL CListCtrl::DeleteColumn(int nCol)
{
    CQvListView* p = List(m_pWidget);
    if (!p || nCol < 0 || nCol >= p->columnCount())
        return FALSE;
    const int nCount = p->columnCount();
    QStringList headers;
    std::vector<int> widths;
    for (int i = 0; i < nCount; ++i)
    {
        if (i == nCol)
            continue;
        headers << p->headerItem()->text(i);
        widths.push_back(p->header()->sectionSize(i));
    }
    for (int r = 0; r < p->topLevelItemCount(); ++r)
    {
        QTreeWidgetItem* pItem = p->topLevelItem(r);
        // Runs from the left, each cell taking its right neighbour's text before that neighbour is
        // changed. The last column is left as a duplicate and goes with the reduced column count.
        for (int c = nCol; c + 1 < nCount; ++c)
            pItem->setText(c, pItem->text(c + 1));
    }
    p->m_formats.erase(p->m_formats.begin() + nCol);
    p->setColumnCount(nCount - 1);
    p->setHeaderLabels(headers);
    for (int i = 0; i < nCount - 1; ++i)
        p->header()->resizeSection(i, widths[static_cast<size_t>(i)]);
    return TRUE;
}

int CListCtrl::GetColumnCount() const
{
    CQvListView* p = List(m_pWidget);
    return p ? p->columnCount() : 0;
}

int CListCtrl::GetColumnWidth(int nCol) const
{
    CQvListView* p = List(m_pWidget);
    return p && nCol >= 0 && nCol < p->columnCount() ? p->header()->sectionSize(nCol) : 0;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    CQvListView* p = List(m_pWidget);
    if (!p || nCol < 0 || nCol >= p->columnCount())
        return FALSE;
    p->header()->resizeSection(nCol, cx);
    return TRUE;
}

CString CListCtrl::GetColumnText(int nCol) const
{
    CQvListView* p = List(m_pWidget);
    return p && nCol >= 0 && nCol < p->columnCount() ? FromQString(p->headerItem()->text(nCol)) : CString();
}

// A position past the end appends, and the returned index is the one really used. Callers should
// keep that value rather than nItem.
int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    CQvListView* p = List(m_pWidget);
    if (!p || nItem < 0)
        return -1;
    const int n = std::min(nItem, p->topLevelItemCount());
    auto* pItem = new QTreeWidgetItem();
    pItem->setText(0, ToQString(lpszItem));
    for (int c = 0; c < p->columnCount(); ++c)
        pItem->setTextAlignment(c, AlignmentOf(p->m_formats[static_cast<size_t>(c)]));
    // The tree owns the item from here on.
    p->insertTopLevelItem(n, pItem);
    return n;
}

// Data and state are applied after the insertion and at the returned index, since both setters
// look the row up in the view. Without LVIF_TEXT the row starts with empty text.
int CListCtrl::InsertItem(const LVITEM* pItem)
{
    if (!pItem)
        return -1;
    const int n = InsertItem(pItem->iItem, (pItem->mask & LVIF_TEXT) ? pItem->pszText : "");
    if (n >= 0 && (pItem->mask & LVIF_PARAM))
        SetItemData(n, static_cast<DWORD_PTR>(pItem->lParam));
    if (n >= 0 && (pItem->mask & LVIF_STATE))
        SetItemState(n, pItem->state, pItem->stateMask);
    return n;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
{
    CQvListView* p = List(m_pWidget);
    // topLevelItem returns null for an index out of range, so the row needs no check of its own.
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem || nSubItem < 0 || nSubItem >= p->columnCount())
        return FALSE;
    pItem->setText(nSubItem, ToQString(lpszText));
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem || nSubItem < 0 || nSubItem >= p->columnCount())
        return CString();
    return FromQString(pItem->text(nSubItem));
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const
{
    if (!lpszText || nLen <= 0)
        return 0;
    const CString text = GetItemText(nItem, nSubItem);
    // One byte is kept back for the terminator, and the cut goes through gbk::CutAtBoundary
    // because a character can take two bytes. With nLen 5 at most 4 bytes are copied.
    const int n = gbk::CutAtBoundary(text.View(), nLen - 1);
    std::copy(text.GetString(), text.GetString() + n, lpszText);
    lpszText[n] = '\0';
    return n;
}

int CListCtrl::GetItemCount() const
{
    CQvListView* p = List(m_pWidget);
    return p ? p->topLevelItemCount() : 0;
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    CQvListView* p = List(m_pWidget);
    if (!p || nItem < 0 || nItem >= p->topLevelItemCount())
        return FALSE;
    // takeTopLevelItem removes the row from the tree and passes ownership to the caller, so it
    // must be deleted here.
    delete p->takeTopLevelItem(nItem);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    CQvListView* p = List(m_pWidget);
    if (!p)
        return FALSE;
    // An open edit belongs to a row that is about to vanish, so it is closed without keeping its
    // text.
    p->EndEdit(false);
    p->clear();
    return TRUE;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem)
        return FALSE;
    // Kept under column 0 in a role of its own. Moving columns copies texts alone, so the value
    // stays with its row.
    pItem->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(dwData)));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    return pItem ? static_cast<DWORD_PTR>(pItem->data(0, Qt::UserRole).toULongLong()) : 0;
}

// Searches after nItem, so -1 starts at the first row and passing back each result walks through
// all matches. A row must have all the requested states; with flags of 0 the next row matches at
// once.
int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    CQvListView* p = List(m_pWidget);
    if (!p)
        return -1;
    for (int n = nItem + 1; n < p->topLevelItemCount(); ++n)
    {
        if (GetItemState(n, static_cast<UINT>(nFlags)) == static_cast<UINT>(nFlags))
            return n;
    }
    return -1;
}

// Reports the current row, which need not be selected; -1 when there is none.
int CListCtrl::GetSelectionMark() const
{
    CQvListView* p = List(m_pWidget);
    return p && p->currentItem() ? p->indexOfTopLevelItem(p->currentItem()) : -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    CQvListView* p = List(m_pWidget);
    return p ? static_cast<UINT>(p->selectedItems().size()) : 0;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem)
        return FALSE;
    // NoUpdate moves the focus without disturbing the selection, which has its own mask bit.
    if (nMask & LVIS_FOCUSED)
        p->setCurrentItem(pItem, 0, QItemSelectionModel::NoUpdate);
    if (nMask & LVIS_SELECTED)
        pItem->setSelected((nState & LVIS_SELECTED) != 0);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem)
        return 0;
    UINT nState = 0;
    if (pItem->isSelected())
        nState |= LVIS_SELECTED;
    if (p->currentItem() == pItem)
        nState |= LVIS_FOCUSED;
    return nState & nMask;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL)
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem)
        return FALSE;
    p->scrollToItem(pItem);
    return TRUE;
}

BOOL CListCtrl::GetSubItemRect(int nItem, int nSubItem, int, RECT& rect) const
{
    CQvListView* p = List(m_pWidget);
    QTreeWidgetItem* pItem = p ? p->topLevelItem(nItem) : nullptr;
    if (!pItem || nSubItem < 0 || nSubItem >= p->columnCount())
        return FALSE;
    const QRect rc = p->visualRect(p->indexFromItem(pItem, nSubItem));
    // QRect's right and bottom are the last pixels inside, while RECT's lie just outside. A cell
    // at left 10 with width 50 has right() 59 and is returned as 60. Coordinates are those of the
    // view's viewport.
    rect = RECT{rc.left(), rc.top(), rc.right() + 1, rc.bottom() + 1};
    return TRUE;
}

// Honours LVS_EDITLABELS and edits the first column; EditSubItem does not ask for the style.
BOOL CListCtrl::EditLabel(int nItem)
{
    if (!(m_dwStyle & LVS_EDITLABELS))
        return FALSE;
    return EditSubItem(nItem, 0);
}

BOOL CListCtrl::EditSubItem(int nItem, int nSubItem)
{
    CQvListView* p = List(m_pWidget);
    return p ? p->BeginEdit(nItem, nSubItem) : FALSE;
}

BOOL CListCtrl::IsEditing() const
{
    CQvListView* p = List(m_pWidget);
    return p && p->IsEditing();
}

void CListCtrl::EndEditing(BOOL bKeep)
{
    if (CQvListView* p = List(m_pWidget))
        p->EndEdit(bKeep != FALSE);
}

// The parent is notified even when pText is null, which marks a cancelled edit. Text is stored if
// the edit was kept and the parent answered with a nonzero value.
BOOL CListCtrl::FinishEdit(int nItem, int nSubItem, const CString* pText)
{
    if (!OnEndLabelEdit(nItem, nSubItem, pText) || !pText)
        return FALSE;
    return SetItemText(nItem, nSubItem, *pText);
}

BOOL CListCtrl::OnEndLabelEdit(int nItem, int nSubItem, const CString* pText)
{
    NMLVDISPINFO info{};
    info.hdr.code = LVN_ENDLABELEDIT;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = nItem;
    info.item.iSubItem = nSubItem;
    // The notification needs a writable buffer, so it gets one from a local copy. The pointer is
    // valid during NotifyParent alone and must not be kept by the handler.
    CString text = pText ? *pText : CString();
    info.item.pszText = pText ? text.GetBuffer(text.GetLength()) : nullptr;
    // Counts the terminator too: "abc" gives 4.
    info.item.cchTextMax = text.GetLength() + 1;
    return NotifyParent(&info.hdr) != 0;
}

void CListCtrl::OnCellDoubleClicked(int nItem, int nSubItem)
{
    OnDoubleClickCell(nItem, nSubItem);
}

// By default a double click edits the first column, and through EditLabel that still depends on
// LVS_EDITLABELS.
void CListCtrl::OnDoubleClickCell(int nItem, int nSubItem)
{
    if (nSubItem == 0)
        EditLabel(nItem);
}

BOOL CListCtrl::OnEditKey(int, int, UINT)
{
    return FALSE;
}
