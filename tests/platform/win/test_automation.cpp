/*
 * Checks how scripted answers replace a user at message boxes and popup menus. A test queues its
 * answer first, because the box or menu returns its result directly, then shows it and reads the
 * record kept of what was shown. The queues, records and strict flag belong to CAutomation itself
 * and are shared by whatever code shows a box or menu. Strict mode settles the result when no
 * answer is waiting.
 */
#include "wintest.h"

namespace
{
using AutomationTest = WinTest;

TEST_F(AutomationTest, MessageBoxAnswersInOrderAndRecordsWhatWasShown)
{
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(::MessageBox(m_hHost, "删除数据将不可再恢复?", "操作提示", MB_YESNO | MB_ICONWARNING), IDYES);
    // The window's own method takes its answer from the same queue as the global function, so the
    // second queued answer arrives here.
    EXPECT_EQ(Host()->MessageBox("第二个", "操作提示", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 2u);
    const CMessageBoxRecord& first = CAutomation::MessageBoxes()[0];
    EXPECT_EQ(first.strText, CString("删除数据将不可再恢复?"));
    EXPECT_EQ(first.strCaption, CString("操作提示"));
    // The type was passed as buttons and icon combined; the record splits them, so each can be
    // compared alone.
    EXPECT_EQ(first.Icon(), MB_ICONWARNING);
    EXPECT_EQ(first.Buttons(), MB_YESNO);
    EXPECT_TRUE(first.bAnswered);
    EXPECT_EQ(CAutomation::MessageBoxes()[1].Icon(), MB_ICONQUESTION);
    EXPECT_EQ(CAutomation::PendingMessageBoxAnswers(), 0);
}

TEST_F(AutomationTest, UnansweredBoxInStrictModeGivesTheSafeAnswer)
{
    CAutomation::SetStrict(true);
    struct Case
    {
        UINT nType;
        int nExpected;
    };
    // The refusing button is expected: Cancel where there is one, otherwise No, and OK only when
    // it stands alone. The last case has both No and Cancel, and its icon bits must not affect the
    // choice.
    for (const Case& c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDNO}, Case{MB_OKCANCEL, IDCANCEL},
                          Case{MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL}})
        EXPECT_EQ(AfxMessageBox("?", c.nType), c.nExpected) << c.nType;
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 4u);
    EXPECT_FALSE(CAutomation::MessageBoxes()[0].bAnswered);
}

TEST_F(AutomationTest, OffscreenIsStrictUnlessTurnedOff)
{
    // ctest runs these on the offscreen platform.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const char* pszSetting = std::getenv("QV_AUTOMATION_STRICT");
    // Only the exact value "0" turns strict mode off; an unset variable or any other text leaves
    // it on.
    EXPECT_EQ(CAutomation::IsStrict(), !pszSetting || std::string(pszSetting) != "0");
    CAutomation::SetStrict(false);
    EXPECT_FALSE(CAutomation::IsStrict());
    // Reset discards the explicit setting and returns to the default taken from the environment.
    CAutomation::Reset();
    EXPECT_EQ(CAutomation::IsStrict(), !pszSetting || std::string(pszSetting) != "0");
}

TEST_F(AutomationTest, MessageBoxCaptionDefaultsToTheApplicationTitle)
{
    CModuleState module("captions");
    module.AddString(AFX_IDS_APP_TITLE, "ZUZIR－产品数据管理系统");
    CAutomation::AnswerNextMessageBox(IDOK);
    {
        // Makes this module current until the block closes, so the box, which is given no caption,
        // finds its title among the module's strings.
        AFX_MANAGE_STATE(&module);
        AfxMessageBox("text");
    }
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strCaption, CString("ZUZIR－产品数据管理系统"));
}

// Builds a menu as the tree's context menu does: entries, separators, grayed entries.
int ShowMenu(CWnd* pOwner, bool bRights)
{
    // Only the last entry depends on the rights, so the others stay selectable in both variants.
    const UINT nState = bRights ? 0 : MF_GRAYED;
    CMenu menu;
    menu.Attach(::CreatePopupMenu());
    menu.AppendMenu(0, 1, "展开(&E)...");
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    menu.AppendMenu(0, 2, "查找(&F)...");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(nState, 4, "删除(&D)");
    // With TPM_RETURNCMD the chosen ID comes back as the result, and zero means nothing was
    // chosen. It is kept in a variable because the menu is destroyed before returning.
    const int nChosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 80, pOwner);
    menu.DestroyMenu();
    return nChosen;
}

TEST_F(AutomationTest, MenuChoiceIsReturnedAndEntriesRecorded)
{
    CAutomation::ChooseNextMenuItem(4);
    EXPECT_EQ(ShowMenu(Host(), true), 4);
    ASSERT_EQ(CAutomation::Menus().size(), 1u);
    const CMenuRecord& menu = CAutomation::Menus()[0];
    // Separators are recorded too, so the entry with ID 4 sits at index 4, after two commands and
    // two separators.
    ASSERT_EQ(menu.entries.size(), 5u);
    EXPECT_EQ(menu.entries[0].nID, 1u);
    EXPECT_EQ(menu.entries[0].strText, CString("展开(&E)..."));
    EXPECT_TRUE(menu.entries[1].IsSeparator());
    EXPECT_EQ(menu.entries[1].nFlags, 0x800u);
    EXPECT_TRUE(menu.entries[1].strText.IsEmpty());
    EXPECT_TRUE(menu.entries[3].IsSeparator());
    EXPECT_FALSE(menu.entries[4].IsGrayed());
    EXPECT_EQ(menu.pt.x, 120);
    EXPECT_EQ(menu.pt.y, 80);
    EXPECT_EQ(menu.nFlags, TPM_RETURNCMD | TPM_RIGHTBUTTON);
}

TEST_F(AutomationTest, GrayedDismissedAndMissingChoicesReturnZero)
{
    struct Case
    {
        bool bRights;
        UINT nAnswer;
        int nExpected;
    };
    // In turn: a grayed entry, a dismissal, an ID not in the menu, and an enabled entry beside a
    // grayed one. Only the last returns its ID.
    for (const Case& c : {Case{false, 4, 0}, Case{true, 0, 0}, Case{true, 9, 0}, Case{false, 2, 2}})
    {
        // Clears the previous row's record, so that one menu is expected and index 0 belongs to
        // this row.
        CAutomation::Reset();
        CAutomation::ChooseNextMenuItem(c.nAnswer);
        EXPECT_EQ(ShowMenu(Host(), c.bRights), c.nExpected) << c.nAnswer;
        ASSERT_EQ(CAutomation::Menus().size(), 1u);
        EXPECT_EQ(CAutomation::Menus()[0].entries[4].IsGrayed(), !c.bRights);
        EXPECT_EQ(CAutomation::Menus()[0].entries[4].nFlags, c.bRights ? 0u : 1u);
        // The requested ID is recorded even when the menu returned zero for it.
        EXPECT_EQ(CAutomation::Menus()[0].nRequested, c.nAnswer);
    }
}

TEST_F(AutomationTest, UnansweredMenuInStrictModeIsDismissed)
{
    CAutomation::SetStrict(true);
    EXPECT_EQ(ShowMenu(Host(), true), 0);
    ASSERT_EQ(CAutomation::Menus().size(), 1u);
    EXPECT_FALSE(CAutomation::Menus()[0].bAnswered);
}

TEST_F(AutomationTest, MenuWithoutReturnCommandSendsItToTheOwner)
{
    struct COwner : CWnd
    {
        UINT m_nCommand = 0;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            // The low word of wParam carries the command ID. The message still goes on to the base
            // class.
            if (message == WM_COMMAND)
                m_nCommand = LOWORD(wParam);
            return CWnd::WindowProc(message, wParam, lParam);
        }
    } owner;
    ASSERT_TRUE(owner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), Host(), 77));
    HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenu(hMenu, MF_STRING, 2, "x");
    CAutomation::ChooseNextMenuItem(2);
    // Without TPM_RETURNCMD the result only reports success. The command must have reached the
    // owner before the call returns, since no messages are pumped before the next check.
    EXPECT_TRUE(::TrackPopupMenu(hMenu, TPM_RIGHTBUTTON, 0, 0, 0, owner.m_hWnd, nullptr));
    EXPECT_EQ(owner.m_nCommand, 2u);
    EXPECT_TRUE(::DestroyMenu(hMenu));
    EXPECT_FALSE(IsMenu(hMenu));
    EXPECT_FALSE(::AppendMenu(hMenu, 0, 3, "y")) << "a destroyed menu is unknown";
}
} // namespace
