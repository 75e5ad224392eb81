#include "host/hostapplication.h"

#include "host/hostlayout.h"
#include "host/hostwindow.h"
#include "host/viewmodule.h"
#include "dbconnect/installationwarnings.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Qt's offscreen platform warns about every window it cannot size by hints; that is no problem
// of the user's and would bury the lines that are.
QtMessageHandler g_pfnQtMessages = nullptr;

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
    if (strText.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (g_pfnQtMessages)
        g_pfnQtMessages(type, context, strText);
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
    if (options.m_bVersion)
    {
        PrintLine(stdout, QStringLiteral("qvpdm-host " QV_VERSION));
        return ExitOk;
    }
    if (!options.m_strInstall.isEmpty() && !QFileInfo(options.m_strInstall).isDir())
    {
        QCoreApplication core(argc, argv);
        PrintLine(stderr, QStringLiteral("qvpdm-host: 安装文件夹 %1 不存在").arg(options.m_strInstall));
        return ExitUsage;
    }
    UseInstallation(options.m_strInstall);
    QString strWhy;
    if (!DisplayAnswers(&strWhy))
    {
        QCoreApplication core(argc, argv);
        PrintLine(stderr, QStringLiteral("qvpdm-host: ") + strWhy);
        return ExitDisplay;
    }
    PrepareRuntimeFolder();
    g_pfnQtMessages = qInstallMessageHandler(FilterQtMessages);

    QApplication app(argc, argv);
    InstallTranslations(app);
    const bool bScripted = !options.m_strScreenshot.isEmpty();
    if (bScripted && !IsImageFile(options.m_strScreenshot, &strWhy))
    {
        PrintLine(stderr, QStringLiteral("qvpdm-host: ") + strWhy);
        return ExitUsage;
    }
    // A scripted run has nobody to answer: message boxes take their safe answer and are reported.
    if (bScripted)
        CAutomation::SetStrict(true);
    const bool bInteractive = !bScripted && app.platformName() != QLatin1String("offscreen");
    CViewModule module;
    if (!module.Load(ModulePath(options)))
        return Fail(ExitModule, module.ErrorText(), bInteractive);

    int nResult = ExitOk;
    {
        CHostWindow window(module);
        if (options.m_bOfferInit)
            window.OfferInstallation();
        const bool bDatabase = window.ShowCurrentUser();
        // A scripted run shows the default layout and leaves the user's own alone.
        CHostLayout layout(window.LoginName());
        if (bScripted)
            window.resize(1100, 720);
        else
        {
            layout.RestoreWindow(window);
            layout.ServeSplitters();
        }
        window.show();
        if (bDatabase && !window.StartView())
            return Fail(ExitModule, window.ErrorText(), bInteractive);
        if (bDatabase)
            window.ShowNextStep();
        QStringList warnings;
        for (const CString& strWarning : CInstallationWarnings::Collect())
        {
            warnings << ToQString(strWarning);
            PrintLine(stderr, QStringLiteral("qvpdm-host: 警告: ") + warnings.back());
        }
        if (!warnings.isEmpty())
            window.ShowWarning(warnings.join(QStringLiteral(" / ")));
        bool bNotFound = false;
        if (bDatabase && options.m_bLocate &&
            window.Locate(CHostWindow::LocateArgument(FromQString(options.m_strLocate))) ==
                CHostWindow::LocateResult::NotFound)
        {
            PrintLine(stderr, QStringLiteral("qvpdm-host: --locate 没有找到视图项: ") + options.m_strLocate);
            bNotFound = true;
        }
        if (bScripted)
            nResult = TakeScreenshot(window, options.m_strScreenshot);
        else
        {
            nResult = app.exec();
            layout.SaveWindow(window);
        }
        if (nResult == ExitOk && !bDatabase)
            nResult = ExitDatabase;
        if (nResult == ExitOk && bNotFound)
            nResult = ExitNotFound;
        window.CloseView();
    }
    module.Unload();
    return nResult;
}

// Qt aborts when the X display it is given does not answer; the host says so instead.
bool CHostApplication::DisplayAnswers(QString* pWhy)
{
    const QString strPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!strPlatform.isEmpty() && !strPlatform.startsWith(QLatin1String("xcb")))
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
    {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && strPlatform.isEmpty())
            return true;
        *pWhy = QStringLiteral("没有显示器: 没有设置 DISPLAY (没有显示器时截图: "
                               "QT_QPA_PLATFORM=offscreen qvpdm-host --screenshot FILE)");
        return false;
    }
    // libxcb is what Qt's own X platform uses; asked directly, it answers without aborting.
    void* pXcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!pXcb)
        return true; // Qt will say what it lacks
    using ConnectFn = void* (*)(const char*, int*);
    using HasErrorFn = int (*)(void*);
    using DisconnectFn = void (*)(void*);
    auto pfnConnect = reinterpret_cast<ConnectFn>(dlsym(pXcb, "xcb_connect"));
    auto pfnHasError = reinterpret_cast<HasErrorFn>(dlsym(pXcb, "xcb_connection_has_error"));
    auto pfnDisconnect = reinterpret_cast<DisconnectFn>(dlsym(pXcb, "xcb_disconnect"));
    bool bAnswers = true;
    if (pfnConnect && pfnHasError && pfnDisconnect)
    {
        void* pConnection = pfnConnect(display.constData(), nullptr);
        bAnswers = pConnection && pfnHasError(pConnection) == 0;
        if (pConnection)
            pfnDisconnect(pConnection);
    }
    dlclose(pXcb);
    if (!bAnswers)
        *pWhy = QStringLiteral("X 显示器 %1 (DISPLAY) 没有应答; 请启动它, 或清除 DISPLAY 并用 "
                               "QT_QPA_PLATFORM=offscreen 加 --screenshot")
                    .arg(QString::fromLocal8Bit(display));
    return bAnswers;
}

// Without XDG_RUNTIME_DIR Qt picks a folder of its own and warns on every start; the host makes
// the same private folder quietly.
void CHostApplication::PrepareRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
    struct stat info
    {
    };
    if (::lstat(folder.constData(), &info) != 0 && ::mkdir(folder.constData(), 0700) != 0)
        return;
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return; // a link or somebody else's: Qt's own warning is then deserved
    if ((info.st_mode & 0777) != 0700)
        ::chmod(folder.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", folder);
}

// The texts of the system are Chinese; Qt's own buttons and dialogs follow.
QTranslator* CHostApplication::InstallTranslations(QCoreApplication& app)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* pTranslator = new QTranslator(&app);
    if (!pTranslator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    {
        delete pTranslator;
        return nullptr;
    }
    app.installTranslator(pTranslator);
    return pTranslator;
}

// The screenshot's format follows the file's extension; none means PNG.
bool CHostApplication::IsImageFile(const QString& strFile, QString* pWhy)
{
    const QByteArray suffix = QFileInfo(strFile).suffix().toLower().toLatin1();
    if (suffix.isEmpty() || QImageWriter::supportedImageFormats().contains(suffix))
        return true;
    *pWhy = QStringLiteral("--screenshot %1: 没有扩展名 .%2 的图像格式 (请用 .png 或 .jpg)")
                .arg(strFile, QString::fromLatin1(suffix));
    return false;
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
    const QByteArray suffix = QFileInfo(strFile).suffix().toLower().toLatin1();
    // Opened here rather than by QImage::save, so a refusal comes with the system's reason.
    QFile file(strFile);
    QString strWhy;
    if (image.isNull())
    {
        PrintLine(stderr, QStringLiteral("qvpdm-host: 不能写入截图 %1: 窗口没有给出图像").arg(strFile));
        return ExitScreenshot;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        strWhy = file.errorString();
    else
    {
        QImageWriter writer(&file, suffix.isEmpty() ? QByteArray("PNG") : suffix);
        if (!writer.write(image))
            strWhy = writer.errorString();
        else if (!file.flush())
            strWhy = file.errorString();
    }
    if (!strWhy.isEmpty())
    {
        PrintLine(stderr, QStringLiteral("qvpdm-host: 不能写入截图 %1; 请确认它的文件夹存在并且可写: %2")
                              .arg(strFile, strWhy));
        return ExitScreenshot;
    }
    PrintLine(stdout, QStringLiteral("qvpdm-host: 截图已写入 %1").arg(strFile));
    return ExitOk;
}
