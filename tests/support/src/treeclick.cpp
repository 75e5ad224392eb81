#include "testsupport/treeclick.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>

namespace
{
QWidget* Viewport(CTreeCtrl& tree)
{
    return static_cast<QTreeView*>(tree.GetWidget())->viewport();
}

void RightClickAt(CTreeCtrl& tree, QPoint ptViewport)
{
    QWidget* pViewport = Viewport(tree);
    const QPoint ptGlobal = pViewport->mapToGlobal(ptViewport);
    QMouseEvent press(QEvent::MouseButtonPress, ptViewport, ptGlobal, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pViewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, ptViewport, ptGlobal, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(pViewport, &release);
}
} // namespace

void RightClickTreeItem(CTreeCtrl& tree, HTREEITEM hItem)
{
    tree.EnsureVisible(hItem);
    CRect rc;
    tree.GetItemRect(hItem, &rc, TRUE);
    const int nVisibleRight = Viewport(tree)->width() - 1;
    const int nX = std::max(rc.left, std::min((rc.left + rc.right) / 2, nVisibleRight));
    RightClickAt(tree, QPoint(nX, (rc.top + rc.bottom) / 2));
}

void RightClickBelowTreeItems(CTreeCtrl& tree)
{
    QWidget* pViewport = Viewport(tree);
    RightClickAt(tree, QPoint(pViewport->width() / 2, pViewport->height() - 3));
}
