// The tree control of the views, its cursors, and the page record as the object page reads it.
#include "resource/commandbase.h"
#include "resource/pagedata.h"
#include "resource/treectrlex.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include <cstring>

namespace
{
// Checks the tree control through its cursors, and the memory layout of PageData. The fixture
// creates a native-style tree inside a shown Qt widget, so the tests can append, walk, expand,
// select and hit-test items. A cursor pairs an item handle with its tree, and the tests compare
// handles through GetItem. The PageData test needs no window: it writes fields by name and reads
// them back by slot number, so moving a field breaks it.
class TreeCtrlEx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        m_pHost = std::make_unique<QWidget>();
        m_pHost->resize(300, 400);
        m_pHost->show();
        ASSERT_TRUE(m_tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES,
                                  CRect(0, 0, 300, 400),
                                  CWnd::FromHandlePermanent(AfxWrapWidget(m_pHost.get())), 11000));
    }
    // Runs before the fixture's members are destroyed, so the tree window goes while its parent
    // m_pHost is still alive.
    void TearDown() override { m_tree.DestroyWindow(); }

    std::unique_ptr<QWidget> m_pHost; // made once the application exists
    CTreeCtrlEx m_tree;
};
} // namespace

TEST_F(TreeCtrlEx, CursorsAppendAndWalkInOrder)
{
    // A cursor with a tree but a null item stands above the top level, so AddTail on it makes a
    // top-level item.
    const CTreeCursor top(nullptr, &m_tree);
    const CTreeCursor root = top.AddTail("视图", 0);
    const CTreeCursor a = root.AddTail("A", 2);
    const CTreeCursor b = root.AddTail("B", 2);
    const CTreeCursor c = root.AddTail("C", 2);
    // The backslash is part of the label, and GetText must give it back unchanged.
    const CTreeCursor a1 = a.AddTail("机床\\x", 4);

    EXPECT_EQ(m_tree.GetRootItem().GetItem(), root.GetItem());
    EXPECT_EQ(m_tree.GetChildItem(root).GetItem(), a.GetItem());
    EXPECT_EQ(root.GetChild().GetItem(), a.GetItem());
    EXPECT_EQ(a.GetNextSibling().GetItem(), b.GetItem());
    EXPECT_EQ(b.GetNextSibling().GetItem(), c.GetItem());
    EXPECT_TRUE(c.GetNextSibling().IsNull());
    EXPECT_EQ(a1.GetParent().GetItem(), a.GetItem());
    EXPECT_EQ(a.GetParent().GetItem(), root.GetItem());
    // The root was appended through top, yet its parent reads as a null cursor.
    EXPECT_TRUE(root.GetParent().IsNull());
    EXPECT_TRUE(c.GetChild().IsNull());
    EXPECT_EQ(a1.GetText(), "机床\\x");
    EXPECT_EQ(a1.GetTree(), &m_tree);
    // Starting at -1 shows that the call wrote both values. The one image index given to AddTail,
    // 4, serves as normal and as selected image.
    int nImage = -1;
    int nSelected = -1;
    m_tree.GetItemImage(a1, nImage, nSelected);
    EXPECT_EQ(nImage, 4);
    EXPECT_EQ(nSelected, 4);
    EXPECT_TRUE(CTreeCursor().AddTail("x", 0).IsNull()) << "a cursor without a tree appends nothing";
    EXPECT_TRUE(CTreeCursor(nullptr, &m_tree).GetText().IsEmpty());
}

TEST_F(TreeCtrlEx, SelectionHitTestAndRemoval)
{
    const CTreeCursor root = CTreeCursor(nullptr, &m_tree).AddTail("root", 0);
    const CTreeCursor a = root.AddTail("A", 2);
    // A is a child of root, and GetItemRect has no rectangle for an item under a collapsed parent.
    m_tree.Expand(root, TVE_EXPAND);
    m_tree.SelectItem(a);
    EXPECT_EQ(m_tree.GetSelectedItem().GetItem(), a.GetItem());

    CRect rcItem;
    ASSERT_TRUE(m_tree.GetItemRect(a, &rcItem, TRUE));
    // The point lies 2 pixels inside the left edge of the label and halfway down the row.
    EXPECT_EQ(m_tree.HitTest(CPoint(rcItem.left + 2, (rcItem.top + rcItem.bottom) / 2)).GetItem(),
              a.GetItem());
    // Still inside the 400 pixel high control, but far below its two rows.
    EXPECT_TRUE(m_tree.HitTest(CPoint(5, 390)).IsNull());

    CTreeCtrlEx* pTree = &m_tree;
    pTree->RemoveAllItems();
    EXPECT_TRUE(m_tree.GetRootItem().IsNull());
    EXPECT_EQ(m_tree.GetCount(), 0u);
}

TEST(PageData, ObjectPageReadsTheFieldsInPlace)
{
    PageData data;
    data.strObjectKind = "工程资源";
    data.strViewName = "设计视图";
    data.strPathName = "A\\B\\";
    data.strCode = "C";
    data.nValue5 = 5;
    data.nValue9 = 9;
    data.strText18 = "last";
    // The page sees pointer-sized slots: a text's slot holds the address of its bytes.
    const auto* pSlots = reinterpret_cast<const unsigned char*>(&data);
    // Copies the pointer stored at byte nSlot * sizeof(void*), which is byte 80 for slot 10 with
    // 8-byte pointers, and builds the text from the bytes it points to.
    const auto TextAt = [pSlots](int nSlot)
    {
        const char* psz = nullptr;
        std::memcpy(&psz, pSlots + nSlot * sizeof(void*), sizeof psz);
        return CString(psz);
    };
    // Reads the first four bytes of the slot; what fills the rest of a wider slot does not matter.
    const auto IntAt = [pSlots](int nSlot)
    {
        std::int32_t n = 0;
        std::memcpy(&n, pSlots + nSlot * sizeof(void*), sizeof n);
        return n;
    };
    EXPECT_EQ(TextAt(0), "工程资源");
    // The numbered values sit one slot below their number, 5 in slot 4 and 9 in slot 8, while
    // strText18 sits in slot 18 itself.
    EXPECT_EQ(IntAt(4), 5);
    EXPECT_EQ(IntAt(8), 9);
    EXPECT_EQ(TextAt(10), "设计视图");
    EXPECT_EQ(TextAt(11), "A\\B\\");
    EXPECT_EQ(TextAt(12), "C");
    EXPECT_EQ(TextAt(18), "last");
    EXPECT_EQ(TextAt(13), "");
    PageData fresh;
    EXPECT_EQ(fresh.nValue5, 0);
    EXPECT_TRUE(fresh.treeItem.IsNull());
    EXPECT_EQ(fresh.treeItem.GetTree(), nullptr);
}
