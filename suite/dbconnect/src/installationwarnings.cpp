#include "dbconnect/installationwarnings.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

namespace
{
// Paths are UTF-8 on disk; the texts here are GBK.
CString Path(const std::string& strPath)
{
    return CString::FromUtf8(strPath);
}

std::string AccountOf(uid_t nUid)
{
    const passwd* pAccount = getpwuid(nUid);
    return pAccount ? pAccount->pw_name : std::to_string(nUid);
}

// Group write counts unless the group is the owner's own (a private group without members).
bool GroupIsOwnersOwn(const struct stat& st)
{
    const group* pGroup = getgrgid(st.st_gid);
    return pGroup && AccountOf(st.st_uid) == pGroup->gr_name && (!pGroup->gr_mem || !pGroup->gr_mem[0]);
}

// Who besides the owner may write it, for the message; empty when nobody.
CString OthersWhoWrite(const struct stat& st)
{
    if (st.st_mode & S_IWOTH)
        return "所有账户";
    if ((st.st_mode & S_IWGRP) && !GroupIsOwnersOwn(st))
    {
        const group* pGroup = getgrgid(st.st_gid);
        return CString("组 ") + Path(pGroup ? pGroup->gr_name : std::to_string(st.st_gid));
    }
    return {};
}

CString Mode(const struct stat& st)
{
    return CString::Formatted("%04o", static_cast<unsigned>(st.st_mode & 07777));
}

void CheckSettings(const std::string& strPath, bool bFolder, std::vector<CString>& warnings)
{
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0)
        return;
    const CString strWho = OthersWhoWrite(st);
    if (strWho.IsEmpty())
        return;
    warnings.push_back(CString(bFolder ? "设置文件夹 " : "设置文件 ") + Path(strPath) + " 可被" + strWho +
                       "写入 (权限 " + Mode(st) + ", 所有者 " + Path(AccountOf(st.st_uid)) +
                       "): 他们能改写数据库和文件服务器的设置, 把密码引向别处; 请执行 chmod go-w " +
                       Path(strPath));
}

void CheckSqlite(const std::string& strFile, std::vector<CString>& warnings)
{
    struct stat st;
    if (stat(strFile.c_str(), &st) != 0)
        return;
    const CString strShared = "; 多人共用的安装应使用 PostgreSQL";
    struct statfs fs;
    if (statfs(strFile.c_str(), &fs) == 0)
        if (const char* pszName = CInstallationWarnings::NetworkFileSystem(static_cast<long long>(fs.f_type)))
            warnings.push_back(CString("SQLite 数据库 ") + Path(strFile) + " 位于网络文件系统 (" + pszName +
                               ") 上: 那里的文件锁不可靠, 数据库可能损坏, 其他机器上的账户也能改写它" +
                               strShared);
    CString strWho = OthersWhoWrite(st);
    if (strWho.IsEmpty() && st.st_uid != geteuid())
        strWho = CString("账户 ") + Path(AccountOf(st.st_uid)) + " (它的所有者)";
    if (!strWho.IsEmpty())
        warnings.push_back(
            CString("SQLite 数据库 ") + Path(strFile) + " 可被" + strWho + "写入 (权限 " + Mode(st) +
            "): 没有服务器替它守住权限, 谁能写这个文件就能改写任何视图和自己的权限" + strShared);
    const size_t nSlash = strFile.find_last_of('/');
    const std::string strFolder =
        nSlash == std::string::npos || nSlash == 0 ? "/" : strFile.substr(0, nSlash);
    struct stat folder;
    // Even with the sticky bit others could leave a journal that SQLite would roll into the file.
    if (stat(strFolder.c_str(), &folder) == 0)
    {
        const CString strFolderWho = OthersWhoWrite(folder);
        if (!strFolderWho.IsEmpty())
            warnings.push_back(CString("SQLite 数据库所在的文件夹 ") + Path(strFolder) + " 可被" +
                               strFolderWho + "写入 (权限 " + Mode(folder) +
                               "): 他们能换掉数据库文件或留下日志文件" + strShared);
    }
}
} // namespace

const char* CInstallationWarnings::NetworkFileSystem(long long nType)
{
    struct CKind
    {
        unsigned long nType;
        const char* pszName;
    };
    // The magic numbers of linux/magic.h and of the file systems that keep theirs to themselves.
    static const CKind kNetwork[] = {
        {0x6969, "NFS"},      {0xFF534D42, "CIFS"},  {0xFE534D42, "SMB2"},  {0x517B, "SMB"},
        {0x564C, "NCP"},      {0x73757245, "Coda"},  {0x5346414F, "AFS"},   {0x6B414653, "AFS"},
        {0x00C36400, "Ceph"}, {0x01161970, "GFS2"},  {0x7461636F, "OCFS2"}, {0x0BD00BD0, "Lustre"},
        {0x47504653, "GPFS"}, {0x013111A8, "IBRIX"}, {0x19830326, "FhGFS"}, {0xBEEFBEEF, "BeeGFS"},
    };
    const unsigned long nKind = static_cast<unsigned long>(nType) & 0xFFFFFFFFUL;
    for (const CKind& kind : kNetwork)
        if (kind.nType == nKind)
            return kind.pszName;
    return nullptr;
}

std::vector<CString> CInstallationWarnings::Collect()
{
    std::vector<CString> warnings;
    const std::string strYelt = QvInstallPath("yelt").ToUtf8();
    const std::string strSettings = QvInstallPath("yelt\\spt").ToUtf8();
    CheckSettings(strYelt, true, warnings);
    CheckSettings(strSettings, true, warnings);
    if (DIR* pFolder = opendir(strSettings.c_str()))
    {
        while (const dirent* pEntry = readdir(pFolder))
            if (pEntry->d_name[0] != '.')
                CheckSettings(strSettings + "/" + pEntry->d_name, false, warnings);
        closedir(pFolder);
    }
    CQVDBConnect connect;
    if (connect.Init() && connect.GetConnectInfo().driver == CAdoDriver::Sqlite)
        CheckSqlite(connect.GetConnectInfo().strSqliteFile.ToUtf8(), warnings);
    return warnings;
}
