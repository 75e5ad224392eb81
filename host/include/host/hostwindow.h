// The host's main window: embeds the view module's window in its central area.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <QMainWindow>

class CViewModule;
class QLabel;

class CHostWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CHostWindow(CViewModule& module, QWidget* parent = nullptr);
    ~CHostWindow() override;

    // Creates the view in the central area and tells it to serve the search; false with
    // ErrorText() when the module gives no window.
    bool StartView();
    // Sends "Locate" with the argument (GBK); false when the view offers no command interface.
    bool Locate(const CString& strArgument);
    // Destroys the view through the module; safe to call twice.
    void CloseView();
    // Shows the logged-in user in the status bar.
    void ShowCurrentUser();

    HWND ViewHandle() const { return m_hView; }
    QWidget* ViewArea() const { return m_pArea; }
    const QString& ErrorText() const { return m_strError; }

public slots:
    // Asks for a path and locates it.
    void OnLocate();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenus();
    void FitViewToArea();
    bool SendCommand(const char* pszName, const void* pArgument);

    CViewModule& m_module;
    QWidget* m_pArea = nullptr;
    QLabel* m_pUserLabel = nullptr;
    HWND m_hView = nullptr;
    QString m_strError;
};
