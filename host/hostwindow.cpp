#include "host/hostwindow.h"

#include "host/viewmodule.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
#include "search/qvpdmsearchfunction.h"
#include "user/user.h"

#include <QCloseEvent>
#include <QEvent>
#include <QInputDialog>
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
        m_strError = QStringLiteral("the view module gave no window (CreateDLLWindow returned null)");
        return false;
    }
    FitViewToArea();
    SendCommand("SetTreeForSearch", nullptr);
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
        ShowProblem(ToQString(strProblem).simplified());
        ::MessageBox(nullptr, strProblem + "\n资源视图无法显示.", "操作提示", MB_OK | MB_ICONWARNING);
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
    if (!pUser->GetUserName().IsEmpty())
        strText += QStringLiteral(" (") + ToQString(pUser->GetUserName()) + QStringLiteral(")");
    m_pUserLabel->setText(strText);
    return true;
}

void CHostWindow::CloseView()
{
    if (!m_hView)
        return;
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
