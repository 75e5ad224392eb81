#include "platform/localftpconnection.h"

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

CLocalFtpConnection::CLocalFtpConnection(const CString& strRootFolder) : m_strRoot(strRootFolder.ToUtf8()) {}

// strPath is absolute and holds no "." or "..", so by its text it stays below the root; every
// operation also checks the folders on the way (ParentsAreFolders), since a link there would lead out.
std::string CLocalFtpConnection::OnDisk(const std::string& strPath) const
{
    // Plain joining, so the path must bring its own leading slash: root "/srv/ftp" and "/a/b" give
    // "/srv/ftp/a/b".
    return m_strRoot + strPath;
}

bool CLocalFtpConnection::DoEnter(const std::string& strPath)
{
    if (!ParentsAreFolders(strPath))
        return false;
    std::error_code ec;
    // symlink_status looks at the name itself, so a link to a folder is refused. With ec passed, a
    // disk error gives another type instead of throwing and ends in Fail.
    if (fs::symlink_status(OnDisk(strPath), ec).type() == fs::file_type::directory)
        return true;
    return Fail("no such folder: " + CString::FromUtf8(strPath));
}

bool CLocalFtpConnection::DoRemoveFile(const std::string& strPath)
{
    if (!ParentsAreFolders(strPath))
        return false;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(OnDisk(strPath), ec).type();
    // A link passes this test even when it points to a folder, and unlink then removes the link,
    // not its target.
    if (type == fs::file_type::not_found || type == fs::file_type::directory)
        return Fail("no such file: " + CString::FromUtf8(strPath));
    if (::unlink(OnDisk(strPath).c_str()) == 0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

bool CLocalFtpConnection::DoFileSize(const std::string& strPath, long long& nSize)
{
    if (!ParentsAreFolders(strPath))
        return false;
    struct stat info;
    if (::lstat(OnDisk(strPath).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fail("no such file: " + CString::FromUtf8(strPath));
    nSize = static_cast<long long>(info.st_size);
    return true;
}

bool CLocalFtpConnection::DoRemoveFolder(const std::string& strPath)
{
    std::error_code ec;
    if (!ParentsAreFolders(strPath))
        return false;
    if (fs::symlink_status(OnDisk(strPath), ec).type() != fs::file_type::directory)
        return Fail("no such folder: " + CString::FromUtf8(strPath));
    // rmdir takes only an empty folder; otherwise its errno becomes the message.
    if (::rmdir(OnDisk(strPath).c_str()) == 0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

bool CLocalFtpConnection::DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries)
{
    std::error_code ec;
    if (!ParentsAreFolders(strPath))
        return false;
    // The root is exempt from the type test; for it, opening the iterator is what reports a
    // problem.
    if (strPath != "/" && fs::symlink_status(OnDisk(strPath), ec).type() != fs::file_type::directory)
        return Fail("no such folder: " + CString::FromUtf8(strPath));
    fs::directory_iterator it(OnDisk(strPath), ec);
    if (ec)
        return Fail(CString::FromUtf8(ec.message()));
    // increment(ec) turns the iterator into the end iterator on an error, so the loop stops and ec
    // must be tested afterwards. Entries read until then stay in the vector.
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        std::error_code ecType;
        const fs::file_type type = it->symlink_status(ecType).type();
        CFtpListingEntry entry;
        entry.strName = it->path().filename().string();
        entry.bDirectory = type == fs::file_type::directory;
        entry.bLink = type == fs::file_type::symlink;
        entries.push_back(std::move(entry));
    }
    if (ec)
        return Fail(CString::FromUtf8(ec.message()));
    // The disk gives no order; a stable one makes walks repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const CFtpListingEntry& a, const CFtpListingEntry& b) { return a.strName < b.strName; });
    return true;
}

// Walks down from the root one folder at a time, holding one descriptor. The caller owns the
// descriptor returned; -1 means failure, with errno set.
int CLocalFtpConnection::OpenFolder(const std::string& strPath) const
{
    int nFd = ::open(m_strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t nStart = 0;
    while (nFd >= 0 && nStart < strPath.size())
    {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        const std::string strPart = strPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // Empty parts come from leading, doubled or trailing slashes: "/a//b" opens only "a" and
        // then "b".
        if (strPart.empty() || strPart == ".")
            continue;
        if (strPart == "..")
        {
            ::close(nFd);
            errno = EINVAL;
            return -1;
        }
        // Opening relative to the parent's descriptor with O_NOFOLLOW makes a link at this step
        // fail instead of being entered.
        const int nNext = ::openat(nFd, strPart.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, so the result of openat is kept across it.
        const int nError = errno;
        ::close(nFd);
        errno = nError;
        nFd = nNext;
    }
    return nFd;
}

bool CLocalFtpConnection::ParentsAreFolders(const std::string& strPath)
{
    std::string strFolder;
    // Starts after the leading slash and leaves out the last name: "/a/b/c" checks "/a" and
    // "/a/b", while "/a" checks nothing.
    for (size_t nSlash = strPath.find('/', 1); nSlash != std::string::npos;
         nSlash = strPath.find('/', nSlash + 1))
    {
        strFolder = strPath.substr(0, nSlash);
        std::error_code ec;
        if (fs::symlink_status(OnDisk(strFolder), ec).type() != fs::file_type::directory)
            return Fail("no such folder: " + CString::FromUtf8(strFolder));
    }
    return true;
}

bool CLocalFtpConnection::DoMakeFolder(const std::string& strPath)
{
    if (!ParentsAreFolders(strPath))
        return false;
    // Makes just the last folder, as missing parents were refused above; an existing name fails.
    // The process umask narrows the mode.
    if (::mkdir(OnDisk(strPath).c_str(), 0777) == 0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

// Never over an entry of the new name: a folder would replace an empty one.
bool CLocalFtpConnection::DoRename(const std::string& strFrom, const std::string& strTo)
{
    if (!ParentsAreFolders(strFrom) || !ParentsAreFolders(strTo))
        return false;
    if (::renameat2(AT_FDCWD, OnDisk(strFrom).c_str(), AT_FDCWD, OnDisk(strTo).c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    return Fail(CString::FromUtf8(std::strerror(errno)));
}

namespace
{
// Copies in blocks, telling progress after each; false when a side fails or progress says stop.
bool CopyBlocks(std::FILE* pFrom, std::FILE* pTo, long long nTotal, const FtpProgress& progress,
                CString& strError)
{
    std::vector<char> buffer(64 * 1024);
    long long nDone = 0;
    for (;;)
    {
        const size_t nRead = std::fread(buffer.data(), 1, buffer.size(), pFrom);
        if (nRead == 0)
            break;
        if (std::fwrite(buffer.data(), 1, nRead, pTo) != nRead)
        {
            strError = CString::FromUtf8(std::strerror(errno));
            return false;
        }
        nDone += static_cast<long long>(nRead);
        // nTotal is only handed on and does not limit the copy. A file of 150000 bytes normally
        // reports 65536, 131072 and 150000; an empty one reports nothing.
        if (progress && !progress(nDone, nTotal))
        {
            strError = "stopped";
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    if (std::ferror(pFrom))
    {
        strError = "read error";
        return false;
    }
    return true;
}
} // namespace

bool CLocalFtpConnection::DoPutFile(std::FILE* pLocal, long long nSize, const std::string& strPath,
                                    const FtpProgress& progress)
{
    if (!ParentsAreFolders(strPath))
        return false;
    // O_NOFOLLOW: a symbolic link of that name is not written through.
    const int nFd =
        ::open(OnDisk(strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (nFd < 0)
        return Fail(CString::FromUtf8(std::strerror(errno)));
    // From here the stream owns nFd and fclose closes it; only when fdopen fails must it be closed
    // directly.
    std::FILE* pFile = ::fdopen(nFd, "wb");
    if (!pFile)
    {
        ::close(nFd);
        return Fail(CString::FromUtf8(std::strerror(errno)));
    }
    CString strError;
    bool bDone = CopyBlocks(pLocal, pFile, nSize, progress, strError);
    // Buffered bytes may reach the disk only now, so a full disk can first show here. An earlier
    // error keeps its own message.
    if (std::fclose(pFile) != 0 && bDone)
    {
        bDone = false;
        strError = CString::FromUtf8(std::strerror(errno));
    }
    // O_TRUNC has already dropped any previous content, so after a failure the partial file is
    // removed.
    if (bDone)
        return true;
    ::unlink(OnDisk(strPath).c_str());
    return Fail(strError);
}

bool CLocalFtpConnection::DoGetFile(const std::string& strPath, std::FILE* pLocal,
                                    const FtpProgress& progress)
{
    if (!ParentsAreFolders(strPath))
        return false;
    const int nFd = ::open(OnDisk(strPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0)
        return Fail("no such file: " + CString::FromUtf8(strPath));
    struct stat info
    {
    };
    // A folder can be opened for reading too, so the type is tested on the open descriptor, which
    // also supplies the size for progress.
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(nFd);
        return Fail("no such file: " + CString::FromUtf8(strPath));
    }
    std::FILE* pFile = ::fdopen(nFd, "rb");
    if (!pFile)
    {
        ::close(nFd);
        return Fail(CString::FromUtf8(std::strerror(errno)));
    }
    CString strError;
    // On failure, the bytes already written stay in pLocal, which remains open for the caller.
    const bool bDone = CopyBlocks(pFile, pLocal, static_cast<long long>(info.st_size), progress, strError);
    std::fclose(pFile);
    return bDone ? true : Fail(strError);
}
