// The installation's file server: one connection to it for as long as the object lives.
//
// The setting lives in <install>/yelt/spt/qvfileserver.ini (GBK), section "文件服务器":
//   类型=本地 | FTP          (default 本地: the folder <install>/fileserver)
//   文件夹=fileserver        the local folder, relative to the installation
//   主机=, 端口=21, 用户=     the FTP server (a host name or an address, nothing else) and its
//                            login (no user: the account's own name when the password variable
//                            is set, else the login .netrc names for the host, else anonymous)
//   根目录=/                 the folder on the FTP server that holds Qv/Resource/
//   密码变量=QVPDM_FTP_PASSWORD  the environment variable holding the password (QVPDM_...)
//   超时=30                  seconds for the connection and each reply
//   加密=无 | 要求            要求: explicit TLS for the login and all data, or no login at all
//   证书=                    the CA file (PEM) the server's certificate is verified against;
//                            empty: the system's store. Verification is never turned off.
// No password is ever read from a file of ours: it comes from that environment variable, or else
// from the user's ~/.netrc. It is never logged nor kept in an error text. A setting that breaks
// these rules is refused before anything is sent.
#pragma once

#include "platform/cstring.h"

#include <memory>

class CFtpConnection;

class CQVSaveFileToFTP
{
public:
    CQVSaveFileToFTP();
    ~CQVSaveFileToFTP(); // closes the connection
    CQVSaveFileToFTP(const CQVSaveFileToFTP&) = delete;
    CQVSaveFileToFTP& operator=(const CQVSaveFileToFTP&) = delete;

    // Reads the setting and connects; nonzero when the file server is reached, logged in and its
    // root folder exists. A second call replaces the connection.
    int InitQVPDMFTP();
    // The open connection, null when none (owned by this object).
    CFtpConnection* GetCurrentFtp() const;
    // The folder the /Qv/Resource/<UpCode>/ paths are relative to ("/" on the local folder).
    CString GetFtpRoot() const;
    // Why InitQVPDMFTP failed; empty after a success.
    const CString& GetLastError() const { return m_strLastError; }

    // Full path of the setting file.
    static CString SettingFile();

private:
    int Fail(const CString& strError);

    std::unique_ptr<CFtpConnection> m_pConnection;
    CString m_strRoot = "/";
    CString m_strLastError;
};
