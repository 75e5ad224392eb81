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
    enum class LocateResult
    {
        Found,    // the item the path names is selected (or the view hands no tree to tell by)
        NotFound, // no item has that path; the selection stays (and the status bar says so)
        NoView    // the view offers no command interface
    };
    // Sends "Locate" with the argument (GBK, "field@^path@^field").
    LocateResult Locate(const CString& strArgument);
    // The "Locate" argument for what a user typed: a plain path (A\B\) or a whole argument.
    static CString LocateArgument(const CString& strTyped);
    // Destroys the view through the module; safe to call twice.
    void CloseView();
    // Shows the logged-in user in the status bar. False when the database cannot be used: the
    // status bar names the reason and one message box shows it; the view should not be started.
    bool ShowCurrentUser();
    // On a folder that is no installation yet: asks whether to make one with the demo data and
    // runs qvpdm-admin init and seed-demo (strAdmin; empty: the one beside the host). True when
    // the installation is ready then.
    bool OfferInstallation(const QString& strAdmin = QString());
    // On an installation without views: the status bar names the command that adds one.
    void ShowNextStep();
    // A danger of the installation as it is set up, in the status bar until the next message.
    void ShowWarning(const QString& strText);
    // The login the status bar names (empty without one).
    const QString& LoginName() const { return m_strLogin; }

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
    void ShowProblem(const QString& strText);

    CViewModule& m_module;
    QWidget* m_pArea = nullptr;
    QLabel* m_pUserLabel = nullptr;
    QLabel* m_pMessageLabel = nullptr; // what went wrong last, until the next problem
    QString m_strLogin;
    HWND m_hView = nullptr;
    QString m_strError;
};
