#include "host/hostwindow.h"

#include "host/viewmodule.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "platform/wnd.h"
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
} // namespace

CHostWindow::CHostWindow(CViewModule& module, QWidget* parent) : QMainWindow(parent), m_module(module)
{
    setWindowTitle(QStringLiteral("资源视图 - %1").arg(ToQString(QvInstallRoot())));
    m_pArea = new QWidget(this);
    m_pArea->setObjectName(QStringLiteral("viewArea"));
    setCentralWidget(m_pArea);
    m_pArea->installEventFilter(new CResizeFollower(this, [this] { FitViewToArea(); }));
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

bool CHostWindow::Locate(const CString& strArgument)
{
    return SendCommand("Locate", strArgument.GetString());
}

void CHostWindow::OnLocate()
{
    bool bOk = false;
    const QString strPath =
        QInputDialog::getText(this, QStringLiteral("定位"), QStringLiteral("视图项路径 (每一级以 \\ 结尾):"),
                              QLineEdit::Normal, QString(), &bOk);
    if (!bOk || strPath.isEmpty())
        return;
    Locate(CString("@^") + FromQString(strPath));
}

void CHostWindow::ShowCurrentUser()
{
    const CString strNoConnection = EnsureConnection();
    if (!strNoConnection.IsEmpty())
    {
        // The view stays empty without a word; the user must learn why.
        m_pUserLabel->setText(QStringLiteral("未连接数据库"));
        ::MessageBox(nullptr, CString("不能连接产品数据库，资源视图无法显示:\n") + strNoConnection, "操作提示",
                     MB_OK | MB_ICONWARNING);
        return;
    }
    CUser* pUser = GetCurrentUser();
    if (!pUser)
    {
        m_pUserLabel->setText(QStringLiteral("未登录: 当前账户不是注册用户"));
        return;
    }
    QString strText = QStringLiteral("当前用户: ") + ToQString(pUser->GetLogName());
    if (!pUser->GetUserName().IsEmpty())
        strText += QStringLiteral(" (") + ToQString(pUser->GetUserName()) + QStringLiteral(")");
    m_pUserLabel->setText(strText);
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
