/*
 * Plays a user's mouse and keyboard on a tree control with Qt events. Mouse events go to the
 * tree's viewport, in its coordinates, and key events to the tree widget itself. sendEvent
 * delivers at once, so the handlers have run when a function here returns. Points on items come
 * from LabelPoint, which may scroll the tree, so a point taken earlier can be out of date
 * afterwards.
 */
#include "testsupport/treeclick.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>

namespace
{
// The cast is not checked: the control's widget has to be a QTreeView.
QWidget* Viewport(CTreeCtrl& tree)
{
    return static_cast<QTreeView*>(tree.GetWidget())->viewport();
}

void RightClickAt(CTreeCtrl& tree, QPoint ptViewport)
{
    QWidget* pViewport = Viewport(tree);
    const QPoint ptGlobal = pViewport->mapToGlobal(ptViewport);
    // The last button argument is the state after the event: the right button is down after the
    // press, and none is down after the release.
    QMouseEvent press(QEvent::MouseButtonPress, ptViewport, ptGlobal, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pViewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, ptViewport, ptGlobal, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(pViewport, &release);
}
} // namespace

// Where a user clicks on the item's label: its middle, or where it shows when wider than the tree.
static QPoint LabelPoint(CTreeCtrl& tree, HTREEITEM hItem)
{
    // Comes before GetItemRect, because scrolling moves the rectangle.
    tree.EnsureVisible(hItem);
    CRect rc;
    tree.GetItemRect(hItem, &rc, TRUE);
    const int nVisibleRight = Viewport(tree)->width() - 1;
    // A label from 10 to 500 in a tree 200 wide has its middle at 255, which is out of sight, so
    // the click goes to 199. The point never lies left of the label's start.
    const int nX = std::max(rc.left, std::min((rc.left + rc.right) / 2, nVisibleRight));
    return QPoint(nX, (rc.top + rc.bottom) / 2);
}

void RightClickTreeItem(CTreeCtrl& tree, HTREEITEM hItem)
{
    RightClickAt(tree, LabelPoint(tree, hItem));
}

void DragTreeItem(CTreeCtrl& tree, HTREEITEM hItem, HTREEITEM hTarget)
{
    QWidget* pViewport = Viewport(tree);
    const QPoint ptFrom = LabelPoint(tree, hItem);
    const auto send = [&](QEvent::Type type, QPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pt, pViewport->mapToGlobal(pt), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pViewport, &event);
    };
    send(QEvent::MouseButtonPress, ptFrom, Qt::LeftButton, Qt::LeftButton);
    // Taken only after the press, since finding the target may scroll the tree and the item had to
    // be pressed where it showed before.
    const QPoint ptTo = LabelPoint(tree, hTarget);
    // Four equal steps, the last on the target: from y 20 to y 100 they are 40, 60, 80 and 100.
    // The left button is reported as held, which makes the moves a drag.
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, ptFrom + (ptTo - ptFrom) * i / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, ptTo, Qt::LeftButton, Qt::NoButton);
}

// The events carry no text, so a handler has to go by key code and modifiers.
void PressTreeKey(CTreeCtrl& tree, int nQtKey, bool bControl)
{
    QWidget* pTree = tree.GetWidget();
    const Qt::KeyboardModifiers modifiers = bControl ? Qt::ControlModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, nQtKey, modifiers);
    QApplication::sendEvent(pTree, &press);
    QKeyEvent release(QEvent::KeyRelease, nQtKey, modifiers);
    QApplication::sendEvent(pTree, &release);
}

// Three pixels above the bottom edge. This is empty space only if the items do not fill the tree's
// height.
void RightClickBelowTreeItems(CTreeCtrl& tree)
{
    QWidget* pViewport = Viewport(tree);
    RightClickAt(tree, QPoint(pViewport->width() / 2, pViewport->height() - 3));
}
