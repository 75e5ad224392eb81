#include "host/hostwindow.h"

#include "host/viewmodule.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "search/qvpdmsearchfunction.h"
#include "storage/viewstatements.h"
#include "ui/noticecaption.h"
#include "user/user.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <functional>

namespace
{
// Keeps the embedded view as large as the central area.
class CResizeFollower : public QObject
{
public:
    CResizeFollower(QObject* parent, std::function<void()> fit) : QObject(parent), m_fit(std::move(fit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_fit();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fit;
};

// The view normally opened the process's connection; without one the user library cannot answer.
// Empty when connected, else why not (GBK).
CString EnsureConnection()
{
    CString strError;
    CQVDBConnect::ObtainPdmConnection(&strError);
    return strError;
}

// The location path of a "Locate" argument: the text between the first and the second "@^".
CString LocationPath(const CString& strArgument)
{
    const int nFirst = gbk::Find(strArgument.View(), "@^");
    if (nFirst < 0)
        return {};
    const CString strRest = strArgument.Mid(nFirst + 2);
    const int nSecond = gbk::Find(strRest.View(), "@^");
    return nSecond < 0 ? strRest : strRest.Left(nSecond);
}

// The path that names item in its tree: each label from the top closed by a backslash; the root
// item alone is its own label.
CString PathOf(CTreeCursor item)
{
    CString strPath;
    for (; !item.IsNull() && !item.GetParent().IsNull(); item = item.GetParent())
        strPath = item.GetText() + "\\" + strPath;
    if (strPath.IsEmpty() && !item.IsNull())
    {
        CString strRoot = item.GetText();
        strPath = strRoot.Trim() + "\\";
    }
    return strPath;
}

// A folder init never made an installation of: its SQLite database is missing or empty. (A
// PostgreSQL setting is written by init only, so such a folder was made an installation.)
bool IsUninstalled()
{
    CQVDBConnect setting;
    if (!setting.Init())
        return false;
    const CAdoConnectInfo& info = setting.GetConnectInfo();
    if (info.driver != CAdoDriver::Sqlite)
        return false;
    const QFileInfo file(ToQString(info.strSqliteFile));
    return !file.exists() || file.size() == 0;
}

// The admin program beside the host; the one on PATH is what a user types (the package's
// launcher).
QString AdminProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qvpdm-admin"));
}

CString AdminCommand(const char* pszVerb)
{
    const QString strProgram = QStandardPaths::findExecutable(QStringLiteral("qvpdm-admin")).isEmpty()
                                   ? AdminProgram()
                                   : QStringLiteral("qvpdm-admin");
    QString strFolder = ToQString(QvInstallRoot());
    // As a shell takes it, for a folder with spaces or quotes in its name.
    if (strFolder.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./+:@%-]"))) &&
        !strFolder.contains(QLatin1Char('\'')))
        strFolder = QLatin1Char('\'') + strFolder + QLatin1Char('\'');
    return FromQString(strProgram + QStringLiteral(" --install ") + strFolder + QLatin1Char(' ')) + pszVerb;
}

CString DatabaseName()
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    if (!pConnect)
        return {};
    const CAdoConnectInfo& info = pConnect->GetConnectInfo();
    return info.driver == CAdoDriver::Sqlite ? info.strSqliteFile : info.strDatabase;
}
} // namespace

CHostWindow::CHostWindow(CViewModule& module, QWidget* parent) : QMainWindow(parent), m_module(module)
{
    setWindowTitle(QStringLiteral("资源视图 - %1").arg(ToQString(QvInstallRoot())));
    m_pArea = new QWidget(this);
    m_pArea->setObjectName(QStringLiteral("viewArea"));
    setCentralWidget(m_pArea);
    m_pArea->installEventFilter(new CResizeFollower(this, [this] { FitViewToArea(); }));
    m_pMessageLabel = new QLabel(this);
    m_pMessageLabel->setObjectName(QStringLiteral("messageLabel"));
    statusBar()->addWidget(m_pMessageLabel, 1);
    m_pUserLabel = new QLabel(this);
    m_pUserLabel->setObjectName(QStringLiteral("userLabel"));
    statusBar()->addPermanentWidget(m_pUserLabel);
    CreateMenus();
}

CHostWindow::~CHostWindow()
{
    CloseView();
}

void CHostWindow::CreateMenus()
{
    QMenu* pViewMenu = menuBar()->addMenu(QStringLiteral("视图(&V)"));
    QAction* pLocate = pViewMenu->addAction(QStringLiteral("定位(&L)..."), this, &CHostWindow::OnLocate);
    pLocate->setObjectName(QStringLiteral("locateAction"));
    pLocate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    pLocate->setIconText(QStringLiteral("定位")); // the button shows no mnemonic of the menu
    QAction* pSearch = pViewMenu->addAction(QStringLiteral("搜索(&S)..."), this,
                                            [] { CQVPDMSearchFunction::ShowSearchMain(1); });
    pSearch->setObjectName(QStringLiteral("searchAction"));
    pSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QAction* pBin = pViewMenu->addAction(QStringLiteral("回收站(&B)..."), this,
                                         [this] { SendCommand("RecycleBin", nullptr); });
    pBin->setObjectName(QStringLiteral("recycleBinAction"));
    pViewMenu->addSeparator();
    pViewMenu->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close);
    QToolBar* pTools = addToolBar(QStringLiteral("定位"));
    pTools->setMovable(false);
    pTools->addAction(pLocate);
}

bool CHostWindow::StartView()
{
    m_strError.clear();
    m_hView = m_module.CreateDLLWindow(AfxWrapWidget(m_pArea));
    if (!m_hView)
    {
        m_strError = QStringLiteral("视图模块没有给出窗口 (CreateDLLWindow 返回空); 请确认数据库和设置可用");
        return false;
    }
    FitViewToArea();
    SendCommand("SetTreeForSearch", nullptr);
    // The status bar tells the result of the last action only: a new selection ends an old message.
    CQVPDMSearchFunction::SetCurTreeItemListener([this] { m_pMessageLabel->clear(); });
    return true;
}

// The view answers "Locate" with 0 whether it found the item or not, so the host looks at what is
// selected afterwards: a new selection, or the one that already had this path.
CHostWindow::LocateResult CHostWindow::Locate(const CString& strArgument)
{
    const int nUpdates = CQVPDMSearchFunction::GetCurTreeItemUpdates();
    if (!SendCommand("Locate", strArgument.GetString()))
        return LocateResult::NoView;
    const CString strPath = LocationPath(strArgument);
    CTreeCtrlEx* pTree = CQVPDMSearchFunction::m_pTreeEx;
    if (!pTree)
        return LocateResult::Found; // a view that hands no tree to the search: nothing to tell by
    const bool bFound = !strPath.IsEmpty() && (CQVPDMSearchFunction::GetCurTreeItemUpdates() != nUpdates ||
                                               PathOf(pTree->GetSelectedItem()) == strPath);
    if (bFound)
    {
        m_pMessageLabel->clear();
        return LocateResult::Found;
    }
    ShowProblem(QStringLiteral("没有找到视图项: ") + ToQString(strPath.IsEmpty() ? strArgument : strPath));
    return LocateResult::NotFound;
}

void CHostWindow::ShowWarning(const QString& strText)
{
    ShowProblem(QStringLiteral("警告: ") + strText);
    m_pMessageLabel->setToolTip(strText);
}

void CHostWindow::ShowProblem(const QString& strText)
{
    m_pMessageLabel->setText(strText);
}

// A typed path is the location path itself; an argument that holds "@^" is sent as it is.
CString CHostWindow::LocateArgument(const CString& strTyped)
{
    if (gbk::Find(strTyped.View(), "@^") >= 0)
        return strTyped;
    return CString("@^") + strTyped;
}

void CHostWindow::OnLocate()
{
    bool bOk = false;
    const QString strPath =
        QInputDialog::getText(this, QStringLiteral("定位"), QStringLiteral("视图项路径 (每一级以 \\ 结尾):"),
                              QLineEdit::Normal, QString(), &bOk);
    if (!bOk || strPath.isEmpty())
        return;
    Locate(LocateArgument(FromQString(strPath)));
}

bool CHostWindow::ShowCurrentUser()
{
    m_strLogin.clear();
    CString strReason = EnsureConnection();
    CUser* pUser = strReason.IsEmpty() ? GetCurrentUser() : nullptr;
    const CLoginState state = strReason.IsEmpty() ? GetLoginState(&strReason) : CLoginState::NoDatabase;
    if (state == CLoginState::NoDatabase || state == CLoginState::ReadFailed)
    {
        // A database that does not answer is not an unknown login: say what failed, once.
        const CString strProblem = state == CLoginState::NoDatabase
                                       ? CString("不能连接产品数据库: ") + strReason
                                       : CString("不能读取用户表 (") + DatabaseName() + "): " + strReason;
        m_pUserLabel->setText(QStringLiteral("未连接数据库"));
        if (IsUninstalled())
        {
            // The usual first start: nothing is wrong but a step not taken yet.
            const CString strInit = AdminCommand("init");
            // The advice first: a narrow status bar cuts the end of the line, the tip shows it whole.
            const QString strLine = QStringLiteral("请先建立安装: ") + ToQString(strInit) +
                                    QStringLiteral(" (") + ToQString(strProblem).simplified() +
                                    QStringLiteral(")");
            ShowProblem(strLine);
            m_pMessageLabel->setToolTip(strLine);
            ::MessageBox(nullptr,
                         strProblem + "\n\n" + QvInstallRoot() + " 还不是资源视图的安装. 建立安装:\n    " +
                             strInit + "\n装入演示数据 (可选):\n    " + AdminCommand("seed-demo") +
                             "\n\n资源视图无法显示.",
                         kNoticeCaption, MB_OK | MB_ICONWARNING);
            return false;
        }
        ShowProblem(ToQString(strProblem).simplified());
        ::MessageBox(nullptr, strProblem + "\n资源视图无法显示.", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!pUser)
    {
        m_pUserLabel->setText(
            state == CLoginState::NotRegistered
                ? QStringLiteral("未登录: 当前账户 %1 不是注册用户").arg(ToQString(strReason))
                : QStringLiteral("未登录: 不能确定登录名"));
        return true;
    }
    m_strLogin = ToQString(pUser->GetLogName());
    QString strText = QStringLiteral("当前用户: ") + m_strLogin;
    if (!pUser->GetUserName().IsEmpty() && pUser->GetUserName() != pUser->GetLogName())
        strText += QStringLiteral(" (") + ToQString(pUser->GetUserName()) + QStringLiteral(")");
    m_pUserLabel->setText(strText);
    return true;
}

bool CHostWindow::OfferInstallation(const QString& strAdmin)
{
    if (!IsUninstalled())
        return false;
    const CString strQuestion = QvInstallRoot() +
                                " 还不是资源视图的安装.\n\n现在建立安装 (qvpdm-admin init) 并装入演示数据 "
                                "(qvpdm-admin seed-demo) 吗?";
    if (::MessageBox(nullptr, strQuestion, kNoticeCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    for (const char* pszVerb : {"init", "seed-demo"})
    {
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(strAdmin.isEmpty() ? AdminProgram() : strAdmin,
                    {QStringLiteral("--install"), ToQString(QvInstallRoot()), QString::fromLatin1(pszVerb)});
        const bool bDone =
            admin.waitForFinished(-1) && admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0;
        if (bDone)
            continue;
        const QString strOutput = QString::fromUtf8(admin.readAll()).trimmed();
        ::MessageBox(nullptr,
                     AdminCommand(pszVerb) + " 没有成功:\n" +
                         FromQString(strOutput.isEmpty() ? admin.errorString() : strOutput),
                     kNoticeCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void CHostWindow::ShowNextStep()
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    if (!pConnect)
        return;
    if (pConnect->GetRecordCount(CViewStatements::CountViews(), "PDM") != 0)
    {
        // Nobody can change a view nobody maintains; the view opens, but not without saying so.
        const CString strView = ReadProfileText("ZUZIR功能配置", "默认视图名称", "",
                                                QvInstallPath("yelt\\spt\\qvpdmcad.ini"), 1024);
        if (!strView.IsEmpty() && pConnect->GetRecordCount(CViewStatements::CountViews(strView), "PDM") > 0 &&
            pConnect->GetSelectItemData(CViewStatements::SelectMaintainGrants(strView), "PDM").IsEmpty() &&
            pConnect->GetLastError().IsEmpty())
            ShowProblem(
                QStringLiteral("视图 %1 没有人维护, 谁也不能修改它; 给予维护权限: %2")
                    .arg(ToQString(strView), ToQString(AdminCommand("grant-view ") + strView + " 登录名")));
        return;
    }
    ShowProblem(QStringLiteral("还没有视图: 用 ") + ToQString(AdminCommand("add-view 视图名称")) +
                QStringLiteral(" 建立一个, 或用 seed-demo 装入演示视图"));
}

void CHostWindow::CloseView()
{
    if (!m_hView)
        return;
    CQVPDMSearchFunction::SetCurTreeItemListener({});
    m_module.DeleteDLLWindow(std::exchange(m_hView, nullptr));
}

void CHostWindow::closeEvent(QCloseEvent* event)
{
    CloseView();
    QMainWindow::closeEvent(event);
}

void CHostWindow::FitViewToArea()
{
    if (m_hView)
        MoveWindow(m_hView, 0, 0, m_pArea->width(), m_pArea->height(), TRUE);
}

bool CHostWindow::SendCommand(const char* pszName, const void* pArgument)
{
    CCommandBase* pCommands = m_hView ? m_module.GetCommandBase(m_hView) : nullptr;
    if (!pCommands)
        return false;
    pCommands->ExecuteCommand(pszName, pArgument);
    return true;
}
