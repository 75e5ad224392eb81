/*
 * Turns Qt's resize, key and close events of a plain window into messages for the CWnd found
 * through its handle; without such a CWnd nothing is sent.
 */
#include "qvwindow.h"

#include "wndmap.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

CQvWindow::CQvWindow(QWidget* pParent, Qt::WindowFlags flags) : QWidget(pParent, flags) {}

void CQvWindow::ReportSize()
{
    if (size() == m_lastSize)
        return;
    // Stored before sending, so that a WM_SIZE handler that leads back here with the same size
    // sends nothing more.
    m_lastSize = size();
    if (CWnd* pWnd = CWndMap::Lookup(CWndMap::HandleOf(this)))
        pWnd->SendMessage(WM_SIZE, SIZE_RESTORED,
                          MAKELPARAM(static_cast<WORD>(width()), static_cast<WORD>(height())));
}

void CQvWindow::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    ReportSize();
}

void CQvWindow::SendCommand(int nID)
{
    if (CWnd* pWnd = CWndMap::Lookup(CWndMap::HandleOf(this)))
        pWnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), BN_CLICKED), 0);
}

void CQvWindow::keyPressEvent(QKeyEvent* pEvent)
{
    if (!m_bDialogKeys)
        return QWidget::keyPressEvent(pEvent);
    if (pEvent->key() == Qt::Key_Escape)
        return SendCommand(IDCANCEL);
    if (pEvent->key() != Qt::Key_Return && pEvent->key() != Qt::Key_Enter)
        return QWidget::keyPressEvent(pEvent);
    // The default push button answers Enter, as long as it can be pressed.
    for (QPushButton* pButton : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    {
        if (pButton->isDefault())
        {
            if (pButton->isEnabled())
                pButton->click();
            // A disabled default button still uses up the key: IDOK is sent only if no direct
            // child is the default button.
            return;
        }
    }
    SendCommand(IDOK);
}

void CQvWindow::closeEvent(QCloseEvent* pEvent)
{
    if (!m_bDialogKeys)
        return QWidget::closeEvent(pEvent);
    // Ignoring the event keeps the widget open; closing it is left to whoever handles IDCANCEL.
    pEvent->ignore();
    SendCommand(IDCANCEL);
}
