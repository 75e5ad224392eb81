// A connection to the file server. The current folder is kept here, on the client side, as an
// absolute path; every request names its target by absolute path, so a failed change of folder
// leaves the current folder where it was and the server's own idea of it never matters.
// Two back ends: CCurlFtpConnection (an FTP server) and CLocalFtpConnection (a local folder); a
// caller uses either through this class.
#pragma once

#include "platform/cstring.h"
#include "platform/ftplistingparser.h"
#include "platform/types.h"

#include <string>
#include <vector>

class CFtpConnection
{
public:
    CFtpConnection() = default;
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;
    virtual ~CFtpConnection() = default;

    // pszDirName is a folder relative to the current one (one name, or names joined by "/" or
    // "\"), or an absolute path such as the root text "/" or "\". Nonzero when the folder exists.
    BOOL SetCurrentDirectory(const char* pszDirName);
    // The current folder as an absolute path with "/" separators ("/" at the root).
    BOOL GetCurrentDirectory(CString& strDirName) const;
    // Both relative to the current folder (or absolute); nonzero when the server removed it.
    BOOL Remove(const char* pszFileName);
    BOOL RemoveDirectory(const char* pszDirName);
    void Close();
    BOOL IsOpen() const { return DoIsOpen() ? TRUE : FALSE; }

    // Reads the entries of a folder (null: the current one) fresh from the server.
    BOOL ReadFolder(const char* pszDirName, std::vector<CFtpListingEntry>& entries);

    // What went wrong last, for diagnostics; never holds a password.
    const CString& GetLastErrorText() const { return m_strLastError; }

protected:
    // Paths are absolute, UTF-8, "/"-separated, without "." or "..".
    virtual bool DoEnter(const std::string& strPath) = 0;
    virtual bool DoRemoveFile(const std::string& strPath) = 0;
    virtual bool DoRemoveFolder(const std::string& strPath) = 0;
    virtual bool DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries) = 0;
    virtual void DoClose() = 0;
    virtual bool DoIsOpen() const = 0;

    bool Fail(const CString& strError);

private:
    bool Resolve(const char* pszName, std::string& strPath);

    std::string m_strCurrent = "/";
    CString m_strLastError;
};
