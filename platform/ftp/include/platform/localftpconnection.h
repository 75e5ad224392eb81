// The file server as a folder on this machine (the installation's embedded default). "/" is the
// folder given; nothing outside it is reached, not even through a symbolic link: a link counts as
// a file, is never entered, listed nor passed through on a longer path, files are neither written
// nor read through one, and removing it removes the link, never what it points to.
#pragma once

#include "platform/ftpconnection.h"

#include <string>

class CLocalFtpConnection : public CFtpConnection
{
public:
    // strRootFolder: the folder on disk, GBK.
    explicit CLocalFtpConnection(const CString& strRootFolder);

    // A descriptor of the folder at strPath (absolute, UTF-8, "/"-separated, "/" for the root),
    // opened one level at a time without following a link: a walk below it by names stays inside
    // the root without a check of each folder on the way. -1 (errno set) when a level is missing,
    // no folder or a link. The caller closes it.
    int OpenFolder(const std::string& strPath) const;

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
    void DoClose() override { m_bOpen = false; }
    bool DoIsOpen() const override { return m_bOpen; }

private:
    std::string OnDisk(const std::string& strPath) const;
    // Every folder above strPath is a real folder, no symbolic link that could lead out of the root.
    bool ParentsAreFolders(const std::string& strPath);

    std::string m_strRoot; // UTF-8
    bool m_bOpen = true;
};
