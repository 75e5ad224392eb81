/*
 * Drives a dialog with a combo box, a report list and two edits, both through calls a program
 * makes and through input a user would give. The fixture registers the template, creates the
 * dialog under the host window and destroys it after each test. Creation binds the controls to the
 * dialog's members, and their notifications pass through the message map into counters and vectors
 * that the tests read. Separate checks cover wait cursor nesting and the painted highlight of a
 * selected row.
 */
#include "wintest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include <vector>

namespace
{
constexpr UINT kControlsID = 9201;

// The control IDs here must agree with those in DoDataExchange and the message map. Positions and
// sizes are in dialog units, not pixels.
const CDialogTemplate kControls{
    kControlsID,
    "",
    WS_CHILD,
    300,
    220,
    "MS Sans Serif",
    8,
    {{WC_COMBOBOX, 1000, nullptr, WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 3, 3, 118, 163},
     {WC_LISTVIEW, 1246, "List1", WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS, 0, 6,
      30, 223, 106},
     {WC_EDIT, 1045, nullptr, WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 231, 138, 61, 59},
     {WC_EDIT, 1046, nullptr, WS_VISIBLE | ES_AUTOHSCROLL, 0, 231, 3, 61, 14}}};

class CControlsDlg : public CDialog
{
public:
    CControlsDlg() : CDialog(kControlsID) {}
    CComboBox m_combo;
    CListCtrl m_list;
    CEdit m_position;
    CEdit m_name;
    int m_nSelChanges = 0;
    // The answer given to the list when an edit ends: true lets it keep the new text, false makes
    // it restore the old.
    bool m_bAcceptEdits = true;
    std::vector<CString> m_edits;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Binding happens during the dialog's creation, so the members can be used as controls
        // only after Create has succeeded.
        DDX_Control(pDX, 1000, m_combo);
        DDX_Control(pDX, 1246, m_list);
        DDX_Control(pDX, 1045, m_position);
        DDX_Control(pDX, 1046, m_name);
    }
    void OnSelChange() { ++m_nSelChanges; }
    void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult)
    {
        // The header is the first member of NMLVDISPINFO, which makes this cast valid for
        // LVN_ENDLABELEDIT.
        auto* pInfo = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
        // A null text means the edit was cancelled. A marker is stored for it, so that a cancel
        // differs from an empty text.
        m_edits.push_back(pInfo->item.pszText ? CString(pInfo->item.pszText) : CString("<cancelled>"));
        *pResult = m_bAcceptEdits;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CControlsDlg, CDialog)
ON_CBN_SELCHANGE(1000, OnSelChange)
ON_NOTIFY(LVN_ENDLABELEDIT, 1246, OnEndLabelEdit)
END_MESSAGE_MAP()

class ControlsTest : public WinTest
{
protected:
    void SetUp() override
    {
        WinTest::SetUp();
        // The template has to be registered before Create looks it up by ID.
        AfxGetAppModuleState()->AddDialogTemplate(kControls);
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_dlg.Create(kControlsID, Host()));
        m_dlg.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // The dialog is a child of the host, so it goes before the base fixture cleans up.
        m_dlg.DestroyWindow();
        WinTest::TearDown();
    }
    CControlsDlg m_dlg;
};

TEST_F(ControlsTest, ComboBoxKeepsOrderAndFindsIgnoringCase)
{
    CComboBox& combo = m_dlg.m_combo;
    // The style has no CBS_SORT, so each string is appended and its index returned.
    EXPECT_EQ(combo.AddString("设计视图"), 0);
    EXPECT_EQ(combo.AddString("Process"), 1);
    EXPECT_EQ(combo.AddString("design"), 2);
    EXPECT_EQ(combo.AddString("Design"), 3);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR) << "adding selects nothing";
    // The search starts after the given index: -1 begins at the top and finds "design" at 2, while
    // starting from 2 finds "Design" at 3.
    EXPECT_EQ(combo.FindStringExact(-1, "DESIGN"), 2);
    EXPECT_EQ(combo.FindStringExact(2, "DESIGN"), 3);
    EXPECT_EQ(combo.FindStringExact(-1, "设计视图"), 0);
    EXPECT_EQ(combo.FindStringExact(-1, "missing"), CB_ERR);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(m_dlg.m_nSelChanges, 0) << "the program's selection is not the user's";
    EXPECT_EQ(combo.GetLBText(0), CString("设计视图"));
    // Acts as the user's choice and so sends the selection notification, which SetCurSel above did
    // not.
    combo.ChooseEntry(3);
    EXPECT_EQ(m_dlg.m_nSelChanges, 1);
    EXPECT_EQ(combo.GetCurSel(), 3);
    EXPECT_EQ(combo.SetCurSel(9), CB_ERR);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(ControlsTest, ComboBoxIsOneLineHighWithItsListBelow)
{
    CRect rc;
    m_dlg.m_combo.GetWindowRect(&rc);
    // The template's 118 units become 177 pixels, a factor of 1.5.
    EXPECT_EQ(rc.Width(), 177);
    EXPECT_LT(rc.Height(), 60) << "163 units is the open list, not the box";
}

TEST_F(ControlsTest, ReportListColumnsRowsAndStyles)
{
    CListCtrl& list = m_dlg.m_list;
    // Returns the styles in force before the call, hence zero the first time.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT), 0u);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.InsertColumn(0, "参数项", LVCFMT_LEFT, 140), 0);
    EXPECT_EQ(list.InsertColumn(1, "参数值", LVCFMT_LEFT, 140), 1);
    EXPECT_EQ(list.GetColumnWidth(0), 140);
    EXPECT_EQ(list.GetColumnText(1), CString("参数值"));
    for (int i = 0; i < 4; ++i)
    {
        // Captions count from one while rows count from zero, so row 2 reads 其他3.
        EXPECT_EQ(list.InsertItem(i, CString::Formatted("其他%d", i + 1)), i);
        EXPECT_TRUE(list.SetItemText(i, 1, ""));
    }
    EXPECT_EQ(list.InsertItem(99, "appended"), 4) << "an index past the end appends";
    EXPECT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.GetItemText(2, 0), CString("其他3"));
    EXPECT_FALSE(list.SetItemText(0, 5, "x")) << "no such column";
    EXPECT_EQ(list.GetItemText(7, 0), CString());
    list.DeleteItem(4);
    EXPECT_EQ(list.GetItemCount(), 4);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Starting from -1 includes row 0 in the search.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ControlsTest, EditedCellAsksTheParentAndKeepsAcceptedText)
{
    CListCtrl& list = m_dlg.m_list;
    list.InsertColumn(0, "a", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "b", LVCFMT_LEFT, 100);
    list.InsertItem(0, "caption");
    ASSERT_TRUE(list.EditSubItem(0, 1));
    EXPECT_TRUE(list.IsEditing());
    // The in-place editor is a child of the list's widget. The pointer is used again for the later
    // edits, so the list must keep the same editor object.
    auto* pEditor = list.GetWidget()->findChild<QLineEdit*>();
    ASSERT_NE(pEditor, nullptr);
    pEditor->setText(ToQString("值"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once, so the edit has ended when it returns, and it does not take
    // ownership of the event on the stack.
    QApplication::sendEvent(pEditor, &enter);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(list.GetItemText(0, 1), CString("值"));

    m_dlg.m_bAcceptEdits = false;
    list.EditSubItem(0, 1);
    pEditor->setText("refused");
    // TRUE ends the edit by offering its text: the parent is asked about "refused", says no, and
    // the cell keeps 值.
    list.EndEditing(TRUE);
    EXPECT_EQ(list.GetItemText(0, 1), CString("值"));

    list.EditLabel(0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pEditor, &escape);
    // One notification per edit, in order: accepted, refused, and cancelled with Escape.
    const std::vector<CString> expected{CString("值"), CString("refused"), CString("<cancelled>")};
    EXPECT_EQ(m_dlg.m_edits, expected);
    EXPECT_EQ(list.GetItemText(0, 0), CString("caption"));
}

TEST_F(ControlsTest, ReadOnlyAndMultiLineEdits)
{
    m_dlg.m_position.SetWindowText("A\\B\\\r\nC");
    CString text;
    m_dlg.m_position.GetWindowText(text);
    EXPECT_EQ(text, CString("A\\B\\\r\nC"));
    EXPECT_TRUE(m_dlg.m_position.IsReadOnly());
    EXPECT_FALSE(m_dlg.m_name.IsReadOnly());
    m_dlg.m_name.SetReadOnly(TRUE);
    EXPECT_TRUE(m_dlg.m_name.IsReadOnly());
    m_dlg.m_name.SetWindowText("机械");
    char buffer[4];
    // Four bytes leave room for three and the terminator. Each character takes two bytes in GBK,
    // so the third byte would be half of the second one and only two are copied.
    EXPECT_EQ(m_dlg.m_name.GetWindowText(buffer, 4), 2) << "cut before half a character";
    EXPECT_STREQ(buffer, CString("机").GetString());
}

TEST_F(ControlsTest, EnableShowAndWindowText)
{
    CWnd* pName = m_dlg.GetDlgItem(1046);
    // EnableWindow returns whether the window was disabled before, so disabling an enabled one
    // gives false.
    EXPECT_FALSE(pName->EnableWindow(FALSE));
    EXPECT_FALSE(pName->IsWindowEnabled());
    EXPECT_TRUE(pName->EnableWindow(TRUE)) << "it was disabled";
    // ShowWindow returns whether the window was visible before the call: true on hiding, false on
    // showing it again.
    EXPECT_TRUE(pName->ShowWindow(SW_HIDE));
    EXPECT_FALSE(pName->IsWindowVisible());
    EXPECT_FALSE(pName->ShowWindow(SW_SHOW));
    m_dlg.SetWindowText("修改视图项:");
    CString caption;
    m_dlg.GetWindowText(caption);
    EXPECT_EQ(caption, CString("修改视图项:"));
}

TEST(WaitCursor, Nests)
{
    // This test does not use the fixture, and override cursors need an application object.
    AfxEnsureApplication();
    EXPECT_EQ(AfxGetWaitCursorDepth(), 0);
    {
        CWaitCursor outer;
        EXPECT_EQ(AfxGetWaitCursorDepth(), 1);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            CWaitCursor inner;
            EXPECT_EQ(AfxGetWaitCursorDepth(), 2);
        }
        EXPECT_EQ(AfxGetWaitCursorDepth(), 1);
        // Leaving the inner scope undoes one level only; the outer object still holds the cursor.
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(AfxGetWaitCursorDepth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    AfxEndWaitCursor(); // one end too many does not go below zero
    EXPECT_EQ(AfxGetWaitCursorDepth(), 0);
}
// With grid lines the rows are styled; a selected row must still show its highlight.
TEST_F(ControlsTest, ASelectedRowOfAGridListIsHighlighted)
{
    CListCtrl& list = m_dlg.m_list;
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "a", LVCFMT_LEFT, 100);
    list.InsertItem(0, "li");
    list.InsertItem(1, "wang");
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    auto* pView = qobject_cast<QTreeWidget*>(list.GetWidget());
    ASSERT_NE(pView, nullptr);
    // Painting is checked from real pixels. The viewport is grabbed because visualItemRect gives
    // its rectangles in viewport coordinates.
    const QImage image = pView->viewport()->grab().toImage();
    const QColor highlight = pView->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = pView->palette().color(QPalette::Inactive, QPalette::Highlight);
    const auto countOf = [&image](int nRow, const QColor& color, QTreeWidget* p)
    {
        const QRect rc = p->visualItemRect(p->topLevelItem(nRow));
        int n = 0;
        // Scans 88 pixels along the row's middle, inside the 100 pixel column. Text covers some of
        // them, so the caller asks for more than 40 matches rather than all.
        for (int x = rc.left() + 2; x < rc.left() + 90; ++x)
            n += image.pixelColor(x, rc.center().y()) == color ? 1 : 0;
        return n;
    };
    // Which highlight colour is painted depends on whether the window is active, so either one
    // counts.
    EXPECT_GT(countOf(0, highlight, pView) + countOf(0, inactive, pView), 40) << "the selected row";
    EXPECT_EQ(countOf(1, highlight, pView), 0) << "the other row";
}
} // namespace
