// The host: its command line, the real qvpdm-host process on small test modules and on the
// system's module, and its window in this process.
#include "host/hostapplication.h"
#include "host/hostlayout.h"
#include "host/hostoptions.h"
#include "host/hostwindow.h"
#include "host/viewmodule.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/automation.h"
#include "platform/listctrl.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "search/qvpdmsearchdlg.h"
#include "search/qvpdmsearchfunction.h"
#include "testsupport/testinstallation.h"
#include "testsupport/treeclick.h"
#include "user/user.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace
{
// Gives the log as text lines, without blank ones, so that the newline at the end of the file
// leaves no empty entry and last() is the module's last call. A log that cannot be opened gives an
// empty list, the same as a module that was not called, so a test that needs calls must also ask
// for their number or content.
QStringList ReadLog(const QString& strFile)
{
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line); // the test module writes GBK only for Locate arguments
    return lines;
}

// The log as raw bytes. A Locate argument with Chinese characters stands there in GBK, which the
// UTF-8 decoding in ReadLog would garble, so such arguments have to be searched for here.
QByteArray ReadLogBytes(const QString& strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is left of a finished host process. The defaults describe a run that did not end by itself:
// RunHost returns them untouched after a timeout, so a test that asserts !bCrashed catches a
// hanging host as well as a crashed one.
struct CRun
{
    // Means something only when bCrashed is false, since QProcess gives a valid exit code only
    // after a normal exit. The tests therefore assert bCrashed first.
    int nExit = -1;
    bool bCrashed = true;
    QString strOut;
    QString strErr;
};

// Runs the host executable to its end and collects its exit and both output streams, decoded as
// UTF-8. It blocks the calling test for up to 60 seconds. The default environment is taken anew at
// each call, so changes the test process made to its own variables reach the host.
CRun RunHost(const QStringList& arguments,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(HOST_EXECUTABLE), arguments);
    CRun run;
    // waitForFinished is also false when the executable could not be started at all, so that case
    // comes back as a crashed run too, not as an exit code.
    if (!process.waitForFinished(60000))
    {
        // The child is killed and waited for before the QProcess goes out of scope, so that a
        // hanging host does not live on beside the next tests and their files.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.bCrashed = process.exitStatus() != QProcess::NormalExit;
    run.nExit = process.exitCode();
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    run.strErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(HostOptions, CommandLineCases)
{
    struct Case
    {
        QStringList args;
        bool bOk;
        bool bHelp;
        const char* pszInstall;
        bool bLocate;
        const char* pszLocate;
        const char* pszScreenshot;
        const char* pszError; // part of the message when not ok
    } const cases[] = {
        {{"host"}, true, false, "", false, "", "", ""},
        {{"host", "--help"}, true, true, "", false, "", "", ""},
        {{"host", "-h"}, true, true, "", false, "", "", ""},
        {{"host", "--install", "/opt/pdm", "--screenshot", "a.png"},
         true,
         false,
         "/opt/pdm",
         false,
         "",
         "a.png",
         ""},
        {{"host", "--locate", "x@^A\\B\\"}, true, false, "", true, "x@^A\\B\\", "", ""},
        {{"host", "--locate="}, true, false, "", true, "", "", ""},
        {{"host", "--locate"}, false, false, "", false, "", "", "locate"},
        {{"host", "--bogus"}, false, false, "", false, "", "", "bogus"},
        {{"host", "stray"}, false, false, "", false, "", "", "stray"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CHostOptions options;
        ASSERT_EQ(options.Parse(c.args), c.bOk) << options.m_strError.toStdString();
        if (!c.bOk)
        {
            EXPECT_TRUE(options.m_strError.contains(ToQString(CString(c.pszError))))
                << options.m_strError.toStdString();
            continue;
        }
        EXPECT_EQ(options.m_bHelp, c.bHelp);
        EXPECT_EQ(options.m_strInstall, QString::fromUtf8(c.pszInstall));
        EXPECT_EQ(options.m_bLocate, c.bLocate);
        EXPECT_EQ(options.m_strLocate, QString::fromUtf8(c.pszLocate));
        EXPECT_EQ(options.m_strScreenshot, QString::fromUtf8(c.pszScreenshot));
    }
}

TEST(HostTranslations, QtsOwnButtonsAreChinese)
{
    // The application object must exist before the next lines, since QCoreApplication::instance()
    // is dereferenced there and would be null without it.
    AfxEnsureApplication();
    // A default-constructed QLocale is a copy of the current default. It is put back at the end
    // because the default locale belongs to the whole process and would otherwise change how later
    // tests in it behave.
    const QLocale before;
    QTranslator* pTranslator = CHostApplication::InstallTranslations(*QCoreApplication::instance());
    ASSERT_NE(pTranslator, nullptr) << "qt6-translations-l10n is not installed";
    // These are looked up under the context "QPlatformTheme", where Qt keeps the texts of its
    // standard buttons. "&Yes" must keep a mnemonic, which Chinese texts carry in brackets after
    // the word.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    // Taken out of the application and then deleted by the test, so that later tests in this
    // process do not meet the Chinese texts installed here.
    QCoreApplication::removeTranslator(pTranslator);
    delete pTranslator;
    QLocale::setDefault(before);
}

TEST(HostProcess, HelpListsTheOptionsWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const CRun run = RunHost({"--help"}, env);
    ASSERT_FALSE(run.bCrashed);
    EXPECT_EQ(run.nExit, 0);
    for (const char* pszOption :
         {"--locate", "--screenshot", "--install", "--module", "--offer-init", "--help", "--version"})
        EXPECT_TRUE(run.strOut.contains(QLatin1String(pszOption))) << pszOption << "\n"
                                                                   << run.strOut.toStdString();
    // The program's own name, whatever path started it, and the default the package's launcher sets.
    EXPECT_TRUE(run.strOut.startsWith(QStringLiteral("用法: qvpdm-host [选项]\n")))
        << run.strOut.toStdString();
    EXPECT_TRUE(run.strOut.contains(QStringLiteral("~/.local/share/qvpdm"))) << run.strOut.toStdString();
}

// What the command line alone answers, before any display or installation is looked for.
TEST(HostProcess, VersionAndUnknownOptionsAreAnsweredWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const struct
    {
        QStringList args;
        int nExit;
        const char* pszOut;
        const char* pszErr;
    } kCases[] = {
        {{"--version"}, 0, "qvpdm-host " QV_VERSION "\n", ""},
        {{"--bogus"}, 1, "", "没有选项 --bogus"},
        {{"--locate"}, 1, "", "选项 --locate 需要一个值"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CRun run = RunHost(c.args, env);
        ASSERT_FALSE(run.bCrashed);
        EXPECT_EQ(run.nExit, c.nExit) << run.strErr.toStdString();
        if (*c.pszOut)
            EXPECT_EQ(run.strOut, QString::fromUtf8(c.pszOut));
        EXPECT_TRUE(run.strErr.contains(ToQString(CString(c.pszErr)))) << run.strErr.toStdString();
    }
}

// The host asks the installation's database who is logged in before it starts a view, so the
// runs on test modules get an installation too (QVPDM_INSTALL).
class HostProcessTest : public ::testing::Test
{
protected:
    // A failed assertion here makes googletest skip the test body, so the tests can rely on a
    // ready installation and a valid folder without checking again.
    void SetUp() override
    {
        ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error();
        ASSERT_TRUE(m_dir.isValid());
        m_strLog = m_dir.filePath(QStringLiteral("calls.log"));
        // A snapshot taken after m_inst was constructed, so it holds the QVPDM_INSTALL of this
        // installation. The log's name is added to the snapshot alone; the test process itself
        // does not get the variable.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QV_TEST_VIEW_LOG"), m_strLog);
    }

    CTestInstallation m_inst;
    QTemporaryDir m_dir;
    QString m_strLog;
    QProcessEnvironment m_env;
};

// One complete scripted run. The picture shows that the window was rendered, the log that the
// module got its calls in the right order: created first, then told to set the tree for search,
// then to locate, deleted last.
TEST_F(HostProcessTest, ScreenshotRunCreatesSizesCommandsAndDeletesTheView)
{
    const QString strShot = m_dir.filePath(QStringLiteral("shot.png"));
    const CRun run = RunHost({"--module", TEST_VIEW_MODULE, "--screenshot", strShot, "--locate",
                              QStringLiteral("首@^机加\\轴类\\")},
                             m_env);
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();

    const QImage image(strShot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 500);

    const QStringList calls = ReadLog(m_strLog);
    ASSERT_GE(calls.size(), 4) << calls.join('\n').toStdString();
    EXPECT_EQ(calls.first(), "CreateDLLWindow");
    EXPECT_EQ(calls.last(), "DeleteDLLWindow");
    // Position 0 is CreateDLLWindow, so a position of at least 1 means after the creation. indexOf
    // gives -1 for a missing call, which fails the check too.
    const int nSearch = calls.indexOf("ExecuteCommand SetTreeForSearch");
    const QByteArray log = ReadLogBytes(m_strLog);
    // The expected line is built in the module's own encoding: FromQString turns the text into the
    // narrow GBK string that the command carries, and the comparison is made on bytes.
    const QByteArray locate = QByteArray("ExecuteCommand Locate ") +
                              QByteArray(FromQString(QStringLiteral("首@^机加\\轴类\\")).GetString());
    EXPECT_GE(nSearch, 1);
    // A missing Locate gives -1 and cannot be greater than a position found. A missing
    // SetTreeForSearch would let this line pass, but the check of nSearch above has failed by
    // then.
    EXPECT_GT(log.indexOf(locate), log.indexOf("ExecuteCommand SetTreeForSearch")) << log.toStdString();
    // The view was sized to the central area, not left at its own 100 x 100.
    bool bSized = false;
    for (const QString& call : calls)
    {
        // A size is logged as "WM_SIZE width height", three parts. The limits of 700 and 400 lie
        // well above 100 x 100 and below the picture's least size of 800 x 500, which leaves room
        // for the parts of the window around the view. One such line is enough, since smaller
        // sizes may come before it.
        const QStringList parts = call.split(' ');
        if (parts.size() == 3 && parts[0] == "WM_SIZE" && parts[1].toInt() > 700 && parts[2].toInt() > 400)
            bSized = true;
    }
    EXPECT_TRUE(bSized) << calls.join('\n').toStdString();
}

TEST_F(HostProcessTest, AnSqliteFileOthersMayWriteIsWarnedOf)
{
    ASSERT_EQ(chmod(m_inst.Path("data/pdm.sqlite").c_str(), 0666), 0);
    const CRun run = RunHost(
        {"--module", TEST_VIEW_MODULE, "--screenshot", m_dir.filePath(QStringLiteral("w.png"))}, m_env);
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("qvpdm-host: 警告: SQLite 数据库 ")) &&
                run.strErr.contains(QStringLiteral("应使用 PostgreSQL")))
        << run.strErr.toStdString();
}

TEST_F(HostProcessTest, AScreenshotThatCannotBeWrittenIsAnError)
{
    const QString strShot = m_dir.filePath(QStringLiteral("no/such/folder/shot.png"));
    const CRun run = RunHost({"--module", TEST_VIEW_MODULE, "--screenshot", strShot}, m_env);
    ASSERT_FALSE(run.bCrashed);
    EXPECT_EQ(run.nExit, 3);
    // The system's reason follows, in the language of Qt's translations.
    const QString strSays = QStringLiteral("不能写入截图 %1; 请确认它的文件夹存在并且可写: ").arg(strShot);
    const qsizetype nAt = run.strErr.indexOf(strSays);
    ASSERT_GE(nAt, 0) << run.strErr.toStdString();
    EXPECT_FALSE(run.strErr.mid(nAt + strSays.size()).trimmed().isEmpty()) << run.strErr.toStdString();
    const QStringList calls = ReadLog(m_strLog);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), "DeleteDLLWindow");
}

// Each way a module can fail: a clear message on stderr, a non-zero exit, no crash.
TEST_F(HostProcessTest, ModulesThatCannotServeEndWithAMessage)
{
    QFile notALibrary(m_dir.filePath(QStringLiteral("text.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library\n");
    notALibrary.close();

    struct Case
    {
        QString strModule;
        bool bRefuse;
        const char* pszMessage;
    } const cases[] = {
        {m_dir.filePath(QStringLiteral("missing.so")), false, "文件不存在"},
        {notALibrary.fileName(), false, "不能装入视图模块"},
        {QStringLiteral(TEST_VIEW_MODULE_NO_COMMANDS), false, "缺少导出函数 GetCommandBase"},
        {QStringLiteral(TEST_VIEW_MODULE), true, "没有给出窗口"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strModule.toStdString());
        QFile::remove(m_strLog);
        QProcessEnvironment env = m_env;
        if (c.bRefuse)
            env.insert(QStringLiteral("QV_TEST_VIEW_REFUSE"), QStringLiteral("1"));
        const CRun run = RunHost({"--module", c.strModule, "--screenshot", m_dir.filePath("x.png")}, env);
        ASSERT_FALSE(run.bCrashed);
        EXPECT_EQ(run.nExit, 2);
        EXPECT_TRUE(run.strErr.contains(ToQString(CString(c.pszMessage)))) << run.strErr.toStdString();
        EXPECT_FALSE(QFile::exists(m_dir.filePath("x.png")));
    }
    // A module lacking an export is never asked for a window.
    QFile::remove(m_strLog);
    const CRun run = RunHost({"--module", TEST_VIEW_MODULE_NO_COMMANDS}, m_env);
    EXPECT_EQ(run.nExit, 2);
    EXPECT_FALSE(ReadLog(m_strLog).contains("CreateDLLWindow"));
}

TEST_F(HostProcessTest, AWrongCommandLineEndsWithUsage)
{
    struct Case
    {
        QStringList args;
        const char* pszMessage;
    } const cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--install", m_dir.filePath("nowhere")}, "不存在"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CRun run = RunHost(c.args, m_env);
        ASSERT_FALSE(run.bCrashed);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_TRUE(run.strErr.contains(ToQString(CString(c.pszMessage)))) << run.strErr.toStdString();
    }
    EXPECT_TRUE(RunHost({"--bogus"}, m_env).strErr.contains("--screenshot"));
}

// The name decides the format: letter case does not matter (shot.JPEG is a jpeg) and a name
// without extension gives png. An unknown extension is refused as a wrong command line, with exit
// code 1 and no file written.
TEST_F(HostProcessTest, TheScreenshotFormatFollowsTheExtension)
{
    const struct
    {
        const char* pszName;
        bool bEquals;          // --screenshot=FILE
        const char* pszFormat; // what the file must be; null: refused
    } kCases[] = {
        {"shot.png", false, "png"}, {"shot.jpg", true, "jpeg"},   {"shot.JPEG", false, "jpeg"},
        {"shot", true, "png"},      {"shot.xyz", false, nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const QString strShot = m_dir.filePath(QString::fromLatin1(c.pszName));
        // Both spellings, "--screenshot=FILE" and "--screenshot FILE", are used over the rows,
        // since the extension has to be found in either.
        const QStringList shot = c.bEquals ? QStringList{QStringLiteral("--screenshot=") + strShot}
                                           : QStringList{QStringLiteral("--screenshot"), strShot};
        const CRun run = RunHost(QStringList{"--module", TEST_VIEW_MODULE} + shot, m_env);
        ASSERT_FALSE(run.bCrashed);
        if (!c.pszFormat)
        {
            EXPECT_EQ(run.nExit, 1);
            EXPECT_TRUE(run.strErr.contains(QStringLiteral(".xyz"))) << run.strErr.toStdString();
            EXPECT_FALSE(QFile::exists(strShot));
            continue;
        }
        EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
        QImageReader reader(strShot);
        // The reader goes by the file's contents: a PNG saved under the name shot.jpg would be
        // reported as "png" and fail here, so a check of the name alone could not replace this
        // one.
        EXPECT_EQ(reader.format(), QByteArray(c.pszFormat));
    }
}

TEST_F(HostProcessTest, ADisplayThatDoesNotAnswerIsNamedNotAnAbort)
{
    QProcessEnvironment env = m_env;
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
    const CRun run = RunHost({"--module", TEST_VIEW_MODULE}, env);
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    EXPECT_EQ(run.nExit, 6);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral(":987 (DISPLAY) 没有应答"))) << run.strErr.toStdString();
    EXPECT_EQ(run.strErr.count(QLatin1Char('\n')), 1) << run.strErr.toStdString();
}

// The window in this process, with the complete test module.
class HostWindowTest : public ::testing::Test
{
protected:
    // Here the module is loaded into the test process, so the log's name must be in this process's
    // own environment, and it is set before the module is loaded and the view started.
    void SetUp() override
    {
        AfxEnsureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_strLog = m_dir.filePath(QStringLiteral("calls.log"));
        qputenv("QV_TEST_VIEW_LOG", m_strLog.toLocal8Bit());
        ASSERT_TRUE(m_module.Load(QStringLiteral(TEST_VIEW_MODULE))) << m_module.ErrorText().toStdString();
        m_pWindow = std::make_unique<CHostWindow>(m_module);
        // A fixed size that differs from the 640 x 480 used later, so that the test of resizing
        // sees a real change.
        m_pWindow->resize(900, 600);
        m_pWindow->show();
        ASSERT_TRUE(m_pWindow->StartView()) << m_pWindow->ErrorText().toStdString();
    }

    // The order matters: the window closes a view whose code lies in the module, so it must be
    // gone before the module is unloaded. This also runs after a failed SetUp, when m_pWindow may
    // still be null, which reset() allows.
    void TearDown() override
    {
        m_pWindow.reset();
        m_module.Unload();
        qunsetenv("QV_TEST_VIEW_LOG");
    }

    QTemporaryDir m_dir;
    QString m_strLog;
    CViewModule m_module;
    // Declared after m_module, so that it is destroyed before it even without the reset in
    // TearDown. The window works on that same module object.
    std::unique_ptr<CHostWindow> m_pWindow;
};

TEST_F(HostWindowTest, TheViewFollowsTheCentralArea)
{
    QWidget* pView = AfxGetWidget(m_pWindow->ViewHandle());
    ASSERT_NE(pView, nullptr);
    // Layout changes are delivered as events, so the sizes agree only once the pending ones have
    // been handled.
    QApplication::processEvents();
    EXPECT_EQ(pView->size(), m_pWindow->ViewArea()->size());
    const QSize before = pView->size();
    m_pWindow->resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(pView->size(), m_pWindow->ViewArea()->size());
    // Guards the comparison above it: had neither the area nor the view reacted to the new window
    // size, they would still be equal to each other.
    EXPECT_NE(pView->size(), before);
}

TEST_F(HostWindowTest, TheLocateEntryAsksForAPathAndSendsIt)
{
    QAction* pLocate = m_pWindow->findChild<QAction*>(QStringLiteral("locateAction"));
    ASSERT_NE(pLocate, nullptr);
    // Answers the next input dialog. It has to be called before trigger(): the action waits in the
    // dialog's own event loop, and the timer queued here fires inside that loop. The values are
    // captured by copy because the timer runs after this call has returned.
    auto answer = [](const QString& strText, bool bAccept)
    {
        QTimer::singleShot(0,
                           [=]
                           {
                               // The dialog is looked for among the top-level windows because the
                               // test has no pointer to it. The check for visibility passes over a
                               // dialog that was closed before but still exists.
                               for (QWidget* pTop : QApplication::topLevelWidgets())
                                   if (auto* pDialog = qobject_cast<QInputDialog*>(pTop);
                                       pDialog && pDialog->isVisible())
                                   {
                                       pDialog->setTextValue(strText);
                                       bAccept ? pDialog->accept() : pDialog->reject();
                                   }
                           });
    };
    answer(QStringLiteral("A\\B\\"), false);
    pLocate->trigger();
    answer(QStringLiteral("A\\B\\"), true);
    pLocate->trigger();
    // A whole argument typed into the dialog goes to the view as it stands, as with --locate.
    answer(QStringLiteral("x@^A\\C\\"), true);
    pLocate->trigger();
    const QStringList calls = ReadLog(m_strLog);
    // Exactly one although the same path was typed twice: the first dialog was cancelled and must
    // send nothing. A plain path gets "@^" in front, so "A\B\" arrives as "@^A\B\".
    EXPECT_EQ(calls.count("ExecuteCommand Locate @^A\\B\\"), 1) << calls.join('\n').toStdString();
    EXPECT_EQ(calls.count("ExecuteCommand Locate x@^A\\C\\"), 1) << calls.join('\n').toStdString();
}

TEST_F(HostWindowTest, TheRecycleBinEntryOfTheViewMenuAsksTheViewForItsBin)
{
    QAction* pBin = m_pWindow->findChild<QAction*>(QStringLiteral("recycleBinAction"));
    ASSERT_NE(pBin, nullptr);
    EXPECT_EQ(pBin->text(), QStringLiteral("回收站(&B)..."));
    pBin->trigger();
    const QStringList calls = ReadLog(m_strLog);
    EXPECT_EQ(calls.count("ExecuteCommand RecycleBin"), 1) << calls.join('\n').toStdString();
}

TEST_F(HostWindowTest, ClosingDeletesTheViewOnce)
{
    // The handle is kept from before the closing, since ViewHandle() is null afterwards and could
    // not show whether the old window is really gone.
    const HWND hView = m_pWindow->ViewHandle();
    ASSERT_TRUE(IsWindow(hView));
    m_pWindow->close();
    // Closing the window has already ended the view, so this second call must find nothing to do.
    // The count below would be 2 if it deleted the view again.
    m_pWindow->CloseView();
    EXPECT_EQ(m_pWindow->ViewHandle(), nullptr);
    EXPECT_FALSE(IsWindow(hView));
    EXPECT_EQ(ReadLog(m_strLog).count("DeleteDLLWindow"), 1);
}

TEST_F(HostWindowTest, TheStatusBarNamesTheLoggedInUser)
{
    auto* pLabel = m_pWindow->findChild<QLabel*>(QStringLiteral("userLabel"));
    ASSERT_NE(pLabel, nullptr);
    {
        // An installation without a registered user. The inner scope ends it before the next one
        // is made, so that the two do not overlap in the process-wide QVPDM_INSTALL.
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        m_pWindow->ShowCurrentUser();
        EXPECT_TRUE(pLabel->text().contains(QStringLiteral("未登录"))) << pLabel->text().toStdString();
    }
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddUser(inst.CurrentLogin(), "张工");
    m_pWindow->ShowCurrentUser();
    // Once the login is registered, the label shows both the login and the user's name.
    EXPECT_TRUE(pLabel->text().contains(ToQString(inst.CurrentLogin()))) << pLabel->text().toStdString();
    EXPECT_TRUE(pLabel->text().contains(QStringLiteral("张工"))) << pLabel->text().toStdString();
}

TEST_F(HostWindowTest, TheWindowSizeIsRememberedPerLogin)
{
    const QString strFile = m_dir.filePath(QStringLiteral("layout.ini"));
    // The slash separates groups in QSettings, so a login that contains one must be escaped. The
    // second login is what a plain percent escape of the first would look like; the two must still
    // keep their own sizes, 777 x 555 and 666 x 444.
    for (const auto& [strLogin, size] : {std::pair{QStringLiteral("zhang/工"), QSize(777, 555)},
                                         std::pair{QStringLiteral("zhang%2F工"), QSize(666, 444)},
                                         std::pair{QStringLiteral("wang"), QSize(888, 600)}})
    {
        CHostLayout layout(strLogin, strFile);
        m_pWindow->resize(size);
        layout.SaveWindow(*m_pWindow);
    }
    // A plain login names its group as it reads (an administrator can find it in the file).
    EXPECT_TRUE(QSettings(strFile, QSettings::IniFormat).childGroups().contains(QStringLiteral("wang")));
    // "li" saved nothing and the empty login has no name to save under, so both must give the
    // window's own first size of 1100 x 720 and not the size of somebody else.
    const struct
    {
        const char* pszLogin;
        QSize size;
    } kCases[] = {{"zhang/工", QSize(777, 555)},
                  {"zhang%2F工", QSize(666, 444)},
                  {"wang", QSize(888, 600)},
                  {"li", QSize(1100, 720)},
                  {"", QSize(1100, 720)}};
    for (const auto& c : kCases)
    {
        // A new window for each login, because a size left by the row before would hide that
        // nothing was restored. Its view is not started, since only the outer size is compared.
        CHostWindow window(m_module);
        CHostLayout(QString::fromUtf8(gbk::ToUtf8(c.pszLogin).c_str()), strFile).RestoreWindow(window);
        EXPECT_EQ(window.size(), c.size) << c.pszLogin;
    }
}

// Every way the database can fail is named in the status bar and one message box, and none is
// taken for an unregistered login.
TEST_F(HostWindowTest, ADatabaseThatCannotBeUsedIsNamedNotHidden)
{
    auto* pUser = m_pWindow->findChild<QLabel*>(QStringLiteral("userLabel"));
    auto* pMessage = m_pWindow->findChild<QLabel*>(QStringLiteral("messageLabel"));
    ASSERT_NE(pUser, nullptr);
    ASSERT_NE(pMessage, nullptr);
    const struct
    {
        const char* pszCase;
        const char* pszFileBytes; // written over data/pdm.sqlite; null: the file is removed
        const char* pszKind;      // the database kind in the setting
        const char* pszReason;    // in the status bar and the box
    } kCases[] = {
        {"missing", nullptr, "SQLite", "数据库文件不存在"},
        {"not a database", "these bytes are no database at all, not even close\n", "SQLite",
         "not a database"},
        {"empty", "", "SQLite", "no such table"},
        {"unknown type", nullptr, "Oracle", "类型 Oracle 未知"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        inst.AddUser(inst.CurrentLogin());
        CTestInstallation::ForgetProcessState();
        const QString strFile = QString::fromStdString(inst.Path("data/pdm.sqlite"));
        ASSERT_TRUE(QFile::remove(strFile));
        if (c.pszFileBytes)
        {
            QFile file(strFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.pszFileBytes);
        }
        ASSERT_TRUE(WritePrivateProfileString("数据库", "类型", c.pszKind, CQVDBConnect::SettingFile()));
        CAutomation::Reset();

        EXPECT_FALSE(m_pWindow->ShowCurrentUser());

        EXPECT_TRUE(pUser->text().contains(QStringLiteral("未连接数据库"))) << pUser->text().toStdString();
        EXPECT_TRUE(pMessage->text().contains(ToQString(CString(c.pszReason))))
            << pMessage->text().toStdString();
        const auto& boxes = CAutomation::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strCaption, "操作提示");
        EXPECT_EQ(boxes[0].Icon(), MB_ICONWARNING);
        EXPECT_NE(boxes[0].strText.Find("资源视图无法显示"), -1);
        EXPECT_NE(boxes[0].strText.Find(c.pszReason), -1) << boxes[0].strText.ToUtf8();
        EXPECT_EQ(boxes[0].strText.Find("注册用户"), -1);
        if (c.pszFileBytes)
        {
            EXPECT_NE(boxes[0].strText.Find("pdm.sqlite"), -1); // says which database
        }
        CTestInstallation::ForgetProcessState();
    }
}

// The first start on a folder that is no installation yet tells the command that makes one, and
// offers to run it; an installation without views tells the command that adds one.
TEST_F(HostWindowTest, AFolderThatIsNoInstallationYetNamesInitAndOffersToMakeOne)
{
    auto* pMessage = m_pWindow->findChild<QLabel*>(QStringLiteral("messageLabel"));
    ASSERT_NE(pMessage, nullptr);
    const QString strAdmin =
        QDir(qEnvironmentVariable("QV_STAGE")).filePath(QStringLiteral("bin/qvpdm-admin"));
    CTestInstallation inst; // restores QVPDM_INSTALL and removes the folder at the end
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    const std::string strFresh = inst.Path(gbk::ToUtf8("新的 安装")); // a name a shell must quote
    setenv("QVPDM_INSTALL", strFresh.c_str(), 1);
    CTestInstallation::ForgetProcessState();
    CAutomation::Reset();

    EXPECT_FALSE(m_pWindow->ShowCurrentUser());
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    const CString strInit = CString(" --install '") + CString::FromUtf8(strFresh) + "' init";
    const CString& strBox = CAutomation::MessageBoxes()[0].strText;
    EXPECT_NE(strBox.Find(strInit), -1) << strBox.ToUtf8();
    EXPECT_NE(strBox.Find("' seed-demo"), -1) << strBox.ToUtf8();
    EXPECT_NE(strBox.Find("资源视图无法显示"), -1) << strBox.ToUtf8();
    EXPECT_TRUE(pMessage->text().contains(ToQString(strInit))) << pMessage->text().toStdString();

    // Declined: nothing is made.
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDNO);
    EXPECT_FALSE(m_pWindow->OfferInstallation(strAdmin));
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].Icon(), MB_ICONQUESTION);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(strFresh + "/data/pdm.sqlite")));

    // Accepted: init and seed-demo make the demo installation, and the host can use it.
    CAutomation::Reset();
    CAutomation::AnswerNextMessageBox(IDYES);
    EXPECT_TRUE(m_pWindow->OfferInstallation(strAdmin));
    EXPECT_EQ(CAutomation::MessageBoxes().size(), 1u); // the question only, no failure
    CTestInstallation::ForgetProcessState();
    EXPECT_TRUE(m_pWindow->ShowCurrentUser());
    m_pWindow->ShowNextStep();
    EXPECT_FALSE(pMessage->text().contains(QStringLiteral("还没有视图"))) << pMessage->text().toStdString();

    // Asked again on an installation: no question.
    CAutomation::Reset();
    EXPECT_FALSE(m_pWindow->OfferInstallation(strAdmin));
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());

    // A plain init has no view yet: the status bar names add-view.
    const std::string strPlain = inst.Path("plain");
    ASSERT_EQ(QProcess::execute(strAdmin, {QStringLiteral("--install"), QString::fromStdString(strPlain),
                                           QStringLiteral("init")}),
              0);
    setenv("QVPDM_INSTALL", strPlain.c_str(), 1);
    CTestInstallation::ForgetProcessState();
    pMessage->clear();
    EXPECT_TRUE(m_pWindow->ShowCurrentUser());
    m_pWindow->ShowNextStep();
    EXPECT_TRUE(pMessage->text().contains(QStringLiteral("还没有视图")) &&
                pMessage->text().contains(QStringLiteral(" add-view ")))
        << pMessage->text().toStdString();

    // The default view nobody maintains (its maker was not registered): opened, but not silently.
    const auto admin = [&](const QStringList& args) {
        return QProcess::execute(strAdmin, QStringList{"--install", QString::fromStdString(strPlain)} + args);
    };
    ASSERT_EQ(admin({"add-view", QStringLiteral("工装视图")}), 0);
    CTestInstallation::ForgetProcessState();
    pMessage->clear();
    EXPECT_TRUE(m_pWindow->ShowCurrentUser());
    m_pWindow->ShowNextStep();
    EXPECT_TRUE(pMessage->text().contains(QStringLiteral("视图 工装视图 没有人维护")) &&
                pMessage->text().contains(QStringLiteral(" grant-view 工装视图 ")))
        << pMessage->text().toStdString();
    // Once somebody maintains it, nothing is said.
    ASSERT_EQ(admin({"add-user", "wang"}), 0);
    ASSERT_EQ(admin({"grant-view", QStringLiteral("工装视图"), "wang"}), 0);
    CTestInstallation::ForgetProcessState();
    pMessage->clear();
    EXPECT_TRUE(m_pWindow->ShowCurrentUser());
    m_pWindow->ShowNextStep();
    EXPECT_FALSE(pMessage->text().contains(QStringLiteral("没有人维护"))) << pMessage->text().toStdString();
    CTestInstallation::ForgetProcessState();
}

// The host on the system's own module and the object page, on a small installation.
class HostOnTheSystemTest : public ::testing::Test
{
protected:
    // The smallest tree that has a parent and a child. A top-level row has the view's name as its
    // path, a row below has its parent's path with a closing backslash: "机加\" with the code "轴类"
    // is the item that Locate knows as "机加\轴类\".
    void SetUp() override
    {
        AfxEnsureApplication();
        ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error();
        m_inst.AddView("设计视图", "设计");
        m_inst.AddItem("设计视图", "设计视图", "机加");
        m_strUpCode = m_inst.AddItem("设计视图", "机加\\", "轴类", "H", "202401150001");
        // The tests run under the real login of the account, so this login has to be a user with
        // rights on the view. Without that the view shows a message, as the last test in this file
        // relies on.
        const CString strLogin = m_inst.CurrentLogin();
        m_inst.AddUser(strLogin, "张工");
        m_inst.AddRight(strLogin, "视图管理");
        m_inst.AddViewRight("设计视图", strLogin);
    }

    static QString SystemModule()
    {
        return QDir(qEnvironmentVariable("QV_STAGE")).filePath("lib/ZIREririvurEvidEzev.so");
    }

    CTestInstallation m_inst;
    // The code the installation gave the item 轴类, kept so that a test can compare it with what the
    // object page shows.
    CString m_strUpCode;
};

// The object page's attribute list somewhere below the view.
CListCtrl* FindPageAttributes(HWND hView)
{
    // Goes through all widgets below the view and takes the list control with the ID 1102. Widgets
    // without a window object and those of another class drop out in the cast. Null when there is
    // no view or no such list, so callers assert the result.
    QWidget* pView = AfxGetWidget(hView);
    if (!pView)
        return nullptr;
    for (QWidget* pChild : pView->findChildren<QWidget*>())
        if (auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromWidget(pChild));
            pList && pList->GetDlgCtrlID() == 1102)
            return pList;
    return nullptr;
}

// Looks for the name in column 0 and returns column 1 of the first row that has it. An empty
// result can mean an empty value or a name that is not listed, so a check for "" alone does not
// show that the row exists.
CString AttributeValue(CListCtrl* pList, const char* pszName)
{
    for (int i = 0; i < pList->GetItemCount(); ++i)
        if (pList->GetItemText(i, 0) == pszName)
            return pList->GetItemText(i, 1);
    return CString();
}

TEST_F(HostOnTheSystemTest, LocateShowsTheItemOnTheObjectPageAndTheUserInTheStatusBar)
{
    CViewModule module;
    ASSERT_TRUE(module.Load(SystemModule())) << module.ErrorText().toStdString();
    {
        // The window lives in its own scope so that it is destroyed before module.Unload(), since
        // the view's code belongs to the module.
        CHostWindow window(module);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(window.StartView()) << window.ErrorText().toStdString();
        window.ShowCurrentUser();
        CListCtrl* pAttributes = FindPageAttributes(window.ViewHandle());
        ASSERT_NE(pAttributes, nullptr);
        EXPECT_EQ(AttributeValue(pAttributes, "代号"), "");

        ASSERT_EQ(window.Locate("@^机加\\轴类\\"), CHostWindow::LocateResult::Found);
        // Read from the object page's own list, not from the tree, so it shows that the selection
        // made by Locate travelled on to the page.
        EXPECT_EQ(AttributeValue(pAttributes, "代号"), "轴类");
        EXPECT_EQ(AttributeValue(pAttributes, "项目编号"), m_strUpCode);
        auto* pMessage = window.findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_NE(pMessage, nullptr);
        EXPECT_TRUE(pMessage->text().isEmpty());

        // A path that names nothing is said in the status bar; the selection stays.
        EXPECT_EQ(window.Locate("@^机加\\无此项\\"), CHostWindow::LocateResult::NotFound);
        // The message names the path without the leading "@^", as a user would read it in the
        // tree.
        EXPECT_TRUE(pMessage->text().contains(QStringLiteral("没有找到视图项: 机加\\无此项\\")))
            << pMessage->text().toStdString();
        EXPECT_EQ(AttributeValue(pAttributes, "代号"), "轴类");
        // Locating the item that is selected already finds it.
        EXPECT_EQ(window.Locate("@^机加\\轴类\\"), CHostWindow::LocateResult::Found);
        // A successful Locate also clears the message of the failed one before it.
        EXPECT_TRUE(pMessage->text().isEmpty());
        auto* pLabel = window.findChild<QLabel*>(QStringLiteral("userLabel"));
        ASSERT_NE(pLabel, nullptr);
        EXPECT_TRUE(pLabel->text().contains(ToQString(m_inst.CurrentLogin())))
            << pLabel->text().toStdString();
        window.CloseView();
    }
    module.Unload();
}

// What the find window lists pastes into Locate, and a selection made by a find ends the message of
// an earlier Locate that found nothing.
TEST_F(HostOnTheSystemTest, AFoundItemsPathLocatesItAndANewSelectionEndsAnOldMessage)
{
    CViewModule module;
    ASSERT_TRUE(module.Load(SystemModule())) << module.ErrorText().toStdString();
    {
        CHostWindow window(module);
        window.show();
        ASSERT_TRUE(window.StartView()) << window.ErrorText().toStdString();
        window.ShowCurrentUser();
        auto* pMessage = window.findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_NE(pMessage, nullptr);
        ASSERT_EQ(window.Locate(CHostWindow::LocateArgument("机加\\无此项\\")),
                  CHostWindow::LocateResult::NotFound);
        ASSERT_FALSE(pMessage->text().isEmpty());

        CAutomation::Reset();
        CString strListed;
        CAutomation::ScriptNextDialog(CQVPDMSearchDlg::IDD,
                                      CDialogScript()
                                          .SetText(CQVPDMSearchDlg::IDC_SEARCH_TEXT, "轴")
                                          .Press(CQVPDMSearchDlg::IDC_SEARCH_FIND)
                                          .Call(
                                              [&strListed](CDialog* pDialog)
                                              {
                                                  CListCtrl& list =
                                                      static_cast<CQVPDMSearchDlg*>(pDialog)->m_listResults;
                                                  if (list.GetItemCount() == 1)
                                                      strListed = list.GetItemText(0, 1);
                                                  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                              })
                                          .Press(IDOK));
        CQVPDMSearchFunction::SetCurTreeItem(CTreeCursor()); // search the whole tree
        ASSERT_EQ(CQVPDMSearchFunction::ShowTreeSearch(), IDOK);
        EXPECT_EQ(strListed, "机加\\轴类\\");
        EXPECT_TRUE(pMessage->text().isEmpty()) << pMessage->text().toStdString();

        ASSERT_EQ(window.Locate(CHostWindow::LocateArgument("机加\\")), CHostWindow::LocateResult::Found);
        ASSERT_EQ(window.Locate(CHostWindow::LocateArgument(strListed)), CHostWindow::LocateResult::Found);
        EXPECT_EQ(CQVPDMSearchFunction::m_pTreeEx->GetSelectedItem().GetText(), "轴类");
        window.CloseView();
    }
    module.Unload();
}

// The user drags the splitter bar; the next window of the same login has it where it was left.
TEST_F(HostOnTheSystemTest, TheSplitterBarIsWhereTheLoginLeftIt)
{
    // The layout file is in a folder of its own and is shared by the three passes below, which
    // makes it the only thing one window can hand to the next.
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("layout.ini"));
    CViewModule module;
    ASSERT_TRUE(module.Load(SystemModule())) << module.ErrorText().toStdString();
    // Finds the splitter bar, the view's child with the ID 11002, and gives null when any step on
    // the way finds nothing, so the caller can assert it.
    const auto barOf = [](HWND hView) -> QWidget*
    {
        CWnd* pView = CWnd::FromHandlePermanent(hView);
        CWnd* pBar = pView ? pView->GetDlgItem(11002) : nullptr;
        return pBar ? pBar->GetWidget() : nullptr;
    };
    int nDragged = -1;
    // Three windows in turn: the first zhang drags the bar, the second zhang must find it there,
    // and li must not. The order matters, since the later passes compare with the place measured
    // in the first.
    for (const char* pszLogin : {"zhang", "zhang", "li"})
    {
        SCOPED_TRACE(pszLogin);
        // Declared before the window, so it outlives it and is still there when the view closes.
        // ServeSplitters is called before StartView, so the stored place can be asked for while
        // the view is being built.
        CHostLayout layout(QString::fromLatin1(pszLogin), strFile);
        layout.ServeSplitters();
        CHostWindow window(module);
        // The same size in every pass, since the bar's x is compared between windows.
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(window.StartView()) << window.ErrorText().toStdString();
        QWidget* pBar = barOf(window.ViewHandle());
        ASSERT_NE(pBar, nullptr);
        if (nDragged < 0)
        {
            const int nStart = pBar->x();
            const QPoint grab(1, 10);
            // Worked out once before the drag. The bar moves under the mouse, so the same call
            // made later would give another point, while the movement has to be exactly 120 pixels
            // on the screen.
            const QPoint globalGrab = pBar->mapToGlobal(grab);
            QMouseEvent press(QEvent::MouseButtonPress, grab, globalGrab, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(pBar, &press);
            // As Qt reports a move: no button caused the event, but the left one is among those
            // held down. The release further down is the other way round.
            QMouseEvent move(QEvent::MouseMove, grab + QPoint(120, 0), globalGrab + QPoint(120, 0),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pBar, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, grab + QPoint(120, 0),
                                globalGrab + QPoint(120, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(pBar, &release);
            nDragged = pBar->x();
            // The bar follows the mouse one to one: from x = 200, for example, it must end at 320.
            // Any limit on the bar's way must therefore leave room for 120 pixels at this window
            // size.
            EXPECT_EQ(nDragged, nStart + 120);
        }
        else if (std::string(pszLogin) == "zhang")
        {
            EXPECT_EQ(pBar->x(), nDragged);
            // The panes follow the restored bar: the tree ends at it, the page starts behind it.
            CWnd* pView = CWnd::FromHandlePermanent(window.ViewHandle());
            QWidget* pTree = pView->GetDlgItem(11000)->GetWidget();
            QWidget* pPlace = pView->GetDlgItem(11001)->GetWidget();
            // QRect::right() is the last column inside the rectangle, one less than left plus
            // width. A tree from 0 with a width of 320 has right() 319, and the bar starts at 320.
            EXPECT_EQ(pTree->geometry().right() + 1, nDragged);
            EXPECT_EQ(pPlace->x(), nDragged + pBar->width());
        }
        else
            EXPECT_NE(pBar->x(), nDragged); // another login keeps the template's place
        window.CloseView();
    }
    module.Unload();
}

// The host finds the system's module beside itself and renders the installation.
TEST_F(HostOnTheSystemTest, ScreenshotOfTheInstallation)
{
    QTemporaryDir dir;
    const QString strShot = dir.filePath(QStringLiteral("host.png"));
    // No --module is given, so the host has to find the module itself, and the installation comes
    // from the command line.
    const CRun run = RunHost({"--install", QString::fromStdString(m_inst.Root()), "--screenshot", strShot});
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_FALSE(QImage(strShot).isNull());
}

// Under the sanitizers, a host that ends early now and then leaves one 152-byte block that Qt Core
// allocated, with no frame of ours above it (Qt's frames carry no frame pointers, so the stack ends
// there). Its runs alone get the usual suppressions and Qt Core's: everywhere else a leaked Qt
// object, whose blocks Qt Core also allocates, must still show.
static void UseEarlyExitLeakSuppressions(QProcessEnvironment& env, const QTemporaryDir& dir)
{
    // Writes a copy of the suppression file with one more line and points LSAN_OPTIONS of the
    // given environment to the copy. The test process and its own options stay as they are.
    QString strLsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    // The options are name=value pairs separated by colons, so the file name ends at the next
    // colon: "a=1:suppressions=/x/usual.supp:b=2" gives "/x/usual.supp". Without such an option,
    // as in a build without sanitizers, the environment is left alone.
    const QRegularExpression supp(QStringLiteral("suppressions=([^:]+)"));
    const QRegularExpressionMatch match = supp.match(strLsan);
    if (!match.hasMatch())
        return;
    QFile usual(match.captured(1));
    // A fatal assertion returns from this helper only, not from the test that called it, and it
    // needs the helper to return void.
    ASSERT_TRUE(usual.open(QIODevice::ReadOnly)) << match.captured(1).toStdString();
    const QString strEarly = dir.filePath(QStringLiteral("lsan-early-exit.supp"));
    QFile early(strEarly);
    ASSERT_TRUE(early.open(QIODevice::WriteOnly));
    // The newline in front keeps the added rule on its own line even when the usual file does not
    // end with one.
    early.write(usual.readAll() + "\nleak:libQt6Core.so\n");
    early.close();
    env.insert(QStringLiteral("LSAN_OPTIONS"), strLsan.replace(match.captured(1), strEarly));
}

// What a user meets when something is wrong, as the real host on the system's module shows it:
// the exit code of a scripted run and one line on stderr per problem.
TEST_F(HostOnTheSystemTest, FailureCasesEndWithTheirExitCodeAndOneLineEach)
{
    const QString strDb = QString::fromStdString(m_inst.Path("data/pdm.sqlite"));
    const QString strSetting = ToQString(CQVDBConnect::SettingFile());
    QFile original(strDb);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray database = original.readAll();
    original.close();
    struct Case
    {
        const char* pszCase;
        std::function<void()> prepare;
        QStringList extra; // further arguments
        int nExit;
        QString strLine; // the one line on stderr (empty: none)
    };
    const auto writeDb = [strDb](const QByteArray& bytes)
    {
        QFile file(strDb);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    };
    const Case cases[] = {
        {"the database as it is", [] {}, {}, 0, QString()},
        {"missing database", [strDb] { QFile::remove(strDb); }, {}, 5, QStringLiteral("数据库文件不存在")},
        {"not a database",
         [&] { writeDb("these bytes are no database at all, not even close\n"); },
         {},
         5,
         QStringLiteral("not a database")},
        {"empty database", [&] { writeDb(QByteArray()); }, {}, 5, QStringLiteral("no such table")},
        {"unknown type",
         [strSetting] { WritePrivateProfileString("数据库", "类型", "Oracle", FromQString(strSetting)); },
         {},
         5,
         QStringLiteral("中的类型 Oracle 未知")},
        {"no such default view: nothing chosen, no message",
         [this] { m_inst.SetSetting("ZUZIR功能配置", "默认视图名称", "无此视图"); },
         {},
         0,
         QString()},
        {"locate finds nothing",
         [] {},
         {QStringLiteral("--locate"), QStringLiteral("@^机加\\无此项\\")},
         4,
         QStringLiteral("--locate 没有找到视图项")},
        {"locate finds the item",
         [] {},
         {QStringLiteral("--locate"), QStringLiteral("@^机加\\轴类\\")},
         0,
         QString()},
        {"locate finds the item by its plain path",
         [] {},
         {QStringLiteral("--locate"), QStringLiteral("机加\\轴类\\")},
         0,
         QString()},
        {"locate by a plain path that names nothing",
         [] {},
         {QStringLiteral("--locate"), QStringLiteral("机加\\无此项\\")},
         4,
         QStringLiteral("--locate 没有找到视图项")},
        {"locate by a path without its closing backslash",
         [] {},
         {QStringLiteral("--locate"), QStringLiteral("机加\\轴类")},
         4,
         QStringLiteral("--locate 没有找到视图项")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        writeDb(database);
        WritePrivateProfileString("数据库", "类型", "SQLite", FromQString(strSetting));
        m_inst.SetSetting("ZUZIR功能配置", "默认视图名称", "设计视图");
        c.prepare();
        const QString strShot = dir.filePath(QStringLiteral("shot.png"));
        QFile::remove(strShot);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        UseEarlyExitLeakSuppressions(env, dir);
        const CRun run =
            RunHost(QStringList{"--install", QString::fromStdString(m_inst.Root()), "--screenshot", strShot} +
                        c.extra,
                    env);
        ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
        EXPECT_EQ(run.nExit, c.nExit) << run.strErr.toStdString();
        EXPECT_FALSE(QImage(strShot).isNull()); // the window is shown whatever went wrong
        const QStringList lines = run.strErr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.strLine.isEmpty())
            EXPECT_TRUE(lines.isEmpty()) << run.strErr.toStdString();
        else
        {
            EXPECT_EQ(lines.size(), 1) << run.strErr.toStdString();
            EXPECT_EQ(run.strErr.count(c.strLine), 1) << run.strErr.toStdString();
            EXPECT_FALSE(run.strErr.contains(QStringLiteral("注册用户"))) << run.strErr.toStdString();
        }
    }
}

// With QV_SCREENSHOT_DIR set (under Xvfb, scripts/screenshots), the host on the demo installation
// with the item menu open is written to item-menu.png there, as a user sees the screen.
TEST(HostScreenshots, TheItemMenuOnTheDemoInstallation)
{
    const char* pszDir = std::getenv("QV_SCREENSHOT_DIR");
    if (!pszDir)
        GTEST_SKIP() << "QV_SCREENSHOT_DIR is not set";
    AfxEnsureApplication();
    const QString strStage = qEnvironmentVariable("QV_STAGE");
    QTemporaryDir dir;
    const QString strInstall = dir.filePath(QStringLiteral("demo"));
    // The order matters: init makes the installation that seed-demo then fills.
    for (const char* pszVerb : {"init", "seed-demo"})
        ASSERT_EQ(QProcess::execute(QDir(strStage).filePath(QStringLiteral("bin/qvpdm-admin")),
                                    {QStringLiteral("--install"), strInstall, QString::fromLatin1(pszVerb)}),
                  0);
    // The window runs in this process, so the installation is named in its own environment. It is
    // taken out again at the end for the tests that follow.
    qputenv("QVPDM_INSTALL", strInstall.toLocal8Bit());
    CTestInstallation::ForgetProcessState();
    CViewModule module;
    ASSERT_TRUE(module.Load(QDir(strStage).filePath(QStringLiteral("lib/ZIREririvurEvidEzev.so"))));
    const QString strFile = QDir(QString::fromLocal8Bit(pszDir)).filePath(QStringLiteral("item-menu.png"));
    // Set by the timer and checked at the very end, so that a picture that could not be saved
    // still leaves the window closed and the module unloaded.
    bool bSaved = false;
    {
        CHostWindow window(module);
        window.resize(1100, 720);
        // At the corner of the screen, so that a window of 1100 x 720 lies on it as a whole; what
        // is outside the screen cannot be grabbed.
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(window.ShowCurrentUser());
        ASSERT_TRUE(window.StartView());
        ASSERT_EQ(window.Locate(CHostWindow::LocateArgument("减速器\\部件01\\")),
                  CHostWindow::LocateResult::Found);
        CAutomation::Reset();
        CAutomation::SetStrict(false); // the real menu, on the screen
        // Started before the right click, because the menu keeps its own event loop running and
        // the click returns only when the menu is closed. The 800 ms give the menu time to be
        // drawn. The captured references hold, since this function is still waiting in that click
        // when the timer fires.
        QTimer::singleShot(800,
                           [&]
                           {
                               const QRect frame = window.frameGeometry();
                               // Window 0 is the whole screen. The menu is a window of its own and
                               // would be missing from a picture of the host window alone; the
                               // frame's rectangle brings the title bar in as well.
                               bSaved =
                                   QGuiApplication::primaryScreen()
                                       ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                       .save(strFile);
                               // Closing the menu is what lets the right click below return;
                               // without it the test would hang here.
                               if (QWidget* pMenu = QApplication::activePopupWidget())
                                   pMenu->close();
                           });
        CTreeCtrlEx* pTree = CQVPDMSearchFunction::m_pTreeEx;
        ASSERT_NE(pTree, nullptr);
        // Clicks on the item that Locate has just selected, so the menu that opens is that of
        // 部件01.
        RightClickTreeItem(*pTree, pTree->GetSelectedItem().GetItem());
        CAutomation::Reset();
        window.CloseView();
    }
    module.Unload();
    CTestInstallation::ForgetProcessState();
    qunsetenv("QVPDM_INSTALL");
    EXPECT_TRUE(bSaved) << strFile.toStdString();
}

// Nobody answers during a scripted run: the view's message (here: an account that is no user)
// takes its safe answer and is reported, instead of waiting for ever.
TEST(HostScriptedRun, MessageBoxesTakeTheirSafeAnswer)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    // A view but no AddUser, unlike the other installations used with the system's module: the
    // current account is not registered, and that brings up the view's message.
    inst.AddView("设计视图", "设计");
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child process only; the automation of the test process keeps its own setting.
    env.insert(QStringLiteral("QV_AUTOMATION_STRICT"), QStringLiteral("0"));
    const QString strShot = dir.filePath(QStringLiteral("host.png"));
    const CRun run =
        RunHost({"--install", QString::fromStdString(inst.Root()), "--screenshot", strShot}, env);
    // A host that waited for an answer would run into the time limit of RunHost, which reports it
    // as crashed, so this line catches the waiting too.
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    // The message alone is no error of the run: the exit code stays 0 and the picture is still
    // written, and stderr is where the unanswered box shows.
    EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("unanswered message box"))) << run.strErr.toStdString();
    EXPECT_FALSE(QImage(strShot).isNull());
}
} // namespace
