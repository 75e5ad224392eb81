#include "platform/progresswnd.h"

#include "platform/qtbridge.h"
#include "platform/wnd.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace
{
constexpr int kShowAfterMs = 400;
// Painting the window costs far more than a step of most operations: it is brought up to date
// after every hundredth of the stage, and at least this often.
constexpr int kRepaintEveryMs = 100;
} // namespace

CProgressWnd::CProgressWnd(CWnd* pParent, const char* pszCaption)
{
    AfxEnsureApplication();
    QWidget* pParentWidget = pParent ? AfxGetWidget(pParent->GetSafeHwnd()) : nullptr;
    m_pDialog = new QProgressDialog(pParentWidget ? pParentWidget->window() : nullptr);
    m_pDialog->setWindowTitle(ToQString(pszCaption));
    auto* pBar = new QProgressBar(m_pDialog);
    pBar->setFormat(QStringLiteral("%v / %m"));
    m_pDialog->setBar(pBar);
    m_pDialog->setCancelButton(nullptr);
    m_pDialog->setWindowModality(Qt::ApplicationModal);
    m_pDialog->setAutoReset(false);
    m_pDialog->setAutoClose(false);
    m_pDialog->setMinimumDuration(kShowAfterMs);
    m_pDialog->setMinimumWidth(360);
    m_lastRepaint = std::chrono::steady_clock::now();
}

CProgressWnd::~CProgressWnd()
{
    m_pDialog->close();
    delete m_pDialog;
}

void CProgressWnd::SetStage(const char* pszText, int nTotal)
{
    m_pDialog->setLabelText(ToQString(pszText));
    m_nTotal = nTotal > 0 ? nTotal : 0;
    m_nShown = 0;
    m_pDialog->setRange(0, m_nTotal);
    m_pDialog->setValue(0);
    Repaint();
}

void CProgressWnd::SetPos(int nDone, const char* pszText)
{
    // A stage of unknown length (no total) is repainted by the clock alone.
    const int nStep = m_nTotal >= 100 ? m_nTotal / 100 : 1;
    if (!pszText && (m_nTotal == 0 || (nDone - m_nShown < nStep && nDone < m_nTotal)) &&
        std::chrono::steady_clock::now() - m_lastRepaint < std::chrono::milliseconds(kRepaintEveryMs))
        return;
    if (pszText)
        m_pDialog->setLabelText(ToQString(pszText));
    m_nShown = nDone;
    m_pDialog->setValue(nDone);
    Repaint();
}

int CProgressWnd::GetPos() const
{
    return m_nShown;
}

int CProgressWnd::GetTotal() const
{
    return m_pDialog->maximum();
}

void CProgressWnd::Repaint()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_lastRepaint = std::chrono::steady_clock::now();
}
