#include "ui/databasewaitdisplay.h"

#include "platform/ado.h"
#include "platform/cursor.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

namespace
{
bool s_bWaiting = false;

void ShowStatus(const QString& text)
{
    if (!QApplication::instance())
        return;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pWindow = qobject_cast<QMainWindow*>(pWidget))
        {
            // The event loop does not run during the wait: paint now.
            pWindow->statusBar()->showMessage(text);
            pWindow->statusBar()->repaint();
        }
}

// Every program that shows the view loads this library; the database layer itself has no user
// interface. Unloaded with the view, the library takes its display back with it.
struct CInstaller
{
    CInstaller() { CDatabaseWaitDisplay::Install(); }
    ~CInstaller() { CDatabaseWaitDisplay::Uninstall(); }
} s_installer;
} // namespace

void CDatabaseWaitDisplay::Install()
{
    AdoSetBusyObserver(&CDatabaseWaitDisplay::OnBusyWait);
}

void CDatabaseWaitDisplay::Uninstall()
{
    if (s_bWaiting)
        OnBusyWait(false);
    AdoSetBusyObserver(nullptr);
}

CString CDatabaseWaitDisplay::WaitText()
{
    return "数据库正被其他程序使用, 正在等待...";
}

bool CDatabaseWaitDisplay::IsWaiting()
{
    return s_bWaiting;
}

void CDatabaseWaitDisplay::ShowStatusText(const CString& strText)
{
    const std::u16string text = strText.ToUtf16();
    ShowStatus(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void CDatabaseWaitDisplay::OnBusyWait(bool bWaiting)
{
    if (bWaiting == s_bWaiting)
        return;
    s_bWaiting = bWaiting;
    if (bWaiting)
    {
        AfxBeginWaitCursor();
        const std::u16string text = WaitText().ToUtf16();
        ShowStatus(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    ShowStatus(QString());
    AfxEndWaitCursor();
}
