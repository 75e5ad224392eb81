// The widget of a plain window or dialog: reports size changes as WM_SIZE, and for a dialog of its
// own turns Escape, Enter and the close box into the dialog's commands.
#pragma once

#include "platform/windef.h"

#include <QSize>
#include <QWidget>

class CQvWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CQvWindow(QWidget* pParent, Qt::WindowFlags flags = {});
    // Sends WM_SIZE when the size differs from the one reported last.
    void ReportSize();
    void SetReportedSize(QSize size) { m_lastSize = size; }
    bool m_bDialogKeys = false;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void SendCommand(int nID);
    QSize m_lastSize{-1, -1};
};
