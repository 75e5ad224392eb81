// The host's start-up: options, installation, module, window, the scripted steps, exit code.
#pragma once

#include "host/hostoptions.h"

class CHostWindow;
class CViewModule;

class CHostApplication
{
public:
    // Runs the host; the process's exit code. Exit codes: 0 fine, 1 bad command line, 2 the view
    // module cannot be loaded or gives no window, 3 the screenshot cannot be written.
    static int Run(int argc, char** argv);

    enum ExitCode
    {
        ExitOk = 0,
        ExitUsage = 1,
        ExitModule = 2,
        ExitScreenshot = 3
    };

private:
    static void UseInstallation(const QString& strInstall);
    static QString ModulePath(const CHostOptions& options);
    static int Fail(int nCode, const QString& strMessage, bool bShowBox);
    static int TakeScreenshot(CHostWindow& window, const QString& strFile);
};
