#include "platform/localftpconnection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

CLocalFtpConnection::CLocalFtpConnection(const CString& strRootFolder) : m_strRoot(strRootFolder.ToUtf8()) {}

// strPath is absolute and holds no "." or "..", so it stays below the root.
std::string CLocalFtpConnection::OnDisk(const std::string& strPath) const
{
    return m_strRoot + strPath;
}

bool CLocalFtpConnection::DoEnter(const std::string& strPath)
{
    std::error_code ec;
    if (fs::symlink_status(OnDisk(strPath), ec).type() == fs::file_type::directory)
        return true;
    return Fail("no such folder: " + CString::FromUtf8(strPath));
}

bool CLocalFtpConnection::DoRemoveFile(const std::string& strPath)
{
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(OnDisk(strPath), ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::directory)
        return Fail("no such file: " + CString::FromUtf8(strPath));
    if (::unlink(OnDisk(strPath).c_str()) == 0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

bool CLocalFtpConnection::DoRemoveFolder(const std::string& strPath)
{
    if (::rmdir(OnDisk(strPath).c_str()) == 0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

bool CLocalFtpConnection::DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries)
{
    std::error_code ec;
    fs::directory_iterator it(OnDisk(strPath), ec);
    if (ec)
        return Fail(CString::FromUtf8(ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        std::error_code ecType;
        const bool bDirectory = it->symlink_status(ecType).type() == fs::file_type::directory;
        entries.push_back({it->path().filename().string(), bDirectory});
    }
    if (ec)
        return Fail(CString::FromUtf8(ec.message()));
    // The disk gives no order; a stable one makes walks repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const CFtpListingEntry& a, const CFtpListingEntry& b) { return a.strName < b.strName; });
    return true;
}
