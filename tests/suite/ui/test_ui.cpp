// The shared UI helpers: install paths, field texts, error report, splitter bar.
#include "ui/cxsplitterwnd.h"
#include "ui/databasewaitdisplay.h"
#include "ui/installpath.h"
#include "ui/reportcomerror.h"
#include "ui/varianttostring.h"

#include "platform/afxwin.h"
#include "platform/cursor.h"
#include "platform/qtbridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The resolved path is the root from QVPDM_INSTALL, a slash, and the relative path with its
// backslashes turned into slashes. The buffer size counts the terminating zero, and a path that
// does not fit is refused whole, not cut.
TEST(ResolveInstallPath, JoinsTheRootAndRefusesWhatDoesNotFit)
{
    const std::string strRoot = "/opt/qv";
    setenv("QVPDM_INSTALL", strRoot.c_str(), 1);
    struct Case
    {
        std::string strRelative;
        int nBuffer;
        bool bFits;
        std::string strExpected;
    };
    const std::string strLong(300, 'x');
    const std::string strFits(259 - 8, 'y'); // "/opt/qv/" + 251 = 259 bytes
    // One byte more than strFits: 260 bytes of path and the terminating zero need 261, so a buffer
    // of 260 is too small.
    const std::string strOneOver(260 - 8, 'z');
    const Case cases[] = {
        {"Pdm\\DAZevUrirOdoz.dll", 260, true, "/opt/qv/Pdm/DAZevUrirOdoz.dll"},
        {"yelt\\spt\\qvpdmcad.ini", 260, true, "/opt/qv/yelt/spt/qvpdmcad.ini"},
        {strFits, 260, true, "/opt/qv/" + strFits},
        {strOneOver, 260, false, ""},
        {strLong, 260, false, ""},
        {"Pdm\\x.dll", 10, false, ""},
    };
    for (const Case& c : cases)
    {
        char szBuffer[400];
        // The fill makes an untouched buffer visible. Refused cases expect an empty string, so the
        // function has to write a terminating zero at the start even when it returns FALSE.
        std::memset(szBuffer, '#', sizeof szBuffer);
        EXPECT_EQ(ResolveInstallPath(c.strRelative.c_str(), szBuffer, c.nBuffer) != FALSE, c.bFits)
            << c.strRelative.size();
        EXPECT_EQ(std::string(szBuffer), c.strExpected);
    }
    // The variable belongs to the whole process, and later tests must not inherit this root.
    unsetenv("QVPDM_INSTALL");
}

TEST(VariantToString, GivesTheTextOfEveryKindOfValue)
{
    struct Case
    {
        _variant_t value;
        const char* pszText;
    };
    // A null, an empty variant and an empty string all give "", so the text alone cannot tell them
    // apart.
    const Case cases[] = {
        {_variant_t::Null(), ""}, {_variant_t(), ""},       {_variant_t("设计"), "设计"},
        {_variant_t(42), "42"},   {_variant_t(-7LL), "-7"}, {_variant_t(""), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VariantToString(c.value), c.pszText);
}

TEST(ReportComError, ShowsTheDescriptionAndTheStatement)
{
    AfxEnsureApplication();
    CAutomation::Reset();
    // The answer is set beforehand because the box is raised inside ReportComError, and the test
    // gets no turn until that call returns.
    CAutomation::AnswerNextMessageBox(IDOK);
    ReportComError(_com_error("no such table: 视图", "SELECT * FROM 视图"));
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    const CString& strText = CAutomation::MessageBoxes()[0].strText;
    // Find returns a position, so 0 is a hit as well and only a negative result means the text is
    // absent.
    EXPECT_GE(strText.Find("no such table: 视图"), 0);
    EXPECT_GE(strText.Find("SELECT * FROM 视图"), 0);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].Icon(), MB_ICONERROR);
}

namespace
{
// A dialog with a bar between two left panes and one right pane, as the main view lays them out.
const CDialogTemplate kSplitTemplate{
    9001,
    "",
    WS_CHILD | DS_SETFONT,
    454,
    338,
    "MS Sans Serif",
    8,
    {
        {WC_STATIC, 3, "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 124, 0, 328, 336},
        {WC_STATIC, 2, "", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, 121, 0, 4, 337},
        {WC_STATIC, 1, "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 3, 19, 100, 317},
        {WC_STATIC, 4, "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 3, 3, 100, 14},
    }};

// The parent dialog of the bar. It counts the WM_QV_RELAYOUT messages that reach it, which lets
// the drag test see that the parent was told of each new layout.
class CSplitDialog : public CDialog
{
public:
    CSplitDialog() : CDialog(9001) {}
    LRESULT OnRelayout(WPARAM, LPARAM)
    {
        ++m_nRelayouts;
        return 1;
    }
    int m_nRelayouts = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSplitDialog, CDialog)
ON_MESSAGE(WM_QV_RELAYOUT, OnRelayout)
END_MESSAGE_MAP()

CRect RectIn(CWnd* pChild, CWnd* pParent)
{
    // Window rectangles are in screen coordinates. Turned into the parent's client coordinates,
    // the edges of different children can be compared directly.
    CRect rc;
    pChild->GetWindowRect(&rc);
    pParent->ScreenToClient(&rc);
    return rc;
}

// Builds the dialog with its bar and three panes anew for each test. The bar is control 2, the
// left panes are 4 and 1, and the right pane is 3.
class Splitter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        // Create looks the template up by its number 9001, so it has to be registered first.
        AfxGetAppModuleState()->AddDialogTemplate(kSplitTemplate);
        m_pHost = std::make_unique<QWidget>();
        m_pHost->resize(800, 600);
        m_pHost->show();
        ASSERT_TRUE(m_dialog.Create(9001, CWnd::FromHandlePermanent(AfxWrapWidget(m_pHost.get()))));
        m_dialog.ShowWindow(SW_SHOW);
        // The bar is bound first, then the panes are attached by control ID, and RecalcLayout
        // comes last, when all of them are known and can be moved to the bar.
        ASSERT_TRUE(m_splitter.BindWithControl(&m_dialog, 2));
        // At least 20 pixels for the left panes and 30 for the right one; the drag cases below
        // rest on these numbers.
        m_splitter.SetMinWidth(20, 30);
        ASSERT_TRUE(m_splitter.AttachAsLeftPane(4));
        ASSERT_TRUE(m_splitter.AttachAsLeftPane(1));
        ASSERT_TRUE(m_splitter.AttachAsRightPane(3));
        m_splitter.RecalcLayout();
    }
    void TearDown() override
    {
        // Let go of the bar while its window still exists. After UnboundBarIgnoresTheMouse this is
        // a second Unbind, so the call must also work on a splitter that is not bound.
        m_splitter.Unbind();
        m_dialog.DestroyWindow();
    }
    CWnd* Item(int nID) { return m_dialog.GetDlgItem(nID); }

    std::unique_ptr<QWidget> m_pHost; // made once the application exists
    CSplitDialog m_dialog;
    CxSplitterWnd m_splitter;
};
} // namespace

TEST_F(Splitter, PanesMeetTheBar)
{
    // In the template the edges do not meet: the left panes end at 103 dialog units, the bar runs
    // from 121 to 125 and the right pane starts at 124. Only the layout step in SetUp brings them
    // together.
    const CRect rcBar = RectIn(Item(2), &m_dialog);
    EXPECT_EQ(RectIn(Item(1), &m_dialog).right, rcBar.left);
    EXPECT_EQ(RectIn(Item(4), &m_dialog).right, rcBar.left);
    EXPECT_EQ(RectIn(Item(3), &m_dialog).left, rcBar.right);
    EXPECT_EQ(RectIn(Item(1), &m_dialog).left, 5) << "the left edge stays";
}

TEST_F(Splitter, DraggingTheBarResizesThePanesWithinTheMinimumWidths)
{
    QWidget* pBar = Item(2)->GetWidget();
    ASSERT_NE(pBar, nullptr);
    CRect rcClient;
    m_dialog.GetClientRect(&rcClient);
    const int nBarWidth = RectIn(Item(2), &m_dialog).Width();
    struct Case
    {
        int nTo;
        int nExpectedLeft;
    };
    // Targets inside the limits are taken as they are. A target of 5 stops at the left minimum of
    // 20, and 5000 stops where the right pane still has its 30 pixels beside the bar. The cases
    // share one bar, so each drag starts where the last one ended.
    const Case cases[] = {{300, 300}, {100, 100}, {5, 20}, {5000, rcClient.Width() - 30 - nBarWidth}};
    for (const Case& c : cases)
    {
        // The bar is grabbed 2 pixels from its left edge, and the target adds the same 2. To bring
        // the edge to 300 the mouse goes to 302.
        const QPoint grab(2, 10);
        const QPoint start = pBar->mapToGlobal(grab);
        const QPoint target = m_dialog.GetWidget()->mapToGlobal(QPoint(c.nTo + grab.x(), 10));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(grab), QPointF(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // A move names no button as its cause but lists the left one as held down, which is what
        // makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(pBar->mapFromGlobal(target)), QPointF(target),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // Built before any event is sent, so the local position refers to the bar's old place; the
        // global position names the target wherever the bar is by then.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pBar->mapFromGlobal(target)), QPointF(target),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        const int nRelayoutsBefore = m_dialog.m_nRelayouts;
        QCoreApplication::sendEvent(pBar, &press);
        QCoreApplication::sendEvent(pBar, &move);
        QCoreApplication::sendEvent(pBar, &release);

        const CRect rcBar = RectIn(Item(2), &m_dialog);
        EXPECT_EQ(rcBar.left, c.nExpectedLeft) << c.nTo;
        EXPECT_EQ(RectIn(Item(1), &m_dialog).right, rcBar.left) << c.nTo;
        EXPECT_EQ(RectIn(Item(3), &m_dialog).left, rcBar.right) << c.nTo;
        // One drag may send several relayout messages, so the count has only to grow.
        EXPECT_GT(m_dialog.m_nRelayouts, nRelayoutsBefore) << "the parent re-places its hosted windows";
    }
}

TEST_F(Splitter, UnboundBarIgnoresTheMouse)
{
    // The window outlives the binding: Unbind below ends the splitter's hold on the bar, and the
    // bar itself still receives events.
    QWidget* pBar = Item(2)->GetWidget();
    const CRect rcBefore = RectIn(Item(2), &m_dialog);
    m_splitter.Unbind();
    const QPoint target = m_dialog.GetWidget()->mapToGlobal(QPoint(300, 10));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 10), QPointF(pBar->mapToGlobal(QPoint(2, 10))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // With the splitter bound, this move would carry the bar's left edge to 298, the target less
    // the 2 pixels of the grab.
    QMouseEvent move(QEvent::MouseMove, QPointF(pBar->mapFromGlobal(target)), QPointF(target), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pBar, &press);
    QCoreApplication::sendEvent(pBar, &move);
    EXPECT_EQ(RectIn(Item(2), &m_dialog), rcBefore);
    EXPECT_FALSE(m_splitter.IsBound());
}

// A database locked by another program: the read waits a few seconds, under the wait cursor and
// with a status text in the main window, then fails with the driver's message.
TEST(DatabaseWaitDisplay, ALockedDatabaseShowsTheWaitThenFails)
{
    AfxEnsureApplication();
    // The process ID in the name keeps test runs at the same time off each other's file.
    const std::string file = (std::filesystem::temp_directory_path() / ("qvwait-" + std::to_string(getpid()) + ".sqlite")).string();
    CAdoConnectInfo info;
    info.strSqliteFile = CString::FromUtf8(file);
    info.bCreateSqliteFile = true;
    // SQLite locks between connections, also within one process, so the second connection can play
    // the other program.
    _ConnectionPtr pReader = ADOConnection::Create();
    _ConnectionPtr pOther = ADOConnection::Create();
    pReader->Open(info);
    pReader->Execute(CSqlStatement("CREATE TABLE t (a TEXT)"));
    pOther->Open(info);
    // The transaction stays open until the COMMIT further down, and so does the lock.
    pOther->Execute(CSqlStatement("BEGIN EXCLUSIVE"));

    // Nothing hands this window to the wait display, which has to find it by itself; it must
    // therefore exist before the read starts.
    QMainWindow window;
    window.show();
    std::vector<std::pair<QString, int>> shown; // status text and wait cursor depth
    // The cursor depth is taken at the moment the text changes, since both are back to normal by
    // the time Open has thrown.
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& text) { shown.emplace_back(text, AfxGetWaitCursorDepth()); });
    const auto started = std::chrono::steady_clock::now();
    CString strError;
    try
    {
        _RecordsetPtr pRows = ADORecordset::Create();
        pRows->Open(CSqlStatement("SELECT a FROM t WHERE a = ?", {"x"}), pReader, adOpenForwardOnly, adLockReadOnly,
                    adCmdUnspecified);
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(strError.Find("locked"), 0) << strError.GetString();
    // The lower bound shows that the read really waited, the upper one that it gave up in the end.
    EXPECT_GT(waited.count(), 2.0);
    EXPECT_LT(waited.count(), 10.0);
    const std::u16string text = CDatabaseWaitDisplay::WaitText().ToUtf16();
    // Exactly two changes: the wait text, set with the wait cursor already on, and the empty text
    // that takes it away. The depth at the second change is left unchecked, so text and cursor may
    // be restored in either order.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    EXPECT_EQ(shown[0].second, 1);
    EXPECT_TRUE(shown[1].first.isEmpty());
    EXPECT_EQ(AfxGetWaitCursorDepth(), 0);
    EXPECT_FALSE(CDatabaseWaitDisplay::IsWaiting());

    // Once the other program lets go, the same read runs at once and shows nothing.
    pOther->Execute(CSqlStatement("COMMIT"));
    // Drops the two entries of the failed read, so that the check below sees only this one.
    shown.clear();
    _RecordsetPtr pRows = ADORecordset::Create();
    pRows->Open(CSqlStatement("SELECT a FROM t WHERE a = ?", {"x"}), pReader, adOpenForwardOnly, adLockReadOnly,
                adCmdUnspecified);
    // No row was ever inserted, so a read that works ends at once.
    EXPECT_TRUE(pRows->IsEOF());
    EXPECT_TRUE(shown.empty());
    // The recordset and both connections are closed before the file they use is removed.
    pRows->Close();
    pReader->Close();
    pOther->Close();
    std::filesystem::remove(file);
}
