// The host's start-up: options, installation, module, window, the scripted steps, exit code.
#pragma once

#include "host/hostoptions.h"

class CHostWindow;
class QCoreApplication;
class QTranslator;
class CViewModule;

class CHostApplication
{
public:
    // Runs the host; the process's exit code (ExitCode).
    static int Run(int argc, char** argv);

    // Qt's own texts (buttons, standard dialogs) in Chinese, as the system's; the translator
    // installed (owned by app), null when Qt's translations are not installed.
    static QTranslator* InstallTranslations(QCoreApplication& app);

    enum ExitCode
    {
        ExitOk = 0,
        ExitUsage = 1,      // a wrong command line
        ExitModule = 2,     // the view module cannot be loaded or gives no window
        ExitScreenshot = 3, // the screenshot cannot be written
        ExitNotFound = 4,   // --locate named no item
        ExitDatabase = 5,   // the database cannot be used
        ExitDisplay = 6     // no display to show the window on
    };

private:
    static bool DisplayAnswers(QString* pWhy);
    static void PrepareRuntimeFolder();
    static bool IsImageFile(const QString& strFile, QString* pWhy);
    static void UseInstallation(const QString& strInstall);
    static QString ModulePath(const CHostOptions& options);
    static int Fail(int nCode, const QString& strMessage, bool bShowBox);
    static int TakeScreenshot(CHostWindow& window, const QString& strFile);
};
