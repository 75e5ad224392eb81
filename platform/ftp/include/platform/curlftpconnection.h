// A connection to an FTP server over one reused libcurl handle. The password is never stored by
// us: it is read from an environment variable when the connection opens, or found by libcurl in
// the user's .netrc; without a user the login is anonymous.
#pragma once

#include "platform/ftpconnection.h"

#include <memory>
#include <string>
#include <vector>

struct CFtpReplyWatch;

struct CFtpLogin
{
    CString strHost = "127.0.0.1";
    int nPort = 21;
    CString strUser;             // empty: anonymous (unless .netrc names a user for the host)
    CString strPasswordVariable; // name of an environment variable holding the password
    CString strNetrcFile;        // empty: libcurl's default ~/.netrc
    int nTimeoutSeconds = 30;    // connect and each server reply
    // Explicit TLS (AUTH TLS) for the login and every data connection; a server that does not
    // offer it is refused before the user name is sent. The server's certificate is always
    // verified, against strCaFile (PEM) when given, else the system's certificate store.
    bool bRequireTls = false;
    CString strCaFile;
};

class CCurlFtpConnection : public CFtpConnection
{
public:
    // Logs in; null on failure, with the reason in *pstrError.
    static std::unique_ptr<CCurlFtpConnection> Open(const CFtpLogin& login, CString* pstrError = nullptr);
    ~CCurlFtpConnection() override;

    // Whether folders are listed with MLSD (when the server offers it) or with LIST.
    bool UsesMlsd() const { return m_bMlsd; }
    void SetUseMlsd(bool bMlsd) { m_bMlsd = bMlsd; }

protected:
    bool DoEnter(const std::string& strPath) override;
    bool DoRemoveFile(const std::string& strPath) override;
    bool DoRemoveFolder(const std::string& strPath) override;
    bool DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries) override;
    bool DoMakeFolder(const std::string& strPath) override;
    bool DoRename(const std::string& strFrom, const std::string& strTo) override;
    bool DoFileSize(const std::string& strPath, long long& nSize) override;
    bool DoPutFile(std::FILE* pLocal, long long nSize, const std::string& strPath,
                   const FtpProgress& progress) override;
    bool DoGetFile(const std::string& strPath, std::FILE* pLocal, const FtpProgress& progress) override;
    void DoClose() override;
    bool DoIsOpen() const override { return m_pCurl != nullptr; }

private:
    CCurlFtpConnection() = default;
    bool Connect(const CFtpLogin& login);
    void SetLogin(const CFtpLogin& login);
    bool Command(const std::string& strCommand);
    bool Perform(std::vector<std::string> commands, const std::string* pListCommand);
    bool FailOn(int nResult, const CString& strError); // nResult: the CURLcode
    bool ListWithList(const std::string& strPath, std::vector<CFtpListingEntry>& entries);
    bool MarkLinks(const std::string& strPath, std::vector<CFtpListingEntry>& entries);
    bool Watch(const std::string& strCommand);
    bool Transfer(const std::string& strPath, std::FILE* pLocal, long long nSize, bool bUpload,
                  const FtpProgress& progress);

    void* m_pCurl = nullptr; // CURL*
    std::string m_strUrl;    // the server's address with "/", as the login set it
    bool m_bMlsd = false;
    bool m_bListAll = true;       // "LIST -a" until the server refuses it
    bool m_bFreshSession = false; // the last request failed: libcurl may log in again
    int m_nLastResult = 0;        // CURLcode of the last request
    std::string m_strBody;
    std::string m_strReplies;
    std::vector<char> m_error;
    std::unique_ptr<CFtpReplyWatch> m_pWatch;
};
