#include "host/viewmodule.h"

#include "platform/module.h"
#include "platform/qtbridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

CViewModule::~CViewModule()
{
    Unload();
}

bool CViewModule::Load(const QString& strPath)
{
    Unload();
    if (!QFileInfo(strPath).isFile())
    {
        m_strError =
            QStringLiteral("不能装入视图模块 %1: 文件不存在; 请检查 --module 或重新安装").arg(strPath);
        return false;
    }
    m_hModule = LoadLibrary(FromQString(strPath));
    if (!m_hModule)
    {
        m_strError = QStringLiteral("不能装入视图模块 %1; 它不是可用的共享库: %2")
                         .arg(strPath, ToQString(AfxGetLoadLibraryError()));
        return false;
    }
    m_pfnCreate = reinterpret_cast<CreateFn>(GetProcAddress(m_hModule, QV_EXPORT_CREATEDLLWINDOW));
    m_pfnDelete = reinterpret_cast<DeleteFn>(GetProcAddress(m_hModule, QV_EXPORT_DELETEDLLWINDOW));
    m_pfnCommandBase = reinterpret_cast<CommandBaseFn>(GetProcAddress(m_hModule, QV_EXPORT_GETCOMMANDBASE));
    m_pfnSite = reinterpret_cast<SiteFn>(GetProcAddress(m_hModule, QV_EXPORT_SETVIEWSITE));
    QStringList missing;
    if (!m_pfnCreate)
        missing << QString::fromLatin1(QV_EXPORT_CREATEDLLWINDOW);
    if (!m_pfnDelete)
        missing << QString::fromLatin1(QV_EXPORT_DELETEDLLWINDOW);
    if (!m_pfnCommandBase)
        missing << QString::fromLatin1(QV_EXPORT_GETCOMMANDBASE);
    if (!m_pfnSite)
        missing << QString::fromLatin1(QV_EXPORT_SETVIEWSITE);
    if (!missing.isEmpty())
    {
        m_strError = QStringLiteral("视图模块 %1 缺少导出函数 %2; 它不是资源视图模块")
                         .arg(strPath, missing.join(QStringLiteral(", ")));
        Unload();
        return false;
    }
    m_strError.clear();
    return true;
}

void CViewModule::Unload()
{
    // The pointers lead into the library's code, so they are cleared before it is freed. A second
    // call finds a null handle and frees nothing.
    m_pfnCreate = nullptr;
    m_pfnDelete = nullptr;
    m_pfnCommandBase = nullptr;
    m_pfnSite = nullptr;
    if (m_hModule)
        FreeLibrary(std::exchange(m_hModule, nullptr));
}

HWND CViewModule::CreateDLLWindow(HWND hParent) const
{
    return m_pfnCreate ? m_pfnCreate(hParent) : nullptr;
}

CCommandBase* CViewModule::GetCommandBase(HWND hView) const
{
    return m_pfnCommandBase ? m_pfnCommandBase(hView) : nullptr;
}

void CViewModule::SetViewSite(HWND hView, int nSite) const
{
    if (m_pfnSite)
        m_pfnSite(hView, nSite);
}

void CViewModule::DeleteDLLWindow(HWND hView) const
{
    if (m_pfnDelete)
        m_pfnDelete(hView);
}

QString CViewModule::DefaultPath()
{
    // For a program in /opt/app/bin, cleanPath folds "bin/.." away and gives a path in
    // /opt/app/lib.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/ZIREririvurEvidEzev.so"));
}
