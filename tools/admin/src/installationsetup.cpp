#include "admin/installationsetup.h"

#include "storage/binstatements.h"
#include "storage/pdmschema.h"
#include "user/user.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "platform/ftpconnection.h"
#include "platform/profile.h"
#include "savefile/qvsavefiletoftp.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const char* const kDbSection = "数据库";
const char* const kPageLibrary = "Pdm/DAZevUrirOdoz.dll";

// GbkPath and FsPath are each other's inverse: std::filesystem gets UTF-8 bytes, CString holds
// GBK. A path handed over without conversion would name a different file once it holds Chinese
// characters.
CString GbkPath(const fs::path& path)
{
    return CString::FromUtf8(path.string());
}

fs::path FsPath(const CString& strGbkPath)
{
    return fs::path(strGbkPath.ToUtf8());
}

bool MakeFolder(const CString& strPath, CString* pError)
{
    std::error_code ec;
    // A folder that already exists is no error here, so repeating the call succeeds; the
    // is_directory test then confirms the result.
    fs::create_directories(FsPath(strPath), ec);
    if (!ec && fs::is_directory(FsPath(strPath)))
        return true;
    *pError = CString("不能建立文件夹 ") + strPath + ": " + CString::FromUtf8(ec.message());
    return false;
}

bool WriteKey(const char* pszSection, const char* pszKey, const CString& strValue, const CString& strFile,
              CString* pError)
{
    // Returning false with the text set lets callers chain several keys with && and stop at the
    // first that fails.
    if (WritePrivateProfileString(pszSection, pszKey, strValue, strFile))
        return true;
    *pError = CString("不能写入设置文件 ") + strFile;
    return false;
}

// Without a role named, each user connects as their own (libpq's default: the login name), so the
// key goes rather than naming whoever ran init.
bool WriteUser(const CString& strUser, const CString& strFile, CString* pError)
{
    if (!strUser.IsEmpty())
        return WriteKey(kDbSection, "用户", strUser, strFile, pError);
    // A null value deletes the key, where an empty string would leave it in the file with no
    // value.
    if (WritePrivateProfileString(kDbSection, "用户", nullptr, strFile))
        return true;
    *pError = CString("不能写入设置文件 ") + strFile;
    return false;
}

// Writes a key only when the file does not have it yet, so a re-run keeps what the administrator set.
bool WriteDefault(const char* pszSection, const char* pszKey, const char* pszValue, const CString& strFile,
                  CString* pError)
{
    // Serves as the default of the read: getting it back means the key is absent. A key the
    // administrator left empty reads differently and is therefore kept.
    const char* const kMissing = "\x01missing";
    if (ReadProfileText(pszSection, pszKey, kMissing, strFile, 1024) != kMissing)
        return true;
    return WriteKey(pszSection, pszKey, pszValue, strFile, pError);
}

// The installation the programs themselves lie in: the folder above bin/.
fs::path ProgramRoot()
{
    std::error_code ec;
    // The link names the running program, so /opt/qv/bin/tool gives /opt/qv after two steps up. If
    // it cannot be read, the result is an empty path.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path().parent_path();
}

// A file that is there, holds something and does not start as an SQLite database does was put
// there by someone else: it is named and left as it is.
bool IsForeignFile(const CString& strFile)
{
    std::ifstream in(FsPath(strFile), std::ios::binary);
    char header[16] = {};
    if (!in || !in.read(header, sizeof header))
        return in.is_open() && in.gcount() > 0; // shorter than any database's header
    return std::memcmp(header, "SQLite format 3", sizeof header) != 0;
}

CString ForeignFileText(const CString& strFile)
{
    return CString("数据库文件 ") + strFile +
           " 不是本系统的数据库 (也不是 SQLite 数据库), 它没有被改动; 请把它移走或改名, "
           "再运行 qvpdm-admin init 建立新的数据库";
}

CString InitHint()
{
    return "; 请先运行 qvpdm-admin init";
}

// The folders init would make that are not there yet, each before the ones inside it.
std::vector<fs::path> MissingFolders()
{
    std::vector<fs::path> missing;
    std::error_code ec;
    // Must name the same folders as MakeFolders, or a failed init would leave behind those not
    // listed here.
    for (const char* pszFolder : {"yelt\\spt", "data", "fileserver\\Qv\\Resource"})
    {
        std::vector<fs::path> chain;
        // Climbs until a folder exists, putting each parent in front. With only the installation
        // folder present, the result is yelt, yelt/spt, data, fileserver, fileserver/Qv and
        // fileserver/Qv/Resource.
        for (fs::path folder = FsPath(QvInstallPath(pszFolder)); !folder.empty() && !fs::exists(folder, ec);
             folder = folder.parent_path())
            chain.insert(chain.begin(), folder);
        // If the installation folder is itself missing, all three chains begin with it, so repeats
        // are dropped.
        for (const fs::path& folder : chain)
            if (std::find(missing.begin(), missing.end(), folder) == missing.end())
                missing.push_back(folder);
    }
    return missing;
}

// The server answers for its maintenance database but holds no database of that name: init never
// creates one (who may is the server's administrator's choice), it names the command.
bool IsMissingDatabase(const CAdoConnectInfo& info)
{
    CAdoConnectInfo maintenance = info;
    maintenance.strDatabase = "postgres";
    try
    {
        _ConnectionPtr pConnection = ADOConnection::Create();
        pConnection->Open(maintenance);
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open({"SELECT count(*) FROM pg_database WHERE datname = ?", {info.strDatabase}},
                         pConnection);
        return !pRecordset->IsEOF() && pRecordset->GetCollect(0).ToInt64() == 0;
    }
    catch (const _com_error&)
    {
        return false;
    }
}

// For host db1, port 5432, user qv and database pdm the text is "createdb -h db1 -p 5432 -O qv
// pdm". The -O option makes that role the owner and is dropped when no user is named.
CString CreatedbCommand(const CAdoConnectInfo& info)
{
    CString strCommand = CString("createdb -h ") + info.strHost + CString::Formatted(" -p %d", info.nPort);
    if (!info.strUser.IsEmpty())
        strCommand += CString(" -O ") + info.strUser;
    return strCommand + " " + info.strDatabase;
}

// Only what is still empty goes: nothing anybody put there is touched.
void RemoveEmptyFolders(const std::vector<fs::path>& folders)
{
    std::error_code ec;
    // Going backwards removes inner folders before the ones around them. fs::remove refuses a
    // folder that still holds something, and that error is deliberately ignored.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        fs::remove(*it, ec);
}
} // namespace

bool CInstallationSetup::Init(const CDbChoice& choice, CString* pError)
{
    // A failed init leaves the folder as it was: the folders it made go again.
    const std::vector<fs::path> made = MissingFolders();
    CAdoConnectInfo info;
    // The order counts: the default SQLite file lies in the data folder, so folders come first,
    // and the setting is written only once the database has opened with its tables complete.
    if (MakeFolders(pError) && ChooseDatabase(choice, &info, pError) && CreateDatabase(info, pError) &&
        WriteDbSetting(choice, pError) && WriteViewSettings(pError))
        return true;
    // Covers folders only: a database file or setting already written stays, and so does the
    // folder that holds it.
    RemoveEmptyFolders(made);
    return false;
}

bool CInstallationSetup::MakeFolders(CString* pError)
{
    return MakeFolder(QvInstallPath("yelt\\spt"), pError) && MakeFolder(QvInstallPath("data"), pError) &&
           MakeFolder(QvInstallPath("fileserver\\Qv\\Resource"), pError);
}

bool CInstallationSetup::ChooseDatabase(const CDbChoice& choice, CAdoConnectInfo* pInfo, CString* pError)
{
    // WriteDbSetting tests the same condition. The two must agree, or the tables could be made in
    // one database while the setting names another.
    if (choice.bKeepExisting && fs::exists(FsPath(CQVDBConnect::SettingFile())))
    {
        CQVDBConnect setting;
        if (!setting.Init())
        {
            *pError = setting.GetLastError();
            return false;
        }
        *pInfo = setting.GetConnectInfo();
        return true;
    }
    *pInfo = choice.info;
    // The connection gets the path resolved against the installation; the default is
    // data\pdm.sqlite.
    if (pInfo->driver == CAdoDriver::Sqlite)
        pInfo->strSqliteFile = QvInstallPath(pInfo->strSqliteFile.IsEmpty() ? CString("data\\pdm.sqlite")
                                                                            : pInfo->strSqliteFile);
    return true;
}

bool CInstallationSetup::CreateDatabase(const CAdoConnectInfo& chosen, CString* pError)
{
    CAdoConnectInfo info = chosen;
    const CString strWhere = DescribeDatabase(info);
    if (info.driver == CAdoDriver::Sqlite)
    {
        const fs::path file = FsPath(info.strSqliteFile);
        std::error_code ec;
        if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec))
        {
            *pError = CString("数据库文件的文件夹不存在: ") + GbkPath(file.parent_path());
            return false;
        }
        if (IsForeignFile(info.strSqliteFile))
        {
            *pError = ForeignFileText(info.strSqliteFile);
            return false;
        }
        info.bCreateSqliteFile = true;
    }
    try
    {
        _ConnectionPtr pConnection = ADOConnection::Create();
        pConnection->Open(info);
        if (!CPdmSchema::Exists(pConnection))
        {
            CPdmSchema::Create(pConnection);
            // A new installation keeps deletions in the recycle bin; one made before it had the
            // bin deletes for good until the administrator sets a retention.
            pConnection->Execute(CBinStatements::WriteSetting(
                CBinStatements::RetentionSetting(),
                CString::Formatted("%d", CBinStatements::NewInstallationRetention())));
            return true;
        }
        CPdmSchema::AddMissing(pConnection,
                               [](long long nDone, long long nAll)
                               {
                                   // The search index of an installation made before it.
                                   const CString strLine = CString::Formatted(
                                       "搜索索引: %lld / %lld%s", nDone, nAll, nDone == nAll ? "\n" : "\r");
                                   std::fputs(strLine.ToUtf8().c_str(), stderr);
                               });
        const CString strMissing = CPdmSchema::MissingTables(pConnection);
        if (strMissing.IsEmpty())
            return true; // a second init keeps the data
        *pError = strWhere + " 的 PDM 表不完整, 缺少: " + strMissing;
        return false;
    }
    catch (const _com_error& e)
    {
        *pError = info.driver == CAdoDriver::Postgres && IsMissingDatabase(info)
                      ? strWhere + " 不存在; 请由可建库的角色先建立它: " + CreatedbCommand(info)
                      : CString("不能打开或建立 ") + strWhere + ": " + e.Description();
        return false;
    }
}

bool CInstallationSetup::WriteDbSetting(const CDbChoice& choice, CString* pError)
{
    const CString strFile = CQVDBConnect::SettingFile();
    if (choice.bKeepExisting && fs::exists(FsPath(strFile)))
        return true;
    const CAdoConnectInfo& info = choice.info;
    // Stores the path as the caller gave it, not the resolved one from ChooseDatabase, so a
    // relative path is not tied to the installation's present place.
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
           WriteUser(info.strUser, strFile, pError);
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

// The view loads the object page from its installation; a new installation elsewhere links the
// programs' own, so an update of the programs reaches it.
bool CInstallationSetup::InstallObjectPage(CString* pError)
{
    const fs::path target = FsPath(QvInstallPath(kPageLibrary));
    std::error_code ec;
    // The test follows links, so a link to an existing file counts as installed, while one whose
    // target is gone goes on to be replaced.
    if (fs::is_regular_file(target, ec))
        return true;
    const fs::path source = ProgramRoot() / kPageLibrary;
    // Checked before anything is changed, so no link to an absent file is made.
    if (!fs::is_regular_file(source, ec))
    {
        *pError = CString("对象页插件缺失: ") + GbkPath(target) + " 不存在, 程序文件夹中也没有 (" +
                  GbkPath(source) + ")";
        return false;
    }
    fs::create_directories(target.parent_path(), ec);
    fs::remove(target, ec); // a link whose target went away
    // Its outcome overwrites ec, so the test below covers the earlier steps too: if the folder
    // could not be made or the old entry not removed, the link fails as well.
    fs::create_symlink(source, target, ec);
    if (ec)
    {
        *pError = CString("不能建立对象页插件 ") + GbkPath(target) + ": " + CString::FromUtf8(ec.message());
        return false;
    }
    return true;
}

CString CInstallationSetup::DescribeDatabase(const CAdoConnectInfo& info)
{
    if (info.driver == CAdoDriver::Sqlite)
        return CString("数据库文件 ") + info.strSqliteFile;
    return CString("PostgreSQL 数据库 ") + info.strDatabase + " (" + info.strHost +
           CString::Formatted(":%d", info.nPort) + ")";
}

_ConnectionPtr CInstallationSetup::OpenDatabase(CString* pError)
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    if (!pConnect)
    {
        pConnect = new CQVDBConnect; // the process's connection, as for every client
        if (!pConnect->Init())
        {
            *pError = pConnect->GetLastError();
            delete pConnect;
            return nullptr;
        }
        const CAdoConnectInfo info = pConnect->GetConnectInfo();
        if (info.driver == CAdoDriver::Sqlite && !fs::exists(FsPath(info.strSqliteFile)))
        {
            *pError = DescribeDatabase(info) + " 不存在" + InitHint();
            delete pConnect;
            return nullptr;
        }
        if (info.driver == CAdoDriver::Sqlite && IsForeignFile(info.strSqliteFile))
        {
            *pError = ForeignFileText(info.strSqliteFile);
            delete pConnect;
            return nullptr;
        }
        if (!pConnect->ConnectPDM())
        {
            *pError = CString("不能打开") + DescribeDatabase(info) + ": " + pConnect->GetLastError();
            delete pConnect;
            return nullptr;
        }
        ForgetCurrentUser();
    }
    const CString strWhere = DescribeDatabase(pConnect->GetConnectInfo());
    try
    {
        const CString strMissing = CPdmSchema::MissingTables(pConnect->GetPtrPDM());
        if (!strMissing.IsEmpty())
        {
            *pError = strWhere + " 中没有 PDM 表 (缺少 " + strMissing + ")" + InitHint();
            return nullptr;
        }
    }
    catch (const _com_error& e)
    {
        *pError = strWhere + " 不是可用的数据库 (" + e.Description() + ")" + InitHint();
        return nullptr;
    }
    return pConnect->GetPtrPDM();
}

namespace
{
// Removes what folder strPath holds, folders with their contents; false at the first refusal.
bool EmptyFolder(CFtpConnection& ftp, const CString& strPath, CString* pError)
{
    // The whole listing is read before the first removal, so deleting does not disturb the loop.
    // The folder strPath itself stays; removing it is left to the caller.
    std::vector<CFtpListingEntry> entries;
    if (!ftp.ReadFolder(strPath, entries))
    {
        *pError = CString("不能列出文件服务器上的 ") + strPath + ": " + ftp.GetLastErrorText();
        return false;
    }
    for (const CFtpListingEntry& entry : entries)
    {
        const CString strChild = strPath + "/" + CString::FromUtf8(entry.strName);
        // A folder must be emptied before it can be removed, hence the recursion first; && skips
        // RemoveDirectory if something inside was refused.
        const bool bRemoved = entry.bDirectory
                                  ? EmptyFolder(ftp, strChild, pError) && ftp.RemoveDirectory(strChild)
                                  : ftp.Remove(strChild) != FALSE;
        if (!bRemoved)
        {
            // A failure deeper down has already set the text. Keeping it names the entry that was
            // really refused, not the folders around it, but it requires pError to be empty at the
            // start.
            if (pError->IsEmpty())
                *pError = CString("不能删除文件服务器上的 ") + strChild + ": " + ftp.GetLastErrorText();
            return false;
        }
    }
    return true;
}
} // namespace

bool CInstallationSetup::ClearResourceFolders(CString* pError)
{
    CQVSaveFileToFTP server;
    if (!server.InitQVPDMFTP())
    {
        *pError = CString("不能连接文件服务器: ") + server.GetLastError();
        return false;
    }
    CFtpConnection* pFtp = server.GetCurrentFtp();
    CString strRoot = server.GetFtpRoot();
    // The empty test comes first because GetAt would otherwise be given index -1. A root of "/pdm"
    // becomes "/pdm/", and an empty one "/".
    if (strRoot.IsEmpty() || strRoot.GetAt(strRoot.GetLength() - 1) != '/')
        strRoot += "/";
    const CString strResource = strRoot + "Qv/Resource";
    if (!pFtp->SetCurrentDirectory(strResource))
        return true; // nothing to remove
    // EmptyFolder only writes its message into an empty text, so anything left from an earlier
    // call would hide the real reason.
    pError->Empty();
    return EmptyFolder(*pFtp, strResource, pError);
}
