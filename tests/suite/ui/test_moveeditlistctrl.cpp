// In-place editing of chosen columns, through the list's real widget.
#include "ui/moveeditlistctrl.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Gives each test a fresh list of three rows and three columns, with columns 0 and 1 editable.
// DoubleClick opens an editor, Type fills it and presses a key, and Editing tells which cell the
// editor covers, so the tests see the same widgets a user does.
class MoveEditList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        // A QWidget may be made only once the application object exists, so the host is a pointer
        // filled here and not a plain member.
        m_pHost = std::make_unique<QWidget>();
        m_pHost->resize(400, 300);
        m_pHost->show();
        ASSERT_TRUE(m_list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 400, 300),
                                  CWnd::FromHandlePermanent(AfxWrapWidget(m_pHost.get())), 1246));
        m_list.InsertColumn(0, "参数项", LVCFMT_LEFT, 120);
        m_list.InsertColumn(1, "参数值", LVCFMT_LEFT, 120);
        m_list.InsertColumn(2, "备注", LVCFMT_LEFT, 120);
        for (int i = 0; i < 3; ++i)
        {
            m_list.InsertItem(i, CString::Formatted("其他%d", i + 1));
            m_list.SetItemText(i, 1, CString::Formatted("v%d", i + 1));
            m_list.SetItemText(i, 2, "r");
        }
        m_list.m_bEditEnable = TRUE;
        m_list.m_editColumns = {0, 1};
    }
    // The list's window goes while its host still lives; the host is destroyed later, with the
    // fixture's members.
    void TearDown() override { m_list.DestroyWindow(); }

    QTreeWidget* View() { return qobject_cast<QTreeWidget*>(m_list.GetWidget()); }
    QLineEdit* Editor() { return m_list.GetWidget()->findChild<QLineEdit*>(); }

    // A user's double click in the middle of the cell.
    void DoubleClick(int nItem, int nSubItem)
    {
        // visualRect gives viewport coordinates, so the events below go to the viewport and not to
        // the view itself.
        QTreeWidget* pView = View();
        const QPoint pt = pView->visualRect(pView->model()->index(nItem, nSubItem)).center();
        QMouseEvent press(QEvent::MouseButtonPress, pt, pView->viewport()->mapToGlobal(pt), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pt, pView->viewport()->mapToGlobal(pt),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, pt, pView->viewport()->mapToGlobal(pt), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pView->viewport(), &press);
        QApplication::sendEvent(pView->viewport(), &release);
        QApplication::sendEvent(pView->viewport(), &dbl);
        // Qt reports a double click as press, release, double click, release. The same release
        // event therefore serves twice.
        QApplication::sendEvent(pView->viewport(), &release);
    }
    void Type(const char* pszText, Qt::Key key)
    {
        // A fatal assertion here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_NE(Editor(), nullptr);
        // setText replaces the whole old text, so the result does not depend on a selection or on
        // where the caret stands.
        Editor()->setText(ToQString(pszText));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Editor(), &press);
    }
    // The cell being edited as "row,column", or "" when none.
    std::string Editing()
    {
        if (!m_list.IsEditing())
            return "";
        QTreeWidget* pView = View();
        // The cell is found by geometry: the editor must cover it exactly. An editor that is open
        // but fits no cell gives "?", which matches no expected value and so fails the test.
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            for (int c = 0; c < m_list.GetColumnCount(); ++c)
                if (pView->visualRect(pView->model()->index(r, c)) == Editor()->geometry())
                    return std::to_string(r) + "," + std::to_string(c);
        return "?";
    }

    std::unique_ptr<QWidget> m_pHost;
    CMoveEditListCtrl m_list;
};
} // namespace

TEST_F(MoveEditList, ADoubleClickEditsOnlyTheEditableColumnsWhileEditingIsOn)
{
    // The last two cases are about the column list itself. An empty list makes no column editable,
    // and column 7, which the list does not have, must not keep column 1 after it from being
    // editable.
    const struct
    {
        BOOL bEnable;
        std::vector<int> columns;
        int nSubItem;
        bool bEdits;
    } kCases[] = {
        {TRUE, {0, 1}, 0, true},   {TRUE, {0, 1}, 1, true}, {TRUE, {0, 1}, 2, false}, {TRUE, {1}, 0, false},
        {FALSE, {0, 1}, 1, false}, {TRUE, {}, 0, false},    {TRUE, {7, 1}, 1, true},
    };
    for (const auto& c : kCases)
    {
        // Closes the editor the previous case may have left open; otherwise Editing() would report
        // that one when the present case opens none. On the first pass there is nothing to end.
        m_list.EndEditing(FALSE);
        m_list.m_bEditEnable = c.bEnable;
        m_list.m_editColumns = c.columns;
        DoubleClick(1, c.nSubItem);
        EXPECT_EQ(Editing(), c.bEdits ? "1," + std::to_string(c.nSubItem) : "")
            << "enable " << c.bEnable << ", column " << c.nSubItem;
    }
}

TEST_F(MoveEditList, EnterKeepsTheTextEscapeDropsIt)
{
    DoubleClick(0, 1);
    Type("新值", Qt::Key_Return);
    EXPECT_EQ(Editing(), "");
    EXPECT_EQ(m_list.GetItemText(0, 1), CString("新值"));

    DoubleClick(0, 0);
    // The dropped text has been in the editor, so the old "其他1" from SetUp shows that Escape wrote
    // nothing to the cell.
    Type("丢弃", Qt::Key_Escape);
    EXPECT_EQ(Editing(), "");
    EXPECT_EQ(m_list.GetItemText(0, 0), CString("其他1"));
}

TEST_F(MoveEditList, TheFurtherSwitchMovesEnterAndTabToTheNextEditableCell)
{
    // The path through the editable cells is row by row: from 0,0 to 0,1, then to 1,0 and 1,1.
    // Each move must also store the text of the cell it leaves, which is checked once the moves
    // are done.
    m_list.m_bMoveToNext = TRUE;
    DoubleClick(0, 0);
    Type("标题1", Qt::Key_Return);
    EXPECT_EQ(Editing(), "0,1");
    Type("值1", Qt::Key_Tab);
    EXPECT_EQ(Editing(), "1,0") << "column 2 is not editable: on to the next row";
    Type("标题2", Qt::Key_Tab);
    EXPECT_EQ(Editing(), "1,1");
    EXPECT_EQ(m_list.GetItemText(0, 0), CString("标题1"));
    EXPECT_EQ(m_list.GetItemText(0, 1), CString("值1"));
    EXPECT_EQ(m_list.GetItemText(1, 0), CString("标题2"));

    // The last cell: Enter ends the edit and keeps its text.
    m_list.EndEditing(TRUE);
    // Row 2, column 1 has no successor: column 2 is not in the editable list and there is no row
    // 3.
    DoubleClick(2, 1);
    Type("末", Qt::Key_Return);
    EXPECT_EQ(Editing(), "");
    EXPECT_EQ(m_list.GetItemText(2, 1), CString("末"));
}

TEST_F(MoveEditList, WithoutTheFurtherSwitchEnterOnlyEndsTheEdit)
{
    // m_bMoveToNext is not set here or in SetUp, so this test also holds its default to off.
    DoubleClick(0, 0);
    Type("标题", Qt::Key_Return);
    EXPECT_EQ(Editing(), "");
    EXPECT_EQ(m_list.GetItemText(0, 0), CString("标题"));
}
