// The file server as a folder on this machine (the installation's embedded default). "/" is the
// folder given; nothing outside it is reached. A symbolic link counts as a file: removing it
// removes the link, never what it points to.
#pragma once

#include "platform/ftpconnection.h"

#include <string>

class CLocalFtpConnection : public CFtpConnection
{
public:
    // strRootFolder: the folder on disk, GBK.
    explicit CLocalFtpConnection(const CString& strRootFolder);

protected:
    bool DoEnter(const std::string& strPath) override;
    bool DoRemoveFile(const std::string& strPath) override;
    bool DoRemoveFolder(const std::string& strPath) override;
    bool DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries) override;
    void DoClose() override { m_bOpen = false; }
    bool DoIsOpen() const override { return m_bOpen; }

private:
    std::string OnDisk(const std::string& strPath) const;

    std::string m_strRoot; // UTF-8
    bool m_bOpen = true;
};
