/*
 * Shows list rows in a tree widget, edits a cell through a line edit laid over it, and passes
 * mouse clicks on to the window object. BeginEdit places and fills the editor, the event filter
 * watches its keys and focus, and EndEdit hides it and gives the outcome to CListCtrl. An edit is
 * running while m_nEditItem is not negative. The mouse handlers let Qt act first and then notify,
 * provided the widget still exists.
 */
#include "qvlistview.h"

#include "platform/listctrl.h"
#include "platform/qtbridge.h"
#include "pointerstate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

CQvListView::CQvListView(DWORD dwStyle, QWidget* pParent) : QTreeWidget(pParent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode((dwStyle & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHeaderHidden((dwStyle & LVS_TYPEMASK) != LVS_REPORT);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnCount(0);
}

BOOL CQvListView::BeginEdit(int nItem, int nSubItem)
{
    // A row out of range gives null here, so the check below covers the row as well as the column.
    QTreeWidgetItem* pItem = topLevelItem(nItem);
    if (!pItem || nSubItem < 0 || nSubItem >= columnCount())
        return FALSE;
    // The one editor is shared by all cells, so a running edit is finished, keeping its text,
    // before the editor moves.
    if (IsEditing())
        EndEdit(true);
    if (!m_pEditor)
    {
        // A child of the viewport, so the rectangle from visualRect can be used as its geometry
        // unchanged.
        m_pEditor = new QLineEdit(viewport());
        m_pEditor->installEventFilter(this);
    }
    m_nEditItem = nItem;
    m_nEditSubItem = nSubItem;
    // Scroll first: visualRect gives the cell's place at the current scroll position.
    scrollToItem(pItem);
    m_pEditor->setGeometry(visualRect(indexFromItem(pItem, nSubItem)));
    m_pEditor->setText(pItem->text(nSubItem));
    m_pEditor->selectAll();
    m_pEditor->show();
    m_pEditor->setFocus();
    return TRUE;
}

void CQvListView::EndEdit(bool bKeep)
{
    if (!IsEditing())
        return;
    const int nItem = m_nEditItem;
    const int nSubItem = m_nEditSubItem;
    m_nEditItem = m_nEditSubItem = -1; // before anything that could end it a second time
    const CString text = FromQString(m_pEditor->text());
    // Hiding takes the focus away, and the FocusOut comes back through eventFilter; IsEditing is
    // already false there, so the edit does not end twice.
    m_pEditor->hide();
    // A null text tells the list that the edit was cancelled, which differs from an edit that left
    // the cell empty.
    if (auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromWidget(this)))
        pList->FinishEdit(nItem, nSubItem, bKeep ? &text : nullptr);
}

bool CQvListView::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject != m_pEditor || !IsEditing())
        return QTreeWidget::eventFilter(pObject, pEvent);
    if (pEvent->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(pEvent)->key();
        // The list is asked first, and when it takes the key the filter does nothing more. A
        // refused Return ends the edit below, while a refused Tab goes on to Qt's usual handling.
        if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromWidget(this));
            if (pList &&
                pList->OnCellEditKey(m_nEditItem, m_nEditSubItem, key == Qt::Key_Tab ? VK_TAB : VK_RETURN))
                return true;
        }
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            EndEdit(key != Qt::Key_Escape);
            return true;
        }
    }
    if (pEvent->type() == QEvent::FocusOut)
        EndEdit(true); // leaving the cell keeps what was typed
    return QTreeWidget::eventFilter(pObject, pEvent);
}

void CQvListView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    // Code reached from the base handler may delete this widget; the QPointer then reads null and
    // no member is touched.
    QPointer<CQvListView> self(this);
    QTreeWidget::mouseDoubleClickEvent(pEvent);
    if (!self)
        return;
    CClickPosition click(pEvent->globalPosition().toPoint());
    if (auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromWidget(this)))
    {
        NMHDR hdr{};
        hdr.code = NM_DBLCLK;
        pList->NotifyParent(&hdr);
        // A double click on empty space has sent NM_DBLCLK by now, but there is no cell to report.
        if (index.isValid())
            pList->OnCellDoubleClicked(index.row(), index.column());
    }
}

void CQvListView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    QPointer<CQvListView> self(this);
    QTreeWidget::mouseReleaseEvent(pEvent);
    if (!self)
        return;
    // Stays alive until the notification returns, so the parent sees the place of the release even
    // if the pointer has moved on.
    CClickPosition click(pEvent->globalPosition().toPoint());
    if (CWnd* pWnd = CWnd::FromWidget(this))
    {
        NMHDR hdr{};
        hdr.code = pEvent->button() == Qt::RightButton ? NM_RCLICK : NM_CLICK;
        pWnd->NotifyParent(&hdr);
    }
}
