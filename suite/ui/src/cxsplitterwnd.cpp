/*
 * Turns mouse drags on a bound control into moves of that control and of the panes beside it. An
 * event filter on the bar's widget passes each drag position to MoveBarTo, which limits it, saves
 * it, lays out the panes and notifies the parent. Parent and bar are kept as handle and identifier
 * and looked up on each use. Panes can be attached only after BindWithControl, because binding
 * starts with Unbind, which empties both pane lists.
 */
#include "ui/cxsplitterwnd.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace
{
// Follows the mouse while the left button is held on the bar.
class CBarDragFilter : public QObject
{
public:
    explicit CBarDragFilter(CxSplitterWnd* pSplitter) : m_pSplitter(pSplitter) {}

    // Returning true consumes the event, so the bar's widget does not see it; false lets it
    // through.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pBar = qobject_cast<QWidget*>(pWatched);
        if (!pBar || !pBar->parentWidget())
            return false;
        switch (pEvent->type())
        {
        case QEvent::MouseButtonPress:
            return Press(pBar, static_cast<QMouseEvent*>(pEvent));
        case QEvent::MouseMove:
            return Move(pBar, static_cast<QMouseEvent*>(pEvent));
        case QEvent::MouseButtonRelease:
            m_bDragging = false;
            return true;
        default:
            return false;
        }
    }

private:
    bool Press(QWidget* pBar, QMouseEvent* pMouse)
    {
        if (pMouse->button() != Qt::LeftButton)
            return false;
        m_bDragging = true;
        // Kept so the bar does not jump under the pointer: taken 3 pixels from its left edge and
        // dragged to parent x 203, the bar goes to 200.
        m_nGrabOffset = pMouse->position().toPoint().x(); // where on the bar it was taken
        return true;
    }

    bool Move(QWidget* pBar, QMouseEvent* pMouse)
    {
        if (!m_bDragging)
            return false;
        // The bar moves during the drag, so a position relative to it would shift too; the parent
        // is a fixed reference.
        const QPoint inParent = pBar->parentWidget()->mapFromGlobal(pMouse->globalPosition().toPoint());
        m_pSplitter->MoveBarTo(inParent.x() - m_nGrabOffset);
        return true;
    }

    CxSplitterWnd* m_pSplitter;
    bool m_bDragging = false;
    int m_nGrabOffset = 0;
};

// Created on first use, so a host may set the store during static initialisation as well.
CxSplitterWnd::CPositionStore& PositionStore()
{
    static CxSplitterWnd::CPositionStore s_store;
    return s_store;
}

// GetWindowRect answers in screen coordinates, while MoveWindow on a child expects the parent's
// client coordinates.
CRect ClientRectOf(CWnd* pChild, CWnd* pParent)
{
    CRect rc;
    pChild->GetWindowRect(&rc);
    pParent->ScreenToClient(&rc);
    return rc;
}
} // namespace

CxSplitterWnd::CxSplitterWnd() = default;

CxSplitterWnd::~CxSplitterWnd()
{
    Unbind();
}

BOOL CxSplitterWnd::BindWithControl(CWnd* pParent, UINT nID)
{
    Unbind();
    if (!pParent || !pParent->GetDlgItem(static_cast<int>(nID)))
        return FALSE;
    // Both fields must be set before Bar() is called, since it finds the control through them.
    m_hParent = pParent->GetSafeHwnd();
    m_nBarID = nID;
    QWidget* pBarWidget = Bar()->GetWidget();
    if (pBarWidget)
    {
        m_pDragFilter = new CBarDragFilter(this);
        pBarWidget->installEventFilter(m_pDragFilter);
        pBarWidget->setCursor(Qt::SizeHorCursor);
    }
    // A remembered place: the panes follow when the owner lays them out.
    const int nSaved = PositionStore().load ? PositionStore().load(nID) : -1;
    if (nSaved >= 0)
    {
        CWnd* pBar = Bar();
        const CRect rcBar = ClientRectOf(pBar, pParent);
        pBar->MoveWindow(nSaved, rcBar.top, rcBar.Width(), rcBar.Height());
    }
    return TRUE;
}

void CxSplitterWnd::SetPositionStore(CPositionStore store)
{
    PositionStore() = std::move(store);
}

void CxSplitterWnd::Unbind()
{
    // The bar is looked up before the handle and identifier are cleared. If it is already gone,
    // the filter is just deleted.
    if (CWnd* pBar = Bar(); pBar && pBar->GetWidget() && m_pDragFilter)
        pBar->GetWidget()->removeEventFilter(m_pDragFilter);
    delete m_pDragFilter;
    m_pDragFilter = nullptr;
    m_hParent = nullptr;
    m_nBarID = 0;
    m_leftPanes.clear();
    m_rightPanes.clear();
}

void CxSplitterWnd::SetMinWidth(int nLeft, int nRight)
{
    // Negative widths count as 0, which keeps the lower limit in MoveBarTo from going below the
    // parent's left edge.
    m_nMinLeft = std::max(0, nLeft);
    m_nMinRight = std::max(0, nRight);
}

BOOL CxSplitterWnd::AttachAsLeftPane(UINT nID)
{
    CWnd* pParent = Parent();
    if (!pParent || !pParent->GetDlgItem(static_cast<int>(nID)))
        return FALSE;
    m_leftPanes.push_back(nID);
    return TRUE;
}

BOOL CxSplitterWnd::AttachAsRightPane(UINT nID)
{
    CWnd* pParent = Parent();
    if (!pParent || !pParent->GetDlgItem(static_cast<int>(nID)))
        return FALSE;
    m_rightPanes.push_back(nID);
    return TRUE;
}

void CxSplitterWnd::RecalcLayout()
{
    CWnd* pParent = Parent();
    CWnd* pBar = Bar();
    if (!pParent || !pBar)
        return;
    const CRect rcBar = ClientRectOf(pBar, pParent);
    for (UINT nID : m_leftPanes)
        if (CWnd* pPane = pParent->GetDlgItem(static_cast<int>(nID)))
            MoveLeftPane(pPane, rcBar);
    for (UINT nID : m_rightPanes)
        if (CWnd* pPane = pParent->GetDlgItem(static_cast<int>(nID)))
            MoveRightPane(pPane, rcBar);
}

void CxSplitterWnd::MoveBarTo(int x)
{
    CWnd* pParent = Parent();
    CWnd* pBar = Bar();
    if (!pParent || !pBar)
        return;
    CRect rcClient;
    pParent->GetClientRect(&rcClient);
    CRect rcBar = ClientRectOf(pBar, pParent);
    const int nWidth = rcBar.Width();
    // Client width 800, right minimum 200 and bar width 6 give a highest left edge of 594. In a
    // client of 300 that would be 94; with a left minimum of 150 it is raised to 150, because
    // std::clamp needs its lower bound not above the upper one. The left minimum thus wins when
    // both do not fit.
    const int nHighest = std::max(m_nMinLeft, rcClient.Width() - m_nMinRight - nWidth);
    const int nLeft = std::clamp(x, m_nMinLeft, nHighest);
    pBar->MoveWindow(nLeft, rcBar.top, nWidth, rcBar.Height());
    // Runs on every mouse move of a drag and stores the limited position, not the requested x.
    if (PositionStore().save)
        PositionStore().save(m_nBarID, nLeft);
    RecalcLayout();
    // Sent after the panes have their new sizes, so the parent can place its content by them.
    pParent->SendMessage(WM_QV_RELAYOUT, 0, 0);
}

CWnd* CxSplitterWnd::Parent() const
{
    return CWnd::FromHandlePermanent(m_hParent);
}

CWnd* CxSplitterWnd::Bar() const
{
    CWnd* pParent = Parent();
    return pParent ? pParent->GetDlgItem(static_cast<int>(m_nBarID)) : nullptr;
}

void CxSplitterWnd::MoveLeftPane(CWnd* pPane, const CRect& rcBar)
{
    const CRect rc = ClientRectOf(pPane, Parent());
    // The left edge stays: a pane at 10 with the bar at 200 becomes 190 wide, and 0 wide once the
    // bar is left of it.
    pPane->MoveWindow(rc.left, rc.top, std::max(0, rcBar.left - rc.left), rc.Height());
}

void CxSplitterWnd::MoveRightPane(CWnd* pPane, const CRect& rcBar)
{
    const CRect rc = ClientRectOf(pPane, Parent());
    // The right edge stays: a pane ending at 500 behind a bar ending at 250 starts at 250 and is
    // 250 wide.
    pPane->MoveWindow(rcBar.right, rc.top, std::max(0, rc.right - rcBar.right), rc.Height());
}
