#include "savefile/qvsavefiletoftp.h"

#include "platform/curlftpconnection.h"
#include "platform/install.h"
#include "platform/localftpconnection.h"
#include "platform/profile.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace
{
const char* const kSection = "文件服务器";

CString ReadSetting(const CString& strFile, const char* pszKey, const char* pszDefault)
{
    return ReadProfileText(kSection, pszKey, pszDefault, strFile, 1024).Trim();
}

// "/" plus the components of a root written with either separator; never "." or "..".
bool NormalRoot(const CString& strRoot, CString& strNormal)
{
    strNormal.Empty();
    const std::string strText = strRoot.ToStdString();
    std::string strPart;
    auto flush = [&]() -> bool
    {
        if (strPart == "." || strPart == "..")
            return false;
        if (!strPart.empty())
            strNormal += CString("/") + CString(strPart);
        strPart.clear();
        return true;
    };
    for (int i = 0; i < static_cast<int>(strText.size());)
    {
        const int nLength = gbk::CharLength(strText.data(), i, static_cast<int>(strText.size()));
        if (nLength == 1 && (strText[i] == '/' || strText[i] == '\\'))
        {
            if (!flush())
                return false;
        }
        else
            strPart.append(strText, i, nLength);
        i += nLength;
    }
    if (!flush())
        return false;
    if (strNormal.IsEmpty())
        strNormal = "/";
    return true;
}

bool HasControl(const std::string& strText)
{
    return std::any_of(strText.begin(), strText.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A setting's text as it may be shown: control characters as \xNN.
CString Printable(const CString& strText)
{
    std::string strShown;
    for (const char c : strText.ToStdString())
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            char szEscape[8];
            std::snprintf(szEscape, sizeof(szEscape), "\\x%02x", static_cast<unsigned char>(c));
            strShown += szEscape;
        }
        else
            strShown += c;
    }
    return CString(strShown);
}

// An IPv4 or IPv6 address, or a host name of letters, digits and hyphens in dot-separated labels.
bool IsHostNameOrAddress(const std::string& strHost)
{
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(AF_INET, strHost.c_str(), address) == 1 ||
        inet_pton(AF_INET6, strHost.c_str(), address) == 1)
        return true;
    if (strHost.empty() || strHost.size() > 253)
        return false;
    size_t nStart = 0;
    while (nStart <= strHost.size())
    {
        size_t nEnd = strHost.find('.', nStart);
        if (nEnd == std::string::npos)
            nEnd = strHost.size();
        const std::string_view label(strHost.data() + nStart, nEnd - nStart);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
        nStart = nEnd + 1;
    }
    // All digits and dots is an address inet_pton refused (such as 1.2.3.256), no name.
    return strHost.find_first_not_of("0123456789.") != std::string::npos;
}

// Only variables made for this system: PGPASSWORD and the like never go to the file server.
bool IsOurVariable(const std::string& strName)
{
    const std::string strPrefix = "QVPDM_";
    if (strName.size() <= strPrefix.size() || strName.compare(0, strPrefix.size(), strPrefix) != 0)
        return false;
    return std::all_of(strName.begin(), strName.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

CString AccountName()
{
    const passwd* pAccount = getpwuid(geteuid());
    return pAccount ? CString(pAccount->pw_name) : CString();
}
} // namespace

CQVSaveFileToFTP::CQVSaveFileToFTP() = default;

CQVSaveFileToFTP::~CQVSaveFileToFTP()
{
    if (m_pConnection)
        m_pConnection->Close();
}

CString CQVSaveFileToFTP::SettingFile()
{
    return QvInstallPath("yelt\\spt\\qvfileserver.ini");
}

int CQVSaveFileToFTP::Fail(const CString& strError)
{
    m_pConnection.reset();
    m_strRoot = "/";
    m_strLastError = strError;
    return 0;
}

int CQVSaveFileToFTP::InitQVPDMFTP()
{
    if (m_pConnection)
        m_pConnection->Close();
    m_pConnection.reset();
    const CString strFile = SettingFile();
    const CString strKind = ReadSetting(strFile, "类型", "本地");
    if (strKind.CompareNoCase("本地") == 0 || strKind.CompareNoCase("Local") == 0)
    {
        const CString strFolder = QvInstallPath(ReadSetting(strFile, "文件夹", "fileserver"));
        std::error_code ec;
        if (!std::filesystem::is_directory(strFolder.ToUtf8(), ec))
            return Fail(CString("文件服务器的文件夹不存在 (qvpdm-admin init 建立它): ") + strFolder);
        m_pConnection = std::make_unique<CLocalFtpConnection>(strFolder);
        m_strRoot = "/";
        m_strLastError.Empty();
        return 1;
    }
    if (strKind.CompareNoCase("FTP") != 0)
        return Fail(CString("文件服务器设置 ") + strFile + " 的 类型=" + strKind +
                    " 无效: 只能是 本地 或 FTP");

    CFtpLogin login;
    // Everything is checked before anything is sent: a setting written by someone else must not
    // lead a password to another host or user.
    login.strHost = ReadSetting(strFile, "主机", "");
    if (login.strHost.IsEmpty())
        return Fail(CString("文件服务器设置 ") + strFile + " 没有 主机=; 没有连接");
    if (!IsHostNameOrAddress(login.strHost.ToStdString()))
        return Fail(CString("文件服务器设置 ") + strFile + " 的 主机=" + Printable(login.strHost) +
                    " 不是主机名或 IP 地址 (不能含用户名、路径、端口、空格或控制字符); 没有连接");
    login.nPort = std::atoi(ReadSetting(strFile, "端口", "21"));
    if (login.nPort <= 0 || login.nPort > 65535)
        return Fail(CString("文件服务器设置 ") + strFile + " 的 端口= 不是 1 到 65535 之间的整数; 没有连接");
    login.strUser = ReadSetting(strFile, "用户", "");
    if (HasControl(login.strUser.ToStdString()))
        return Fail(CString("文件服务器设置 ") + strFile + " 的 用户= 含控制字符; 没有连接");
    login.strPasswordVariable = ReadSetting(strFile, "密码变量", "QVPDM_FTP_PASSWORD");
    if (!login.strPasswordVariable.IsEmpty() && !IsOurVariable(login.strPasswordVariable.ToStdString()))
        return Fail(
            CString("文件服务器设置 ") + strFile + " 的 密码变量=" + Printable(login.strPasswordVariable) +
            " 不以 QVPDM_ 开头 (只能是 QVPDM_ 加大写字母、数字或下划线): 别的程序的密码不会发给文件服务器; "
            "没有连接");
    // No user named: who holds a password logs in as himself (.netrc names its own login).
    if (login.strUser.IsEmpty() && std::getenv(login.strPasswordVariable.GetString()))
        login.strUser = AccountName();
    const int nTimeout = std::atoi(ReadSetting(strFile, "超时", "30"));
    login.nTimeoutSeconds = nTimeout > 0 ? nTimeout : 30;
    const CString strTls = ReadSetting(strFile, "加密", "无");
    if (strTls.CompareNoCase("要求") == 0)
        login.bRequireTls = true;
    else if (strTls.CompareNoCase("无") != 0)
        return Fail(CString("文件服务器设置 ") + strFile + " 的 加密=" + Printable(strTls) +
                    " 无效: 只能是 要求 或 无");
    login.strCaFile = ReadSetting(strFile, "证书", "");
    if (!login.strCaFile.IsEmpty() && login.strCaFile.GetAt(0) != '/')
        login.strCaFile = QvInstallPath(login.strCaFile);
    CString strRoot;
    const CString strRootSetting = ReadSetting(strFile, "根目录", "/");
    if (HasControl(strRootSetting.ToStdString()))
        return Fail(CString("文件服务器设置 ") + strFile + " 的 根目录= 含控制字符; 没有连接");
    if (!NormalRoot(strRootSetting, strRoot))
        return Fail(CString("文件服务器设置 ") + strFile + " 的 根目录= 不能含 \".\" 或 \"..\"; 没有连接");

    CString strError;
    std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login, &strError);
    if (!pFtp)
        return Fail(CString("不能登录 FTP 服务器 ") + login.strHost +
                    CString::Formatted(":%d; 请确认服务器已启动, 用户和口令正确: ", login.nPort) + strError);
    if (!pFtp->SetCurrentDirectory(strRoot))
        return Fail(CString("不能进入 FTP 服务器上的根目录 ") + strRoot +
                    " (设置的 根目录=): " + pFtp->GetLastErrorText());
    m_pConnection = std::move(pFtp);
    m_strRoot = strRoot;
    m_strLastError.Empty();
    return 1;
}

CFtpConnection* CQVSaveFileToFTP::GetCurrentFtp() const
{
    // A connection that is held but no longer open counts as none.
    return m_pConnection && m_pConnection->IsOpen() ? m_pConnection.get() : nullptr;
}

CString CQVSaveFileToFTP::GetFtpRoot() const
{
    return m_strRoot;
}
