// The host: its command line, the real qvpdm-host process on small test modules and on the
// system's module, and its window in this process.
#include "host/hostoptions.h"
#include "host/hostwindow.h"
#include "host/viewmodule.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/automation.h"
#include "platform/listctrl.h"
#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "testsupport/testinstallation.h"
#include "user/user.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace
{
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

QByteArray ReadLogBytes(const QString& strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct CRun
{
    int nExit = -1;
    bool bCrashed = true;
    QString strOut;
    QString strErr;
};

CRun RunHost(const QStringList& arguments,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(HOST_EXECUTABLE), arguments);
    CRun run;
    if (!process.waitForFinished(60000))
    {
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
            EXPECT_TRUE(options.m_strError.contains(QString::fromUtf8(c.pszError)))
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

TEST(HostProcess, HelpListsTheOptionsWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const CRun run = RunHost({"--help"}, env);
    ASSERT_FALSE(run.bCrashed);
    EXPECT_EQ(run.nExit, 0);
    for (const char* pszOption : {"--locate", "--screenshot", "--install", "--module", "--help"})
        EXPECT_TRUE(run.strOut.contains(QLatin1String(pszOption))) << pszOption << "\n"
                                                                   << run.strOut.toStdString();
}

// The host asks the installation's database who is logged in before it starts a view, so the
// runs on test modules get an installation too (QVPDM_INSTALL).
class HostProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error();
        ASSERT_TRUE(m_dir.isValid());
        m_strLog = m_dir.filePath(QStringLiteral("calls.log"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QV_TEST_VIEW_LOG"), m_strLog);
    }

    CTestInstallation m_inst;
    QTemporaryDir m_dir;
    QString m_strLog;
    QProcessEnvironment m_env;
};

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
    const int nSearch = calls.indexOf("ExecuteCommand SetTreeForSearch");
    const QByteArray log = ReadLogBytes(m_strLog);
    const QByteArray locate = QByteArray("ExecuteCommand Locate ") +
                              QByteArray(FromQString(QStringLiteral("首@^机加\\轴类\\")).GetString());
    EXPECT_GE(nSearch, 1);
    EXPECT_GT(log.indexOf(locate), log.indexOf("ExecuteCommand SetTreeForSearch")) << log.toStdString();
    // The view was sized to the central area, not left at its own 100 x 100.
    bool bSized = false;
    for (const QString& call : calls)
    {
        const QStringList parts = call.split(' ');
        if (parts.size() == 3 && parts[0] == "WM_SIZE" && parts[1].toInt() > 700 && parts[2].toInt() > 400)
            bSized = true;
    }
    EXPECT_TRUE(bSized) << calls.join('\n').toStdString();
}

TEST_F(HostProcessTest, AScreenshotThatCannotBeWrittenIsAnError)
{
    const QString strShot = m_dir.filePath(QStringLiteral("no/such/folder/shot.png"));
    const CRun run = RunHost({"--module", TEST_VIEW_MODULE, "--screenshot", strShot}, m_env);
    ASSERT_FALSE(run.bCrashed);
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("cannot write the screenshot"))) << run.strErr.toStdString();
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
        {m_dir.filePath(QStringLiteral("missing.so")), false, "no such file"},
        {notALibrary.fileName(), false, "cannot load the view module"},
        {QStringLiteral(TEST_VIEW_MODULE_NO_COMMANDS), false, "lacks the export(s) GetCommandBase"},
        {QStringLiteral(TEST_VIEW_MODULE), true, "gave no window"},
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
        EXPECT_TRUE(run.strErr.contains(QString::fromUtf8(c.pszMessage))) << run.strErr.toStdString();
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
        {{"--install", m_dir.filePath("nowhere")}, "no installation folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CRun run = RunHost(c.args, m_env);
        ASSERT_FALSE(run.bCrashed);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_TRUE(run.strErr.contains(QString::fromUtf8(c.pszMessage))) << run.strErr.toStdString();
    }
    EXPECT_TRUE(RunHost({"--bogus"}, m_env).strErr.contains("--screenshot"));
}

// The window in this process, with the complete test module.
class HostWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_strLog = m_dir.filePath(QStringLiteral("calls.log"));
        qputenv("QV_TEST_VIEW_LOG", m_strLog.toLocal8Bit());
        ASSERT_TRUE(m_module.Load(QStringLiteral(TEST_VIEW_MODULE))) << m_module.ErrorText().toStdString();
        m_pWindow = std::make_unique<CHostWindow>(m_module);
        m_pWindow->resize(900, 600);
        m_pWindow->show();
        ASSERT_TRUE(m_pWindow->StartView()) << m_pWindow->ErrorText().toStdString();
    }

    void TearDown() override
    {
        m_pWindow.reset();
        m_module.Unload();
        qunsetenv("QV_TEST_VIEW_LOG");
    }

    QTemporaryDir m_dir;
    QString m_strLog;
    CViewModule m_module;
    std::unique_ptr<CHostWindow> m_pWindow;
};

TEST_F(HostWindowTest, TheViewFollowsTheCentralArea)
{
    QWidget* pView = AfxGetWidget(m_pWindow->ViewHandle());
    ASSERT_NE(pView, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(pView->size(), m_pWindow->ViewArea()->size());
    const QSize before = pView->size();
    m_pWindow->resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(pView->size(), m_pWindow->ViewArea()->size());
    EXPECT_NE(pView->size(), before);
}

TEST_F(HostWindowTest, TheLocateEntryAsksForAPathAndSendsIt)
{
    QAction* pLocate = m_pWindow->findChild<QAction*>(QStringLiteral("locateAction"));
    ASSERT_NE(pLocate, nullptr);
    auto answer = [](const QString& strText, bool bAccept)
    {
        QTimer::singleShot(0,
                           [=]
                           {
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
    const QStringList calls = ReadLog(m_strLog);
    EXPECT_EQ(calls.count("ExecuteCommand Locate @^A\\B\\"), 1) << calls.join('\n').toStdString();
}

TEST_F(HostWindowTest, ClosingDeletesTheViewOnce)
{
    const HWND hView = m_pWindow->ViewHandle();
    ASSERT_TRUE(IsWindow(hView));
    m_pWindow->close();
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
        CTestInstallation inst;
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        m_pWindow->ShowCurrentUser();
        EXPECT_TRUE(pLabel->text().contains(QStringLiteral("未登录"))) << pLabel->text().toStdString();
    }
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddUser(inst.CurrentLogin(), "张工");
    m_pWindow->ShowCurrentUser();
    EXPECT_TRUE(pLabel->text().contains(ToQString(inst.CurrentLogin()))) << pLabel->text().toStdString();
    EXPECT_TRUE(pLabel->text().contains(QStringLiteral("张工"))) << pLabel->text().toStdString();
}

TEST_F(HostWindowTest, AMissingDatabaseIsToldNotHidden)
{
    auto* pLabel = m_pWindow->findChild<QLabel*>(QStringLiteral("userLabel"));
    ASSERT_NE(pLabel, nullptr);
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    CQVDBConnect::SetCurDBConnect(nullptr);
    ForgetCurrentUser();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(inst.Path("data/pdm.sqlite"))));
    CAutomation::Reset();

    m_pWindow->ShowCurrentUser();

    EXPECT_TRUE(pLabel->text().contains(QStringLiteral("未连接数据库"))) << pLabel->text().toStdString();
    const auto& boxes = CAutomation::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strCaption, "操作提示");
    EXPECT_EQ(boxes[0].Icon(), MB_ICONWARNING);
    EXPECT_NE(boxes[0].strText.Find("不能连接产品数据库"), -1);
    EXPECT_NE(boxes[0].strText.Find("pdm.sqlite"), -1); // says which database
}

// The host on the system's own module and the object page, on a small installation.
class HostOnTheSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AfxEnsureApplication();
        ASSERT_TRUE(m_inst.IsReady()) << m_inst.Error();
        m_inst.AddView("设计视图", "设计");
        m_inst.AddItem("设计视图", "设计视图", "机加");
        m_strUpCode = m_inst.AddItem("设计视图", "机加\\", "轴类", "H", "202401150001");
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
    CString m_strUpCode;
};

// The object page's attribute list somewhere below the view.
CListCtrl* FindPageAttributes(HWND hView)
{
    QWidget* pView = AfxGetWidget(hView);
    if (!pView)
        return nullptr;
    for (QWidget* pChild : pView->findChildren<QWidget*>())
        if (auto* pList = dynamic_cast<CListCtrl*>(CWnd::FromWidget(pChild));
            pList && pList->GetDlgCtrlID() == 1102)
            return pList;
    return nullptr;
}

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
        CHostWindow window(module);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(window.StartView()) << window.ErrorText().toStdString();
        window.ShowCurrentUser();
        CListCtrl* pAttributes = FindPageAttributes(window.ViewHandle());
        ASSERT_NE(pAttributes, nullptr);
        EXPECT_EQ(AttributeValue(pAttributes, "代号"), "");

        ASSERT_EQ(window.Locate("@^机加\\轴类\\"), CHostWindow::LocateResult::Found);
        EXPECT_EQ(AttributeValue(pAttributes, "代号"), "轴类");
        EXPECT_EQ(AttributeValue(pAttributes, "项目编号"), m_strUpCode);
        auto* pLabel = window.findChild<QLabel*>(QStringLiteral("userLabel"));
        ASSERT_NE(pLabel, nullptr);
        EXPECT_TRUE(pLabel->text().contains(ToQString(m_inst.CurrentLogin())))
            << pLabel->text().toStdString();
        window.CloseView();
    }
    module.Unload();
}

// The host finds the system's module beside itself and renders the installation.
TEST_F(HostOnTheSystemTest, ScreenshotOfTheInstallation)
{
    QTemporaryDir dir;
    const QString strShot = dir.filePath(QStringLiteral("host.png"));
    const CRun run = RunHost({"--install", QString::fromStdString(m_inst.Root()), "--screenshot", strShot});
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_FALSE(QImage(strShot).isNull());
}

// Nobody answers during a scripted run: the view's message (here: an account that is no user)
// takes its safe answer and is reported, instead of waiting for ever.
TEST(HostScriptedRun, MessageBoxesTakeTheirSafeAnswer)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddView("设计视图", "设计");
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_AUTOMATION_STRICT"), QStringLiteral("0"));
    const QString strShot = dir.filePath(QStringLiteral("host.png"));
    const CRun run =
        RunHost({"--install", QString::fromStdString(inst.Root()), "--screenshot", strShot}, env);
    ASSERT_FALSE(run.bCrashed) << run.strErr.toStdString();
    EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_TRUE(run.strErr.contains(QStringLiteral("unanswered message box"))) << run.strErr.toStdString();
    EXPECT_FALSE(QImage(strShot).isNull());
}
} // namespace
