/*
 * Tests CDialog against two in-memory templates, first through modeless Create and later through
 * DoModal driven by CAutomation scripts. CFormDlg logs strings to m_events from its handlers, and
 * the tests compare that log to check the order of calls. DialogTest::SetUp registers the
 * templates, so an ID is known before a test creates a dialog from it. Scripts and message box
 * answers must be queued before DoModal, which does not return until the dialog has ended; the
 * tests then read the result, the members and the CAutomation records.
 */
#include "wintest.h"

#include <string>
#include <vector>

namespace
{
constexpr UINT kFormID = 9001;
constexpr UINT kChildID = 9002;

// Sizes and positions are dialog units, not pixels. WS_GROUP on 101 and 103 starts a new radio
// group at each, giving the pairs 101/102 and 103/104; without it on 103 the four buttons would
// exclude one another.
const CDialogTemplate kForm{
    kFormID,
    "Form",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    200,
    120,
    "MS Sans Serif",
    8,
    {
        {WC_EDIT, 100, nullptr, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 10, 10, 118, 14},
        {WC_BUTTON, 101, "A", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 10, 30, 40, 10},
        {WC_BUTTON, 102, "B", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 10, 42, 40, 10},
        {WC_BUTTON, 103, "C", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 60, 30, 40, 10},
        {WC_BUTTON, 104, "D", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 60, 42, 40, 10},
        {WC_EDIT, 105, nullptr, WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 10, 60, 100, 30},
        {WC_BUTTON, 106, nullptr, WS_VISIBLE | BS_GROUPBOX, 0, 5, 25, 110, 30},
        {WC_BUTTON, IDOK, "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 140, 7, 50, 14},
        {WC_BUTTON, IDCANCEL, "Cancel", WS_VISIBLE | WS_TABSTOP, 0, 140, 25, 50, 14},
        {WC_BUTTON, 107, "Off", WS_VISIBLE | WS_DISABLED, 0, 140, 45, 50, 14},
    }};

// Neither the dialog nor static 11001 has WS_VISIBLE. The child dialog test relies on both: the
// dialog stays hidden until ShowWindow, and the static stays hidden even then.
const CDialogTemplate kChild{
    kChildID,
    "",
    WS_CHILD,
    454,
    338,
    "MS Sans Serif",
    8,
    {{WC_TREEVIEW, 11000, "Tree1", WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS, 0, 3, 19, 118, 317},
     {WC_STATIC, 11001, "", SS_BLACKFRAME, 0, 124, 0, 328, 336}}};

void RegisterTemplates()
{
    AfxGetAppModuleState()->AddDialogTemplate(kForm);
    AfxGetAppModuleState()->AddDialogTemplate(kChild);
}

class CFormDlg : public CDialog
{
public:
    explicit CFormDlg(CWnd* pParent = nullptr) : CDialog(kFormID, pParent) {}

    CString m_strName;
    CString m_strNote;
    // Zero-based position inside the radio group, not a control ID: 0 is button 101, 1 is button
    // 102, and -1 means that neither is checked.
    int m_nChoice = 0;
    int m_nOther = -1;
    bool m_bRequireName = false;
    bool m_bEndInInit = false;
    std::vector<std::string> m_events;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // One list serves both directions: UpdateData(FALSE) fills the controls from the members
        // and UpdateData(TRUE) reads them back. DDX_Radio takes the ID of the first button in a
        // group, the one carrying WS_GROUP.
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, 100, m_strName);
        DDX_Radio(pDX, 101, m_nChoice);
        DDX_Radio(pDX, 103, m_nOther);
        DDX_Text(pDX, 105, m_strNote);
    }
    BOOL OnInitDialog() override
    {
        // Logged before the base call, so the entry shows that the controls already exist when the
        // handler is entered.
        m_events.push_back(GetDlgItem(100) ? "init:controls" : "init:none");
        CDialog::OnInitDialog();
        if (m_bEndInInit)
        {
            // Ends the dialog before its modal loop has handled any input, which lets a test check
            // that a queued script is left unused.
            EndDialog(IDCANCEL);
            return FALSE;
        }
        return TRUE;
    }
    void OnOK() override
    {
        // Must come first, so that the check below sees the text now in the edit. The base OnOK is
        // not called, so transfer and closing both happen here; the early return skips EndDialog
        // and keeps the dialog open.
        UpdateData(TRUE);
        if (m_bRequireName && m_strName.IsEmpty())
        {
            MessageBox("name?", "Form", MB_OK | MB_ICONWARNING);
            return;
        }
        EndDialog(IDOK);
    }
    void PostNcDestroy() override { m_events.push_back("postncdestroy"); }
    int OnCreate(LPCREATESTRUCT lpcs)
    {
        // The window exists here but its controls do not yet, so GetDlgItem(100) gives null and
        // "create:none" is logged.
        m_events.push_back(GetDlgItem(100) ? "create:controls" : "create:none");
        return CDialog::OnCreate(lpcs);
    }
    void OnDestroy()
    {
        // Logged before the base handler, while the child controls can still be found.
        m_events.push_back(GetDlgItem(100) ? "destroy:controls" : "destroy:none");
        CDialog::OnDestroy();
    }
    void OnSize(UINT nType, int cx, int cy)
    {
        m_events.push_back("size:" + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnClickB() { m_events.push_back("clicked:102"); }
    LRESULT OnRelayout(WPARAM wParam, LPARAM lParam)
    {
        m_events.push_back("relayout:" + std::to_string(wParam) + "," + std::to_string(lParam));
        // Nonzero on purpose: an unmapped message returns 0, so the sender can tell that this
        // handler ran.
        return 1;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFormDlg, CDialog)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_BN_CLICKED(102, OnClickB)
ON_MESSAGE(WM_USER + 1000, OnRelayout)
END_MESSAGE_MAP()

// A dialog whose create handler refuses.
class CRefusingDlg : public CDialog
{
public:
    CRefusingDlg() : CDialog(kChildID) {}
    // Returning -1 from WM_CREATE makes window creation fail, so Create has to report failure and
    // leave no handle behind.
    int OnCreate(LPCREATESTRUCT) { return -1; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRefusingDlg, CDialog)
ON_WM_CREATE()
END_MESSAGE_MAP()

class DialogTest : public WinTest
{
protected:
    void SetUp() override
    {
        WinTest::SetUp();
        RegisterTemplates();
    }
    static CString Text(CWnd* pDlg, int nID)
    {
        CString s;
        pDlg->GetDlgItemText(nID, s);
        return s;
    }
};

TEST_F(DialogTest, MembersGoToControlsAndBack)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    dlg.m_strName = "张三";
    dlg.m_nChoice = 1;
    dlg.m_nOther = 0;
    dlg.m_strNote = "line1\r\nline2";
    // Assigning members changes nothing on screen; this call pushes them out. m_nChoice 1 checks
    // 102 and m_nOther 0 checks 103.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(Text(&dlg, 100), CString("张三"));
    EXPECT_FALSE(dlg.IsDlgButtonChecked(101));
    EXPECT_TRUE(dlg.IsDlgButtonChecked(102));
    EXPECT_TRUE(dlg.IsDlgButtonChecked(103));
    EXPECT_FALSE(dlg.IsDlgButtonChecked(104));

    // The user types and clicks; saving takes it back into the members.
    dlg.SetDlgItemText(100, "李四");
    // Clicking 104 clears 103 but must leave the first group alone, and clicking 101 clears 102.
    // Read back, the indexes are 1 for the second group and 0 for the first.
    static_cast<CButton*>(dlg.GetDlgItem(104))->Click();
    static_cast<CButton*>(dlg.GetDlgItem(101))->Click();
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_strName, CString("李四"));
    EXPECT_EQ(dlg.m_nChoice, 0);
    EXPECT_EQ(dlg.m_nOther, 1) << "the two radio groups are independent";
    EXPECT_EQ(dlg.m_strNote, CString("line1\r\nline2"));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, RadioGroupValuesRoundTrip)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    for (int nValue : {-1, 0, 1, -1})
    {
        dlg.m_nChoice = nValue;
        dlg.UpdateData(FALSE);
        // 42 is no valid index, so the comparison passes only if UpdateData(TRUE) really wrote the
        // member. The closing -1 in the list checks that a checked group can be cleared again.
        dlg.m_nChoice = 42;
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_nChoice, nValue);
    }
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnits)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    CRect client;
    dlg.GetClientRect(&client);
    // With this font a horizontal unit is 6/4 pixel and a vertical one 13/8: 200 * 6 / 4 = 300 and
    // 120 * 13 / 8 = 195.
    EXPECT_EQ(client.Width(), 300);
    EXPECT_EQ(client.Height(), 195);
    CRect edit;
    dlg.GetDlgItem(100)->GetWindowRect(&edit);
    dlg.ScreenToClient(&edit);
    // The edit is at 10, 10 with size 118 x 14: x is 15, y is 16.25 rounded to 16, the width is
    // 177 and the height 22.75 rounded to 23.
    EXPECT_EQ(edit, CRect(15, 16, 15 + 177, 16 + 23));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, DialogUnitConversionRounds)
{
    struct Case
    {
        int nUnits;
        int nX;
        int nY;
    };
    // Results go to the nearest pixel and halves go away from zero: 3 units across are 4.5, giving
    // 5, and -4 units down are -6.5, giving -7. Truncation would fail both.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 5, 5}, Case{118, 177, 192}, Case{317, 476, 515},
                          Case{337, 506, 548}, Case{-4, -6, -7}})
    {
        EXPECT_EQ(DialogUnitsToPixelsX(c.nUnits), c.nX) << c.nUnits;
        EXPECT_EQ(DialogUnitsToPixelsY(c.nUnits), c.nY) << c.nUnits;
    }
}

TEST_F(DialogTest, CreateHandlerRunsBeforeControlsAndInitAfter)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    // An ASSERT rather than an EXPECT, because indexing a shorter vector below would be undefined.
    ASSERT_GE(dlg.m_events.size(), 2u);
    EXPECT_EQ(dlg.m_events[0], "create:none");
    EXPECT_EQ(dlg.m_events[1], "init:controls");
    dlg.DestroyWindow();
    // Counted from the end, since size events may be logged between creation and destruction.
    EXPECT_EQ(dlg.m_events[dlg.m_events.size() - 2], "destroy:controls");
    EXPECT_EQ(dlg.m_events.back(), "postncdestroy");
}

TEST_F(DialogTest, RefusedCreateLeavesNoWindow)
{
    CRefusingDlg dlg;
    EXPECT_FALSE(dlg.Create(kChildID, Host()));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(dlg.Create(4242, Host())) << "unknown template";
}

TEST_F(DialogTest, MessagesReachTheMapSynchronously)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    // Drops the entries logged during creation, so the exact comparison below covers just the
    // messages sent here.
    dlg.m_events.clear();
    EXPECT_EQ(::SendMessage(dlg.m_hWnd, WM_USER + 1000, 7, 9), 1);
    EXPECT_EQ(::SendMessage(dlg.m_hWnd, WM_USER + 1001, 7, 9), 0) << "unmapped message";
    // Button 101 has no entry in the message map, so this click logs nothing; the click on 102
    // logs "clicked:102".
    static_cast<CButton*>(dlg.GetDlgItem(101))->Click();
    static_cast<CButton*>(dlg.GetDlgItem(102))->Click();
    dlg.MoveWindow(0, 0, 410, 220);
    const std::vector<std::string> expected{"relayout:7,9", "clicked:102", "size:410x220"};
    EXPECT_EQ(dlg.m_events, expected);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ChildDialogLivesInsideItsParentAndHandleDiesWithIt)
{
    CDialog dlg(kChildID, Host());
    ASSERT_TRUE(dlg.Create(kChildID, Host()));
    // Both handles are copied while the windows live, because the checks after DestroyWindow need
    // the old values.
    const HWND hDlg = dlg.m_hWnd;
    const HWND hTree = ::GetDlgItem(hDlg, 11000);
    EXPECT_TRUE(IsWindow(hTree));
    EXPECT_EQ(::GetParent(hDlg), m_hHost);
    EXPECT_FALSE(dlg.IsWindowVisible()) << "created without WS_VISIBLE";
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.GetDlgItem(11001)->IsWindowVisible()) << "a hidden control stays hidden";
    dlg.DestroyWindow();
    EXPECT_EQ(CWnd::FromHandlePermanent(hDlg), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hTree), nullptr);
    // A message to a destroyed window is answered with 0 instead of reaching a stale object.
    EXPECT_EQ(::SendMessage(hTree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(DialogTest, ScriptedModalDialogEndsWithOk)
{
    // The steps play in order inside DoModal. Pressing IDOK runs CFormDlg::OnOK, whose
    // UpdateData(TRUE) carries the typed name and the checked radio into the members.
    CAutomation::ScriptNextDialog(kFormID, CDialogScript().SetText(100, "王五").CheckRadio(102).Press(IDOK));
    CFormDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strName, CString("王五"));
    EXPECT_EQ(dlg.m_nChoice, 1);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << "DoModal destroys the window before it returns";
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    EXPECT_EQ(CAutomation::Dialogs()[0].nTemplateID, kFormID);
    EXPECT_EQ(CAutomation::Dialogs()[0].strCaption, CString("Form"));
    EXPECT_EQ(CAutomation::Dialogs()[0].nResult, IDOK);
    EXPECT_TRUE(CAutomation::Dialogs()[0].bScripted);
}

TEST_F(DialogTest, ScriptedModalDialogCancelKeepsMembers)
{
    // Template ID 0 does not name kFormID, yet this dialog takes the script, as the empty queue at
    // the end shows.
    CAutomation::ScriptNextDialog(0, CDialogScript().SetText(100, "typed").Press(IDCANCEL));
    CFormDlg dlg;
    dlg.m_strName = "kept";
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Typed text reaches the members through OnOK, and Cancel does not go there, so "kept"
    // survives.
    EXPECT_EQ(dlg.m_strName, CString("kept"));
    EXPECT_EQ(CAutomation::PendingDialogScripts(), 0);
}

TEST_F(DialogTest, RefusedOkKeepsTheDialogOpenForTheNextAction)
{
    CAutomation::AnswerNextMessageBox(IDOK);
    // The first OK meets an empty name, shows the message box answered above and returns without
    // closing. The script then types "x", and the second OK closes the dialog.
    CAutomation::ScriptNextDialog(kFormID, CDialogScript().Press(IDOK).SetText(100, "x").Press(IDOK));
    CFormDlg dlg;
    dlg.m_bRequireName = true;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strText, CString("name?"));
    EXPECT_EQ(dlg.m_strName, CString("x"));
}

TEST_F(DialogTest, DisabledButtonCannotBePressedAndOpenDialogIsCancelled)
{
    CAutomation::SetStrict(true);
    // Both steps fail, 107 because it is disabled and 555 because the template has no such
    // control. With the script used up and the dialog still open, it ends with IDCANCEL.
    CAutomation::ScriptNextDialog(kFormID, CDialogScript().Press(107).Press(555));
    CFormDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    EXPECT_EQ(CAutomation::Dialogs()[0].failures.size(), 2u);
}

TEST_F(DialogTest, ScriptCannotTypeIntoAReadOnlyEdit)
{
    // The Call step makes the edit read-only before SetText tries to type. The refused step is
    // recorded as a failure and the script goes on to OK, which reads the original "given" back.
    CAutomation::ScriptNextDialog(
        kFormID,
        CDialogScript()
            .Call([](CDialog* pDlg) { static_cast<CEdit*>(pDlg->GetDlgItem(100))->SetReadOnly(TRUE); })
            .SetText(100, "typed")
            .Press(IDOK));
    CFormDlg dlg;
    dlg.m_strName = "given";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strName, CString("given"));
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    ASSERT_EQ(CAutomation::Dialogs()[0].failures.size(), 1u);
    EXPECT_EQ(CAutomation::Dialogs()[0].failures[0], CString("control 100 is read-only"));
}

TEST_F(DialogTest, UnscriptedDialogInStrictModeIsCancelled)
{
    CAutomation::SetStrict(true);
    CFormDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    EXPECT_FALSE(CAutomation::Dialogs()[0].bScripted);
}

TEST_F(DialogTest, DialogEndedInInitReturnsAndKeepsTheScript)
{
    // OnInitDialog ends the dialog before the script can start, so the script must stay queued for
    // a later dialog.
    CAutomation::ScriptNextDialog(kFormID, CDialogScript().Press(IDOK));
    CFormDlg dlg;
    dlg.m_bEndInInit = true;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(CAutomation::PendingDialogScripts(), 1);
    EXPECT_EQ(dlg.m_events.back(), "postncdestroy");
}

TEST_F(DialogTest, StaleAndRandomHandlesAreUnknown)
{
    CFormDlg dlg;
    ASSERT_TRUE(dlg.Create(kFormID, Host()));
    const HWND hOld = dlg.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(hOld), &dlg);
    dlg.DestroyWindow();
    // Covers a handle that was valid once, null, the address of a live object that is not a
    // handle, a small number and all bits set. Lookup must reject them without dereferencing the
    // value.
    for (HWND h : {hOld, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(&dlg),
                   reinterpret_cast<HWND>(0x1234), reinterpret_cast<HWND>(~std::uintptr_t(0))})
    {
        EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(::SendMessage(h, WM_USER + 1000, 0, 0), 0);
        EXPECT_FALSE(::ShowWindow(h, SW_SHOW));
    }
}

TEST_F(DialogTest, WidgetDeletedByQtForgetsItsHandle)
{
    auto* pParent = new QWidget(m_pHost.get());
    const HWND hParent = AfxWrapWidget(pParent);
    CDialog dlg(kChildID);
    ASSERT_TRUE(dlg.Create(kChildID, CWnd::FromHandlePermanent(hParent)));
    const HWND hDlg = dlg.m_hWnd;
    // Deletes the parent widget directly, without DestroyWindow. Qt deletes the child widgets with
    // it, so dlg, which is still in scope, has to lose its handle at that moment.
    delete pParent;
    EXPECT_FALSE(IsWindow(hParent));
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}
} // namespace
