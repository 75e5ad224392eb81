#include "admin/installationsetup.h"

#include "admin/pdmschema.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "platform/profile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
const char* const kDbSection = "数据库";

fs::path FsPath(const CString& strGbkPath)
{
    return fs::path(strGbkPath.ToUtf8());
}

bool MakeFolder(const CString& strPath, CString* pError)
{
    std::error_code ec;
    fs::create_directories(FsPath(strPath), ec);
    if (!ec && fs::is_directory(FsPath(strPath)))
        return true;
    *pError = CString("Cannot create the folder ") + strPath + ": " + CString::FromUtf8(ec.message());
    return false;
}

bool WriteKey(const char* pszSection, const char* pszKey, const CString& strValue, const CString& strFile,
              CString* pError)
{
    if (WritePrivateProfileString(pszSection, pszKey, strValue, strFile))
        return true;
    *pError = CString("Cannot write ") + strFile;
    return false;
}

// Writes a key only when the file does not have it yet, so a re-run keeps what the administrator set.
bool WriteDefault(const char* pszSection, const char* pszKey, const char* pszValue, const CString& strFile,
                  CString* pError)
{
    const char* const kMissing = "\x01missing";
    if (ReadProfileText(pszSection, pszKey, kMissing, strFile, 1024) != kMissing)
        return true;
    return WriteKey(pszSection, pszKey, pszValue, strFile, pError);
}
} // namespace

bool CInstallationSetup::Init(const CDbChoice& choice, CString* pError)
{
    return MakeFolders(pError) && WriteDbSetting(choice, pError) && WriteViewSettings(pError) &&
           CreateDatabase(pError);
}

bool CInstallationSetup::MakeFolders(CString* pError)
{
    return MakeFolder(QvInstallPath("yelt\\spt"), pError) && MakeFolder(QvInstallPath("data"), pError) &&
           MakeFolder(QvInstallPath("fileserver\\Qv\\Resource"), pError);
}

bool CInstallationSetup::WriteDbSetting(const CDbChoice& choice, CString* pError)
{
    const CString strFile = CQVDBConnect::SettingFile();
    if (choice.bKeepExisting && fs::exists(FsPath(strFile)))
        return true;
    const CAdoConnectInfo& info = choice.info;
    if (info.driver == CAdoDriver::Sqlite)
    {
        const CString strSqlite =
            info.strSqliteFile.IsEmpty() ? CString("data\\pdm.sqlite") : info.strSqliteFile;
        return WriteKey(kDbSection, "类型", "SQLite", strFile, pError) &&
               WriteKey(kDbSection, "文件", strSqlite, strFile, pError);
    }
    // Never a password: libpq's password file or environment supplies it.
    return WriteKey(kDbSection, "类型", "PostgreSQL", strFile, pError) &&
           WriteKey(kDbSection, "主机", info.strHost, strFile, pError) &&
           WriteKey(kDbSection, "端口", CString::Formatted("%d", info.nPort), strFile, pError) &&
           WriteKey(kDbSection, "数据库", info.strDatabase, strFile, pError) &&
           WriteKey(kDbSection, "用户", info.strUser, strFile, pError);
}

bool CInstallationSetup::WriteViewSettings(CString* pError)
{
    const CString strFile = QvInstallPath("yelt\\spt\\qvpdmcad.ini");
    return WriteDefault("ZUZIR功能配置", "默认视图名称", "设计视图", strFile, pError) &&
           WriteDefault("资源视图信息", "视图其他1", "其他1", strFile, pError) &&
           WriteDefault("资源视图信息", "视图其他2", "其他2", strFile, pError) &&
           WriteDefault("资源视图信息", "视图其他3", "其他3", strFile, pError) &&
           WriteDefault("资源视图信息", "视图其他4", "其他4", strFile, pError);
}

bool CInstallationSetup::CreateDatabase(CString* pError)
{
    CQVDBConnect setting;
    if (!setting.Init())
    {
        *pError = setting.GetLastError();
        return false;
    }
    CAdoConnectInfo info = setting.GetConnectInfo();
    if (info.driver == CAdoDriver::Sqlite)
    {
        const fs::path file = FsPath(info.strSqliteFile);
        std::error_code ec;
        if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec))
        {
            *pError = CString("The folder of the database file does not exist: ") + info.strSqliteFile;
            return false;
        }
        info.bCreateSqliteFile = true;
    }
    try
    {
        _ConnectionPtr pConnection = ADOConnection::Create();
        pConnection->Open(info);
        CPdmSchema::Create(pConnection);
        return true;
    }
    catch (const _com_error& e)
    {
        *pError = e.Description();
        return false;
    }
}

_ConnectionPtr CInstallationSetup::OpenDatabase(CString* pError)
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    if (!pConnect)
    {
        pConnect = new CQVDBConnect; // the process's connection, as for every client
        if (!pConnect->Init() || !pConnect->ConnectPDM())
        {
            *pError = pConnect->GetLastError();
            delete pConnect;
            return nullptr;
        }
    }
    return pConnect->GetPtrPDM();
}
