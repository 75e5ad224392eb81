/*
 * Tests CTreeCtrl, which shows its items in a QTreeView, through member calls, TVM_ messages and
 * synthetic Qt input. The fixture builds root with children A, B and C, and B1 and B2 under B,
 * inside a dialog that owns the tree. Notifications reach CTreeDlg by its message map and are
 * appended to m_seen together with what the tree reports at that moment. Tests therefore clear
 * m_seen just before the action they measure and then compare the number and order of entries.
 */
#include "wintest.h"

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

#include <string>
#include <vector>

namespace
{
constexpr UINT kTreeDlgID = 9101;
constexpr int kTreeID = 11000;

const CDialogTemplate kTreeDlg{kTreeDlgID,
                               "",
                               WS_CHILD | WS_VISIBLE,
                               300,
                               300,
                               "MS Sans Serif",
                               8,
                               {{WC_TREEVIEW, kTreeID, "Tree1",
                                 WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                     TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                 0, 3, 19, 118, 250}}};

// Records what the tree tells its parent, and what the parent can read while it is told.
class CTreeDlg : public CDialog
{
public:
    CTreeDlg() : CDialog(kTreeDlgID) {}
    CTreeCtrl m_tree;
    // One entry per notification. hSelectedDuring is read from the tree inside the handler, so a
    // test can tell whether the selection had already changed when the parent was told. ptCursor
    // is filled for right clicks alone, and the old and new items for selection changes alone.
    struct Seen
    {
        UINT nCode;
        HTREEITEM hOld;
        HTREEITEM hNew;
        LPARAM lParamNew;
        HTREEITEM hSelectedDuring;
        POINT ptCursor;
        UINT nAction;
    };
    std::vector<Seen> m_seen;
    // When set, OnRclickTree selects the item under the cursor, which raises a second notification
    // while the first is still being handled.
    bool m_bSelectOnRclick = false;

protected:
    // Binds m_tree to the control the template created. This happens during Create, so m_tree must
    // not be used before it.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kTreeID, m_tree); }
    void OnSelChangedTree(NMHDR* pNMHDR, LRESULT* pResult)
    {
        // NMHDR is the first member of NMTREEVIEW, so for this notification the pointer can be
        // cast to the larger struct.
        auto* pTree = reinterpret_cast<NMTREEVIEW*>(pNMHDR);
        m_seen.push_back({pNMHDR->code,
                          pTree->itemOld.hItem,
                          pTree->itemNew.hItem,
                          pTree->itemNew.lParam,
                          m_tree.GetSelectedItem(),
                          {},
                          pTree->action});
        *pResult = 0;
    }
    void OnRclickTree(NMHDR* pNMHDR, LRESULT* pResult)
    {
        POINT pt{};
        GetCursorPos(&pt);
        // Recorded before any selection is made, so NM_RCLICK comes ahead of the TVN_SELCHANGED it
        // may cause.
        m_seen.push_back({pNMHDR->code, nullptr, nullptr, 0, m_tree.GetSelectedItem(), pt, 0});
        if (m_bSelectOnRclick)
        {
            CRect rc;
            m_tree.GetWindowRect(&rc);
            // The cursor is in screen coordinates and HitTest expects them relative to the tree
            // window, so the window's top left corner is subtracted.
            HTREEITEM hHit = m_tree.HitTest(CPoint(pt.x - rc.left, pt.y - rc.top));
            if (hHit)
                ::SendMessage(m_tree.m_hWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hHit));
        }
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTreeDlg, CDialog)
ON_NOTIFY(TVN_SELCHANGED, kTreeID, OnSelChangedTree)
ON_NOTIFY(NM_RCLICK, kTreeID, OnRclickTree)
END_MESSAGE_MAP()

class TreeTest : public WinTest
{
protected:
    void SetUp() override
    {
        WinTest::SetUp();
        AfxGetAppModuleState()->AddDialogTemplate(kTreeDlg);
        // Has to succeed before the first InsertItem, because creating the dialog is what attaches
        // m_tree.
        ASSERT_TRUE(m_dlg.Create(kTreeDlgID, Host()));
        m_root = m_dlg.m_tree.InsertItem("root", 0, 1);
        m_a = m_dlg.m_tree.InsertItem("A", 2, 3, m_root);
        m_b = m_dlg.m_tree.InsertItem("B", 2, 3, m_root);
        m_c = m_dlg.m_tree.InsertItem("C", 2, 3, m_root);
        m_b1 = m_dlg.m_tree.InsertItem("B1", 4, 5, m_b);
        m_b2 = m_dlg.m_tree.InsertItem("B2", 4, 5, m_b);
        // Gives A, B and C rows. B stays collapsed, so B1 and B2 have none until a test expands B
        // or selects one of them.
        m_dlg.m_tree.Expand(m_root, TVE_EXPAND);
    }
    void TearDown() override
    {
        // The dialog sits inside the host window, so it is destroyed before the base class cleans
        // up.
        m_dlg.DestroyWindow();
        WinTest::TearDown();
    }
    QWidget* Viewport() { return static_cast<QTreeView*>(m_dlg.m_tree.GetWidget())->viewport(); }
    // Returns the middle of the label in viewport coordinates, as TRUE asks for the text rectangle
    // alone. An item without a row fails the EXPECT, so open its parents first.
    QPoint CenterOf(HTREEITEM h)
    {
        CRect rc;
        EXPECT_TRUE(m_dlg.m_tree.GetItemRect(h, &rc, TRUE));
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // Sends press and release straight to the viewport, where a Qt item view takes its mouse
    // input. sendEvent delivers at once, so notifications have arrived when this returns. The
    // release names the button but reports none still held, as a real one does.
    void Click(Qt::MouseButton button, QPoint ptViewport)
    {
        const QPoint ptGlobal = Viewport()->mapToGlobal(ptViewport);
        QMouseEvent press(QEvent::MouseButtonPress, ptViewport, ptGlobal, button, button, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, ptViewport, ptGlobal, button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &release);
    }
    std::vector<HTREEITEM> ChildrenOf(HTREEITEM h)
    {
        std::vector<HTREEITEM> out;
        for (HTREEITEM c = m_dlg.m_tree.GetChildItem(h); c; c = m_dlg.m_tree.GetNextSiblingItem(c))
            out.push_back(c);
        return out;
    }

    CTreeDlg m_dlg;
    HTREEITEM m_root{}, m_a{}, m_b{}, m_c{}, m_b1{}, m_b2{};
};

TEST_F(TreeTest, ItemsKeepOrderLabelsImagesAndData)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    EXPECT_EQ(tree.GetRootItem(), m_root);
    EXPECT_EQ(ChildrenOf(m_root), (std::vector<HTREEITEM>{m_a, m_b, m_c}));
    EXPECT_EQ(tree.GetParentItem(m_b1), m_b);
    EXPECT_EQ(tree.GetParentItem(m_root), nullptr);
    // The root, its three children and the two under B make 6.
    EXPECT_EQ(tree.GetCount(), 6u);

    // The mask decides which fields SetItem takes. The second call carries the data value alone,
    // and the label and images set by the first must survive it.
    TVITEM item{};
    item.hItem = m_b1;
    item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    char label[] = "零件\\B1";
    item.pszText = label;
    item.iImage = 10;
    item.iSelectedImage = 11;
    EXPECT_TRUE(tree.SetItem(&item));
    item = TVITEM{};
    item.hItem = m_b1;
    item.mask = TVIF_PARAM;
    item.lParam = 1;
    EXPECT_TRUE(tree.SetItem(&item));

    EXPECT_EQ(tree.GetItemText(m_b1), CString("零件\\B1"));
    EXPECT_EQ(tree.GetItemData(m_b1), 1u);
    int nImage = 0, nSelected = 0;
    tree.GetItemImage(m_b1, nImage, nSelected);
    EXPECT_EQ(nImage, 10);
    EXPECT_EQ(nSelected, 11);

    // Reading into a short buffer never splits a double-byte character.
    char buffer[4];
    TVITEM read{};
    read.hItem = m_b1;
    read.mask = TVIF_TEXT;
    read.pszText = buffer;
    // Four bytes hold three plus the terminator. The first character takes two; the second needs
    // two but has one left, so it is dropped whole.
    read.cchTextMax = 4;
    tree.GetItem(&read);
    EXPECT_STREQ(buffer, CString("零").GetString());
}

// A label wider than the tree is not cut: the tree scrolls sideways to show it.
TEST_F(TreeTest, ALongLabelScrollsTheTreeSideways)
{
    auto* pView = static_cast<QTreeView*>(m_dlg.m_tree.GetWidget());
    m_dlg.ShowWindow(SW_SHOW);
    // Lets Qt finish the layout, since the scroll bar range is not settled until then. The zero
    // range checked next is the baseline for the later growth.
    QApplication::processEvents();
    EXPECT_EQ(pView->horizontalScrollBar()->maximum(), 0);
    m_dlg.m_tree.InsertItem(CString(std::string(200, 'W')), 4, 5, m_b);
    // Without this the new item would have no row, and its width would not count.
    m_dlg.m_tree.Expand(m_b, TVE_EXPAND);
    QApplication::processEvents();
    EXPECT_GT(pView->header()->sectionSize(0), pView->viewport()->width());
    EXPECT_GT(pView->horizontalScrollBar()->maximum(), 0);
}

TEST_F(TreeTest, SelectingNotifiesBeforeTheCallReturns)
{
    // Clears what SetUp may have caused. Nothing is selected yet, which is why hOld is null below.
    m_dlg.m_seen.clear();
    ::SendMessage(m_dlg.m_tree.m_hWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(m_b1));
    ASSERT_EQ(m_dlg.m_seen.size(), 1u);
    EXPECT_EQ(m_dlg.m_seen[0].nCode, TVN_SELCHANGED);
    EXPECT_EQ(m_dlg.m_seen[0].hOld, nullptr);
    EXPECT_EQ(m_dlg.m_seen[0].hNew, m_b1);
    EXPECT_EQ(m_dlg.m_seen[0].hSelectedDuring, m_b1) << "the handler reads the new selection";
    // Selecting B1 has to open B, which SetUp left collapsed.
    EXPECT_EQ(m_dlg.m_tree.GetItemState(m_b, TVIS_EXPANDED), TVIS_EXPANDED) << "ancestors open";

    m_dlg.m_tree.SelectItem(m_b1);
    EXPECT_EQ(m_dlg.m_seen.size(), 1u) << "selecting the selected item again says nothing";
    m_dlg.m_tree.SelectItem(m_c);
    ASSERT_EQ(m_dlg.m_seen.size(), 2u);
    EXPECT_EQ(m_dlg.m_seen[1].hOld, m_b1);
    EXPECT_EQ(m_dlg.m_seen[1].hNew, m_c);
}

TEST_F(TreeTest, UserClickSelectsAndNotifies)
{
    // The click must yield exactly one entry, although it is made of a press and a release.
    m_dlg.m_seen.clear();
    Click(Qt::LeftButton, CenterOf(m_c));
    ASSERT_EQ(m_dlg.m_seen.size(), 1u);
    EXPECT_EQ(m_dlg.m_seen[0].hNew, m_c);
    EXPECT_EQ(m_dlg.m_seen[0].nAction, TVC_BYMOUSE);
    EXPECT_EQ(m_dlg.m_tree.GetSelectedItem(), m_c);
}

TEST_F(TreeTest, FocusSelectsNothingAndKeysSelect)
{
    m_dlg.m_seen.clear();
    // A Qt item view may make an item current when it gains focus; this tree must not select or
    // notify then.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(m_dlg.m_tree.GetWidget(), &focusIn);
    EXPECT_TRUE(m_dlg.m_seen.empty());
    EXPECT_EQ(m_dlg.m_tree.GetSelectedItem(), nullptr);

    // Gives the Down key a starting point and logs the first entry, with TVC_UNKNOWN. From A, Down
    // moves to B and logs the second.
    m_dlg.m_tree.SelectItem(m_a);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.m_tree.GetWidget(), &down);
    ASSERT_EQ(m_dlg.m_seen.size(), 2u);
    EXPECT_EQ(m_dlg.m_seen[1].hNew, m_b);
    EXPECT_EQ(m_dlg.m_seen[1].nAction, TVC_BYKEYBOARD);
    EXPECT_EQ(m_dlg.m_seen[0].nAction, TVC_UNKNOWN) << "selected by the program";
}

TEST_F(TreeTest, RightClickNotifiesWithTheClickPositionAndLeavesSelection)
{
    m_dlg.m_tree.SelectItem(m_a);
    m_dlg.m_seen.clear();
    // Parks the cursor away from the item. The handler must see the click position, and a later
    // read must see 1 again, so the click position applies just during the notification.
    SetCursorPos(1, 1);
    const QPoint pt = CenterOf(m_c);
    Click(Qt::RightButton, pt);
    ASSERT_EQ(m_dlg.m_seen.size(), 1u);
    EXPECT_EQ(m_dlg.m_seen[0].nCode, NM_RCLICK);
    const QPoint ptGlobal = Viewport()->mapToGlobal(pt);
    EXPECT_EQ(m_dlg.m_seen[0].ptCursor.x, ptGlobal.x());
    EXPECT_EQ(m_dlg.m_seen[0].ptCursor.y, ptGlobal.y());
    EXPECT_EQ(m_dlg.m_tree.GetSelectedItem(), m_a);
    POINT after{};
    GetCursorPos(&after);
    EXPECT_EQ(after.x, 1) << "outside the notification the cursor is the one set";
}

TEST_F(TreeTest, HandlerSelectsTheClickedItemInsideRightClick)
{
    m_dlg.m_bSelectOnRclick = true;
    m_dlg.m_seen.clear();
    Click(Qt::RightButton, CenterOf(m_b));
    // The right click is logged first. The handler then selects B, and that notification arrives
    // before the handler returns, giving two entries.
    ASSERT_EQ(m_dlg.m_seen.size(), 2u);
    EXPECT_EQ(m_dlg.m_seen[0].nCode, NM_RCLICK);
    EXPECT_EQ(m_dlg.m_seen[1].nCode, TVN_SELCHANGED) << "nested, synchronously";
    EXPECT_EQ(m_dlg.m_seen[1].hNew, m_b);
}

TEST_F(TreeTest, HitTestFindsRowsAndNothingBesideThem)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    tree.Expand(m_b, TVE_EXPAND);
    // CenterOf gives viewport coordinates and HitTest takes those of the tree widget, which can
    // differ by the border, so the point is converted.
    const QPoint pt = Viewport()->mapTo(tree.GetWidget(), CenterOf(m_b2));
    UINT nFlags = 0;
    EXPECT_EQ(tree.HitTest(CPoint(pt.x(), pt.y()), &nFlags), m_b2);
    EXPECT_TRUE(nFlags & TVHT_ONITEM);
    // The message reports the item twice, as its return value and in hItem, and both are checked.
    TVHITTESTINFO info{{pt.x(), pt.y()}, 0, nullptr};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(
                  ::SendMessage(tree.m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
              m_b2);
    EXPECT_EQ(info.hItem, m_b2);

    // Collapsed, B2's row is gone: rows root, A, B, C end above that point.
    tree.Expand(m_b, TVE_COLLAPSE);
    CRect rc;
    // An item under a collapsed parent still exists but has no rectangle, so the call returns
    // false.
    EXPECT_FALSE(tree.GetItemRect(m_b2, &rc, TRUE));
    EXPECT_EQ(tree.HitTest(CPoint(pt.x(), pt.y())), nullptr);
    CRect client;
    tree.GetClientRect(&client);
    EXPECT_EQ(tree.HitTest(CPoint(10, client.bottom - 3)), nullptr) << "below the last item";
    EXPECT_EQ(tree.HitTest(CPoint(-5, pt.y())), nullptr);
}

TEST_F(TreeTest, DeleteRemovesTheSubTreeAndMovesTheSelection)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    // Puts the selection inside the branch about to go. Deleting B takes B1 and B2 along, so 6
    // items become 3.
    tree.SelectItem(m_b2);
    m_dlg.m_seen.clear();
    ::SendMessage(tree.m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(m_b));
    EXPECT_EQ(ChildrenOf(m_root), (std::vector<HTREEITEM>{m_a, m_c}));
    EXPECT_EQ(tree.GetCount(), 3u);
    // Three items go but the selection moves once, so a single notification is expected.
    ASSERT_EQ(m_dlg.m_seen.size(), 1u);
    EXPECT_EQ(m_dlg.m_seen[0].hNew, m_c) << "the next sibling of the deleted item";
    EXPECT_EQ(tree.GetSelectedItem(), m_c);

    // Last child: the previous sibling; only child: the parent.
    tree.DeleteItem(m_c);
    EXPECT_EQ(tree.GetSelectedItem(), m_a);
    tree.DeleteItem(m_a);
    EXPECT_EQ(tree.GetSelectedItem(), m_root);
    EXPECT_EQ(tree.GetChildItem(m_root), nullptr);

    // Deleting an item beside the selection says nothing.
    HTREEITEM hX = tree.InsertItem("X", m_root);
    // X is not selected, so after this clear the log must stay empty.
    m_dlg.m_seen.clear();
    tree.DeleteItem(hX);
    EXPECT_TRUE(m_dlg.m_seen.empty());

    // The root was selected, so clearing the tree must tell the parent once, with a null new item.
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    ASSERT_EQ(m_dlg.m_seen.size(), 1u);
    EXPECT_EQ(m_dlg.m_seen[0].hNew, nullptr);
}

TEST_F(TreeTest, InsertPlacesFirstAfterAndLast)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    HTREEITEM hFirst = tree.InsertItem("first", m_root, TVI_FIRST);
    HTREEITEM hAfterA = tree.InsertItem("afterA", m_root, m_a);
    HTREEITEM hLast = tree.InsertItem("last", m_root);
    // The default position is the end, TVI_FIRST is the front, and an item handle means directly
    // after that item.
    EXPECT_EQ(ChildrenOf(m_root), (std::vector<HTREEITEM>{hFirst, m_a, hAfterA, m_b, m_c, hLast}));
    EXPECT_EQ(tree.GetPrevSiblingItem(m_b), hAfterA);
}

TEST_F(TreeTest, ManyItemsStayReachableInOrder)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    tree.DeleteAllItems();
    HTREEITEM hRoot = tree.InsertItem("root");
    constexpr int kTop = 200;
    constexpr int kChildren = 1000;
    for (int i = 0; i < kTop; ++i)
    {
        HTREEITEM hTop = tree.InsertItem(CString::Formatted("t%d", i), 2, 2, hRoot);
        for (int j = 0; j < kChildren; ++j)
            tree.InsertItem(CString::Formatted("c%d", j), 4, 4, hTop);
    }
    // 1 + 200 + 200 * 1000 = 200201 items.
    EXPECT_EQ(tree.GetCount(), static_cast<UINT>(1 + kTop + kTop * kChildren));
    HTREEITEM hTop = tree.GetChildItem(hRoot);
    // Starts at t0, so 150 steps to the next sibling end at t150; the 777 steps below end at c777
    // in the same way.
    for (int i = 0; i < 150; ++i)
        hTop = tree.GetNextSiblingItem(hTop);
    EXPECT_EQ(tree.GetItemText(hTop), CString("t150"));
    HTREEITEM hChild = tree.GetChildItem(hTop);
    for (int j = 0; j < 777; ++j)
        hChild = tree.GetNextSiblingItem(hChild);
    EXPECT_EQ(tree.GetItemText(hChild), CString("c777"));
    tree.SelectItem(hChild);
    tree.EnsureVisible(hChild);
    EXPECT_EQ(tree.GetSelectedItem(), hChild);
    CRect rc;
    // The new items were never expanded, so a rectangle exists just because SelectItem opened the
    // root and t150.
    EXPECT_TRUE(tree.GetItemRect(hChild, &rc, FALSE)) << "selecting opened its parents";
}

TEST_F(TreeTest, BulkInsertTellsTheWidgetOnceAndKeepsSelectionAndExpansion)
{
    CTreeCtrl& tree = m_dlg.m_tree;
    auto* pView = static_cast<QTreeView*>(tree.GetWidget());
    QAbstractItemModel* pModel = pView->model();
    // The counters listen to the view's model directly: inserts made in a bulk must appear as one
    // reset and no row insertions.
    int nInserted = 0, nResets = 0;
    QObject::connect(pModel, &QAbstractItemModel::rowsInserted, [&] { ++nInserted; });
    QObject::connect(pModel, &QAbstractItemModel::modelReset, [&] { ++nResets; });
    const CString strLabel = "零件";
    std::vector<HTREEITEM> added;
    HTREEITEM hDeep = nullptr;
    {
        CTreeBulkInsert outer(tree);
        {
            CTreeBulkInsert inner(tree); // nested: only the outer end tells the widget
            // The first item uses strLabel itself so that text sharing can be checked later. The
            // item data alternates between 0 and 1.
            for (int i = 0; i < 1000; ++i)
                added.push_back(
                    tree.AppendItem(m_c, i == 0 ? strLabel : CString::Formatted("c%d", i), 4, 5, i % 2));
        }
        // The inner bulk has ended but the outer one is still open, so this and the following
        // changes must stay unreported to the widget too.
        hDeep = tree.AppendItem(added[1], "deep", 6, 7, 9);
        tree.Expand(m_c, TVE_EXPAND);
        // Removes the last of the 1000, leaving 999 under C and making added[998] the last
        // sibling.
        tree.DeleteItem(added[999]);
        m_dlg.m_seen.clear();
        // The parent is told at once even though the widget is not, and reads the new selection in
        // its handler.
        tree.SelectItem(hDeep);
        ASSERT_EQ(m_dlg.m_seen.size(), 1u) << "selection is notified inside the bulk";
        EXPECT_EQ(m_dlg.m_seen[0].hNew, hDeep);
        EXPECT_EQ(m_dlg.m_seen[0].lParamNew, 9);
        EXPECT_EQ(m_dlg.m_seen[0].hSelectedDuring, hDeep);
        EXPECT_EQ(nResets, 0);
    }
    EXPECT_EQ(nInserted, 0);
    EXPECT_EQ(nResets, 1);

    EXPECT_EQ(tree.GetCount(), 6u + 999u + 1u);
    // Compares the two pointers, not the characters, so it passes only if both strings use the
    // same buffer.
    EXPECT_EQ(tree.GetItemText(added[0]).GetString(), strLabel.GetString()) << "the item shares the text";
    EXPECT_EQ(tree.GetItemText(added[998]), CString("c998"));
    EXPECT_EQ(tree.GetNextSiblingItem(added[998]), nullptr);
    EXPECT_EQ(tree.GetItemData(added[3]), 1u);
    int nImage = 0, nSelected = 0;
    tree.GetItemImage(hDeep, nImage, nSelected);
    EXPECT_EQ(nImage, 6);
    EXPECT_EQ(nSelected, 7);

    // The widget shows what the items say: the root and C open, the selected item current.
    const QModelIndex root = pModel->index(0, 0, {});
    // C is row 2 after A and B, and added[1] is row 1 under C; deep is its only child, at row 0.
    const QModelIndex c = pModel->index(2, 0, root);
    const QModelIndex c1 = pModel->index(1, 0, c);
    EXPECT_EQ(pModel->rowCount(c), 999);
    EXPECT_TRUE(pView->isExpanded(root));
    EXPECT_TRUE(pView->isExpanded(c));
    EXPECT_TRUE(pView->isExpanded(c1)) << "selecting opened the parents";
    EXPECT_EQ(pView->currentIndex(), pModel->index(0, 0, c1));
    EXPECT_EQ(pModel->data(pModel->index(0, 0, c)).toString(), ToQString(strLabel));
}

TEST_F(TreeTest, ImageListFromBitmapWithMask)
{
    // 4 images of 16 x 18: magenta background, one red pixel marking each image.
    QImage bitmap(64, 18, QImage::Format_RGB32);
    bitmap.fill(QColor(255, 0, 255));
    // Image i starts at column i * 16 and its red pixel is i columns further in, so image 2 has it
    // at column 34 of the strip, which is column 2 of the image.
    for (int i = 0; i < 4; ++i)
        bitmap.setPixel(i * 16 + i, 5, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(bitmap.save(&buffer, "BMP"));
    // Registers the encoded bitmap as resource 9349, so Create can find it by number.
    AfxGetAppModuleState()->AddBitmapData(9349, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          static_cast<size_t>(bytes.size()));
    CImageList images;
    // The count comes from the strip width, 64 / 16 = 4, and the height from the bitmap. Magenta
    // is the mask colour.
    ASSERT_TRUE(images.Create(9349, 16, 0, RGB(255, 0, 255)));
    EXPECT_EQ(images.GetImageCount(), 4);
    int cx = 0, cy = 0;
    images.GetImageSize(&cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 18);
    const QImage third = AfxGetImageListImage(images, 2);
    EXPECT_EQ(qAlpha(third.pixel(0, 0)), 0) << "mask colour is transparent";
    EXPECT_EQ(third.pixel(2, 5), qRgb(255, 0, 0));
    images.SetBkColor(GetSysColor(COLOR_WINDOW));

    ::SendMessage(m_dlg.m_tree.m_hWnd, TVM_SETIMAGELIST, TVSIL_NORMAL,
                  reinterpret_cast<LPARAM>(images.m_hImageList));
    EXPECT_EQ(m_dlg.m_tree.GetImageList(TVSIL_NORMAL), images.m_hImageList);
    // The tree still refers to this handle, so its images must remain readable after the owner has
    // let go.
    images.DeleteImageList();
    EXPECT_FALSE(AfxGetImageListImage(m_dlg.m_tree.GetImageList(TVSIL_NORMAL), 3).isNull())
        << "the tree keeps the list it shows";
    EXPECT_FALSE(images.Create(4040, 16, 0, RGB(255, 0, 255))) << "unknown bitmap";
}
} // namespace
