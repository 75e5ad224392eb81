// A connection to the file server. The current folder is kept here, on the client side, as an
// absolute path; every request names its target by absolute path, so a failed change of folder
// leaves the current folder where it was and the server's own idea of it never matters.
// Two back ends: CCurlFtpConnection (an FTP server) and CLocalFtpConnection (a local folder); a
// caller uses either through this class.
#pragma once

#include "platform/cstring.h"
#include "platform/ftplistingparser.h"
#include "platform/types.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Told the bytes done and the bytes in all (0 when not known) during a transfer; answering false
// stops it, and the transfer then fails.
using FtpProgress = std::function<bool(long long nDone, long long nTotal)>;
// Shown every block an upload reads from the local file, before it is sent (a hash while it streams).
using FtpReadTap = std::function<void(const char* pData, size_t nSize)>;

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
    // RemoveDirectory of the current folder, or of one above it, first makes the folder above the
    // removed one current: some servers never remove the folder a session stands in.
    BOOL Remove(const char* pszFileName);
    BOOL RemoveDirectory(const char* pszDirName);
    // Relative to the current folder (or absolute); the folder above must exist. Nonzero when made.
    BOOL CreateDirectory(const char* pszDirName);
    // Renames a file or folder (each relative to the current folder, or absolute) without copying;
    // the new name must not exist. Nonzero when the server renamed it.
    BOOL Rename(const char* pszFrom, const char* pszTo);
    // Copies a file of this machine (GBK path) to the server, replacing a file of that name.
    // A failed or stopped upload leaves no file of that name behind where the server lets us
    // remove it.
    BOOL PutFile(const char* pszLocalFile, const char* pszRemoteFile, const FtpProgress& progress = {});
    BOOL PutFile(const char* pszLocalFile, const char* pszRemoteFile, const FtpProgress& progress,
                 const FtpReadTap& tap);
    // The size of a file on the server in bytes (relative or absolute); FALSE when it cannot be told.
    BOOL GetFileSize(const char* pszFileName, long long& nSize);
    // Copies a file of the server to this machine (GBK path), replacing a file there. The local
    // file appears only complete: a failed download leaves what was there before.
    BOOL GetFile(const char* pszRemoteFile, const char* pszLocalFile, const FtpProgress& progress = {});
    void Close();
    BOOL IsOpen() const { return DoIsOpen() ? TRUE : FALSE; }

    // Reads the entries of a folder (null: the current one) fresh from the server.
    BOOL ReadFolder(const char* pszDirName, std::vector<CFtpListingEntry>& entries);

    // What went wrong last, for diagnostics; never holds a password.
    const CString& GetLastErrorText() const { return m_strLastError; }
    // Whether the last failure was the server not answering (a timeout, a lost or refused
    // connection) rather than a refusal: more requests would only wait as long again.
    BOOL HasLostContact() const { return m_bLostContact ? TRUE : FALSE; }

protected:
    // Paths are absolute, UTF-8, "/"-separated, without "." or "..".
    virtual bool DoEnter(const std::string& strPath) = 0;
    virtual bool DoRemoveFile(const std::string& strPath) = 0;
    virtual bool DoRemoveFolder(const std::string& strPath) = 0;
    virtual bool DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries) = 0;
    virtual bool DoMakeFolder(const std::string& strPath) = 0;
    virtual bool DoRename(const std::string& strFrom, const std::string& strTo) = 0;
    virtual bool DoFileSize(const std::string& strPath, long long& nSize) = 0;
    // The local file is open here: read from its start (nSize bytes), or written from empty.
    // DoPutFile removes what it wrote of a file when it fails after starting.
    virtual bool DoPutFile(std::FILE* pLocal, long long nSize, const std::string& strPath,
                           const FtpProgress& progress) = 0;
    virtual bool DoGetFile(const std::string& strPath, std::FILE* pLocal, const FtpProgress& progress) = 0;
    virtual void DoClose() = 0;
    virtual bool DoIsOpen() const = 0;

    bool Fail(const CString& strError);
    bool FailNoAnswer(const CString& strError);

private:
    bool IsUsable();
    bool Resolve(const char* pszName, std::string& strPath);
    // The remote path of an upload or download, checked with its local file name.
    bool ResolveTransfer(const char* pszRemoteFile, const char* pszLocalFile, std::string& strPath);

    std::string m_strCurrent = "/";
    CString m_strLastError;
    bool m_bLostContact = false;
};
