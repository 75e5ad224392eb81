#include "host/hostapplication.h"

#include "host/hostwindow.h"
#include "host/viewmodule.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace
{
QStringList RawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void PrintLine(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

// Lets the view finish its start-up (layout, first paint) before anything is scripted.
void SettleEvents(int nMilliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(nMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int CHostApplication::Run(int argc, char** argv)
{
    // The command line is read before a display is needed, so --help and mistakes work anywhere.
    CHostOptions options;
    if (!options.Parse(RawArguments(argc, argv)))
    {
        QCoreApplication core(argc, argv);
        PrintLine(stderr, QStringLiteral("qvpdm-host: ") + options.m_strError);
        PrintLine(stderr, CHostOptions::HelpText());
        return ExitUsage;
    }
    if (options.m_bHelp)
    {
        QCoreApplication core(argc, argv);
        PrintLine(stdout, CHostOptions::HelpText());
        return ExitOk;
    }
    if (!options.m_strInstall.isEmpty() && !QFileInfo(options.m_strInstall).isDir())
    {
        QCoreApplication core(argc, argv);
        PrintLine(stderr, QStringLiteral("qvpdm-host: no installation folder %1").arg(options.m_strInstall));
        return ExitUsage;
    }
    UseInstallation(options.m_strInstall);

    QApplication app(argc, argv);
    // A scripted run has nobody to answer: message boxes take their safe answer and are reported.
    if (!options.m_strScreenshot.isEmpty())
        CAutomation::SetStrict(true);
    const bool bInteractive =
        options.m_strScreenshot.isEmpty() && app.platformName() != QLatin1String("offscreen");
    CViewModule module;
    if (!module.Load(ModulePath(options)))
        return Fail(ExitModule, module.ErrorText(), bInteractive);

    int nResult = ExitOk;
    {
        CHostWindow window(module);
        window.resize(1100, 720);
        window.show();
        if (!window.StartView())
            return Fail(ExitModule, window.ErrorText(), bInteractive);
        window.ShowCurrentUser();
        if (options.m_bLocate)
            window.Locate(FromQString(options.m_strLocate));
        if (!options.m_strScreenshot.isEmpty())
            nResult = TakeScreenshot(window, options.m_strScreenshot);
        else
            nResult = app.exec();
        window.CloseView();
    }
    module.Unload();
    return nResult;
}

// The installation named on the command line wins over the one the host lies in; the platform
// finds it through QVPDM_INSTALL.
void CHostApplication::UseInstallation(const QString& strInstall)
{
    if (strInstall.isEmpty())
        return;
    const QString strAbsolute = QFileInfo(strInstall).absoluteFilePath();
    qputenv("QVPDM_INSTALL", QDir::cleanPath(strAbsolute).toLocal8Bit());
}

QString CHostApplication::ModulePath(const CHostOptions& options)
{
    if (!options.m_strModule.isEmpty())
        return options.m_strModule;
    if (!options.m_strInstall.isEmpty())
    {
        const QString strInInstall =
            QDir(options.m_strInstall).filePath(QStringLiteral("lib/ZIREririvurEvidEzev.so"));
        if (QFileInfo(strInInstall).isFile())
            return strInInstall;
    }
    return CViewModule::DefaultPath();
}

int CHostApplication::Fail(int nCode, const QString& strMessage, bool bShowBox)
{
    PrintLine(stderr, QStringLiteral("qvpdm-host: ") + strMessage);
    if (bShowBox)
        QMessageBox::critical(nullptr, QStringLiteral("qvpdm-host"), strMessage);
    return nCode;
}

int CHostApplication::TakeScreenshot(CHostWindow& window, const QString& strFile)
{
    SettleEvents(500);
    const QImage image = window.grab().toImage();
    if (image.isNull() || !image.save(strFile, "PNG"))
    {
        PrintLine(stderr, QStringLiteral("qvpdm-host: cannot write the screenshot %1").arg(strFile));
        return ExitScreenshot;
    }
    PrintLine(stdout, QStringLiteral("qvpdm-host: screenshot written to %1").arg(strFile));
    return ExitOk;
}
