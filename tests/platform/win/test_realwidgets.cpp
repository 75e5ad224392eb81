// Without a queued answer the real Qt widgets appear; a timer plays the user here.
#include "wintest.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace
{
constexpr UINT kAskID = 9301;
// Enter in the modal test depends on BS_DEFPUSHBUTTON on the OK button.
const CDialogTemplate kAsk{kAskID,
                           "Ask",
                           WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                           120,
                           60,
                           "MS Sans Serif",
                           8,
                           {{WC_EDIT, 100, nullptr, WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 100, 14},
                            {WC_BUTTON, IDOK, "OK", WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 5, 25, 40, 14}}};

// Runs fn on the first visible top-level widget of type T once it shows (polling the event loop).
template <typename T>
void WhenShown(
    std::function<void(T*)> fn, std::function<bool(T*)> accept = [](T*) { return true; })
{
    // Allocated on the heap because WhenShown returns at once, while the timer must go on firing
    // inside the modal loop the caller starts next. The lambda copies fn and accept for the same
    // reason.
    auto* pTimer = new QTimer();
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout,
                     [pTimer, fn, accept]
                     {
                         for (QWidget* pWidget : QApplication::topLevelWidgets())
                         {
                             auto* p = qobject_cast<T*>(pWidget);
                             if (p && p->isVisible() && accept(p))
                             {
                                 // Stopped before fn runs, so that a nested event loop in fn
                                 // cannot fire it again. deleteLater is needed because the timer
                                 // is still emitting its signal, and the return ends the loop over
                                 // a widget list that fn may have changed.
                                 pTimer->stop();
                                 pTimer->deleteLater();
                                 fn(p);
                                 return;
                             }
                         }
                     });
    pTimer->start();
}

class RealWidgetTest : public WinTest
{
protected:
    void SetUp() override
    {
        WinTest::SetUp();
        // Strict mode cancels a dialog that has no script, so it is switched off to let the real
        // widgets appear.
        CAutomation::SetStrict(false);
    }
};

TEST_F(RealWidgetTest, MessageBoxShowsTextCaptionAndButtons)
{
    QString shownText;
    QString shownTitle;
    int nButtons = 0;
    // Installed before the MessageBox call, which blocks until a button is clicked. Capturing
    // locals by reference works because the callback runs inside that call.
    WhenShown<QMessageBox>(
        [&](QMessageBox* pBox)
        {
            shownText = pBox->text();
            shownTitle = pBox->windowTitle();
            nButtons = static_cast<int>(pBox->buttons().size());
            // Clicking No closes the box, so its text and buttons have to be read first.
            pBox->button(QMessageBox::No)->click();
        });
    EXPECT_EQ(::MessageBox(m_hHost, "确认删除?", "操作提示", MB_YESNO | MB_ICONWARNING), IDNO);
    EXPECT_EQ(shownText, ToQString("确认删除?"));
    EXPECT_EQ(shownTitle, ToQString("操作提示"));
    EXPECT_EQ(nButtons, 2);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    // The box is recorded although no queued answer was used; bAnswered false marks the result as
    // the user's.
    EXPECT_FALSE(CAutomation::MessageBoxes()[0].bAnswered);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].nResult, IDNO);
}

TEST_F(RealWidgetTest, UserSeesTheNormalPointerWhileAnsweringUnderAWaitCursor)
{
    CWaitCursor wait;
    // Starts as the wait cursor, so the test fails if the callback does not run or the pointer was
    // not switched.
    Qt::CursorShape shapeShown = Qt::WaitCursor;
    WhenShown<QMessageBox>(
        [&](QMessageBox* pBox)
        {
            shapeShown = QGuiApplication::overrideCursor()->shape();
            pBox->button(QMessageBox::Ok)->click();
        });
    EXPECT_EQ(AfxMessageBox("?", MB_OK), IDOK);
    EXPECT_EQ(shapeShown, Qt::ArrowCursor);
    // Once the box has closed, the wait cursor must be back, since wait is still in scope.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST_F(RealWidgetTest, ModalDialogRunsUntilTheUserPressesOk)
{
    AfxGetAppModuleState()->AddDialogTemplate(kAsk);
    struct CAskDlg : CDialog
    {
        CAskDlg() : CDialog(kAskID) {}
        CString m_strAnswer;
        // Runs for both directions: the typed text reaches m_strAnswer when OK is pressed.
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 100, m_strAnswer); }
    } dlg;
    // QWidget matches every top-level widget, the host window included, so the second lambda
    // accepts just those whose CWnd is a CDialog.
    WhenShown<QWidget>(
        [](QWidget* pWindow)
        {
            CWnd::FromWidget(pWindow)->SetDlgItemText(100, "typed");
            // Sent to the dialog window and not to the edit, so the dialog itself must turn Enter
            // into a press of its default button.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(pWindow, &enter); // the default button answers Enter
        },
        [](QWidget* pWindow) { return dynamic_cast<CDialog*>(CWnd::FromWidget(pWindow)) != nullptr; });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strAnswer, CString("typed"));
}

TEST_F(RealWidgetTest, EscapeAndTheCloseBoxCancel)
{
    AfxGetAppModuleState()->AddDialogTemplate(kAsk);
    const std::vector<std::function<void(QWidget*)>> leaves{
        [](QWidget* pWindow)
        {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(pWindow, &escape);
        },
        [](QWidget* pWindow) { pWindow->close(); }};
    // Each way of leaving gets a new timer and a new dialog, since a timer serves one window and
    // the dialog has ended by then.
    for (const auto& leave : leaves)
    {
        WhenShown<QWidget>(leave, [](QWidget* pWindow)
                           { return dynamic_cast<CDialog*>(CWnd::FromWidget(pWindow)) != nullptr; });
        CDialog dlg(kAskID);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

TEST_F(RealWidgetTest, PopupMenuReturnsTheEntryTheUserTakes)
{
    QStringList shown;
    WhenShown<QMenu>(
        [&](QMenu* pMenu)
        {
            // Writes the menu down as text: "-" for a separator and a trailing "!" for a disabled
            // entry, so one list comparison covers order, labels and states.
            for (QAction* pAction : pMenu->actions())
                shown << (pAction->isSeparator() ? QStringLiteral("-")
                                                 : pAction->text() + (pAction->isEnabled() ? "" : "!"));
            // Down skips the grayed entry and the separator.
            for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
            {
                // The first Down lands on entry 1, the second jumps over the separator and grayed
                // entry 4 to entry 6, and Return takes it.
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(pMenu, &press);
            }
        });
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(0, 1, "展开(&E)...");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_GRAYED, 4, "删除(&D)");
    menu.AppendMenu(0, 6, "文档管理(&F)");
    // TPM_RETURNCMD makes the call return the ID of the chosen entry instead of sending a command
    // message.
    const int nChosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 100, Host());
    EXPECT_EQ(shown, (QStringList{ToQString("展开(&E)..."), "-", ToQString("删除(&D)") + "!",
                                  ToQString("文档管理(&F)")}));
    EXPECT_EQ(nChosen, 6);
}
} // namespace
