/*
 * Reads the file server setting and opens either a local folder or an FTP login behind the same
 * connection pointer. InitQVPDMFTP drops the old connection first, and its failures go through
 * Fail, which leaves no connection, the root "/" and an error text. The connection, the root and
 * the cleared error are set together only once a server is usable, so GetCurrentFtp and GetFtpRoot
 * are meaningful after a nonzero result.
 */
#include "savefile/qvsavefiletoftp.h"

#include "platform/curlftpconnection.h"
#include "platform/install.h"
#include "platform/localftpconnection.h"
#include "platform/profile.h"

#include <cstdlib>
#include <filesystem>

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
    // The last part has no separator after it to flush it.
    if (!flush())
        return false;
    if (strNormal.IsEmpty())
        strNormal = "/";
    return true;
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
    // From here a pointer handed out earlier by GetCurrentFtp is dangling, even if this call then
    // fails.
    m_pConnection.reset();
    const CString strFile = SettingFile();
    const CString strKind = ReadSetting(strFile, "类型", "本地");
    if (strKind.CompareNoCase("本地") == 0 || strKind.CompareNoCase("Local") == 0)
    {
        const CString strFolder = QvInstallPath(ReadSetting(strFile, "文件夹", "fileserver"));
        std::error_code ec;
        // With the error code overload a file system error counts as a missing folder instead of
        // throwing.
        if (!std::filesystem::is_directory(strFolder.ToUtf8(), ec))
            return Fail(CString("the file server folder is missing: ") + strFolder);
        m_pConnection = std::make_unique<CLocalFtpConnection>(strFolder);
        m_strRoot = "/";
        m_strLastError.Empty();
        return 1;
    }
    if (strKind.CompareNoCase("FTP") != 0)
        return Fail(CString("unknown file server kind in ") + strFile + ": " + strKind);

    CFtpLogin login;
    login.strHost = ReadSetting(strFile, "主机", "");
    if (login.strHost.IsEmpty())
        return Fail(CString("no FTP host in ") + strFile);
    login.nPort = std::atoi(ReadSetting(strFile, "端口", "21"));
    // atoi gives 0 for text that is no number, so "abc" is refused here, while an unusable timeout
    // below falls back to 30 seconds.
    if (login.nPort <= 0 || login.nPort > 65535)
        return Fail(CString("bad FTP port in ") + strFile);
    login.strUser = ReadSetting(strFile, "用户", "");
    // Only the variable's name is passed on; the password itself is not read here.
    login.strPasswordVariable = ReadSetting(strFile, "密码变量", "QVPDM_FTP_PASSWORD");
    const int nTimeout = std::atoi(ReadSetting(strFile, "超时", "30"));
    login.nTimeoutSeconds = nTimeout > 0 ? nTimeout : 30;
    CString strRoot;
    if (!NormalRoot(ReadSetting(strFile, "根目录", "/"), strRoot))
        return Fail(CString("the FTP root folder may not hold \".\" or \"..\": ") + strFile);

    CString strError;
    std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login, &strError);
    if (!pFtp)
        return Fail(CString("cannot log in to the FTP server ") + login.strHost +
                    CString::Formatted(":%d: ", login.nPort) + strError);
    // Entering the root proves that it exists. Until then pFtp is local, so a failure discards the
    // new connection.
    if (!pFtp->SetCurrentDirectory(strRoot))
        return Fail(CString("the FTP root folder ") + strRoot +
                    " cannot be entered: " + pFtp->GetLastErrorText());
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
