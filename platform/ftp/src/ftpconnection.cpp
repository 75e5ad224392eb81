#include "platform/ftpconnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace
{
// A new file beside strTarget, made with mode 0666 so that the umask applies as to any new file
// (mkstemp makes it for its owner only, and reading the umask means changing it for the whole
// process). -1 with errno when none could be made.
int MakeFileBeside(const std::string& strTarget, std::string& strMade)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    for (int nTry = 0; nTry < 100; ++nTry)
    {
        strMade = strTarget + ".part";
        // sizeof counts the closing zero byte too, so 37 - 1 leaves the indexes 0 to 35.
        for (int i = 0; i < 8; ++i)
            strMade += kLetters[device() % (sizeof(kLetters) - 1)];
        // O_EXCL makes open fail when the name is taken, so a file already there is not
        // overwritten.
        const int nFd = ::open(strMade.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Another name helps only against EEXIST; on other errors, such as a missing folder, the
        // loop stops at once with errno as open set it.
        if (nFd >= 0 || errno != EEXIST)
            return nFd;
    }
    return -1;
}

// Splits at "/" and "\" (UTF-8 never has these bytes inside a character), dropping empty parts.
std::vector<std::string> SplitPath(const std::string& strPath)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : strPath)
    {
        if (c != '/' && c != '\\')
        {
            part += c;
            continue;
        }
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    }
    // The last part has no separator behind it: "/a//b" pushes "a" in the loop and "b" here.
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// No parts give "/", and other paths get no slash at the end, so callers can detect the root by
// comparing with "/".
std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string strPath;
    for (const std::string& part : parts)
        strPath += "/" + part;
    return strPath.empty() ? std::string("/") : strPath;
}

bool IsAbsolute(const std::string& strText)
{
    return !strText.empty() && (strText[0] == '/' || strText[0] == '\\');
}

// A line break would end the command early and start another one on the server.
bool IsSafeName(const std::string& strName)
{
    return strName.find_first_of("\r\n") == std::string::npos;
}
} // namespace

// The result is false in all cases, so a check can end in "return Fail(...)" in bool and BOOL
// methods alike.
bool CFtpConnection::Fail(const CString& strError)
{
    m_strLastError = strError;
    m_bLostContact = false;
    return false;
}

// Sets m_bLostContact where Fail clears it, so the flag belongs to the latest error.
bool CFtpConnection::FailNoAnswer(const CString& strError)
{
    m_strLastError = strError;
    m_bLostContact = true;
    return false;
}

bool CFtpConnection::IsUsable()
{
    return DoIsOpen() || Fail("the connection is closed");
}

// Works on a list of parts: with "/a/b" current, "../c" drops "b", adds "c" and gives "/a/c".
// strPath is written on success only.
bool CFtpConnection::Resolve(const char* pszName, std::string& strPath)
{
    if (!pszName || !*pszName)
        return Fail("no name given");
    // Converted before splitting, because the second byte of a GBK character can equal "\" and
    // would be taken for a separator.
    const std::string strText = gbk::ToUtf8(pszName);
    std::vector<std::string> parts =
        IsAbsolute(strText) ? std::vector<std::string>() : SplitPath(m_strCurrent);
    for (const std::string& part : SplitPath(strText))
    {
        if (!IsSafeName(part))
            return Fail("a name holds a line break");
        if (part == ".")
            continue;
        if (part == "..")
        {
            // Going above the root is an error here, not a silent stay at the root.
            if (parts.empty())
                return Fail("there is no folder above the root");
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    strPath = JoinPath(parts);
    return true;
}

// The checks run in this order and stop at the first failure, so m_strCurrent keeps the old folder
// unless DoEnter accepts the new one.
BOOL CFtpConnection::SetCurrentDirectory(const char* pszDirName)
{
    std::string strPath;
    if (!IsUsable() || !Resolve(pszDirName, strPath) || !DoEnter(strPath))
        return FALSE;
    m_strCurrent = strPath;
    return TRUE;
}

BOOL CFtpConnection::GetCurrentDirectory(CString& strDirName) const
{
    strDirName = CString::FromUtf8(m_strCurrent);
    return TRUE;
}

BOOL CFtpConnection::Remove(const char* pszFileName)
{
    std::string strPath;
    if (!IsUsable() || !Resolve(pszFileName, strPath))
        return FALSE;
    // Compared after resolving, so ".." inside "/a" is caught as well as a plain "/".
    if (strPath == "/")
        return Fail("the root is not a file");
    return DoRemoveFile(strPath) ? TRUE : FALSE;
}

BOOL CFtpConnection::RemoveDirectory(const char* pszDirName)
{
    std::string strPath;
    if (!IsUsable() || !Resolve(pszDirName, strPath))
        return FALSE;
    if (strPath == "/")
        return Fail("the root cannot be removed");
    // Some servers never remove the folder a session stands in (nor one above it): out of it first.
    if (m_strCurrent == strPath || m_strCurrent.starts_with(strPath + "/"))
    {
        const std::string strAbove = strPath.substr(0, std::max<size_t>(strPath.rfind('/'), 1));
        if (!DoEnter(strAbove))
            return FALSE;
        m_strCurrent = strAbove;
    }
    return DoRemoveFolder(strPath) ? TRUE : FALSE;
}

BOOL CFtpConnection::CreateDirectory(const char* pszDirName)
{
    std::string strPath;
    if (!IsUsable() || !Resolve(pszDirName, strPath))
        return FALSE;
    if (strPath == "/")
        return Fail("the root exists already");
    return DoMakeFolder(strPath) ? TRUE : FALSE;
}

BOOL CFtpConnection::Rename(const char* pszFrom, const char* pszTo)
{
    std::string strFrom, strTo;
    if (!IsUsable() || !Resolve(pszFrom, strFrom) || !Resolve(pszTo, strTo))
        return FALSE;
    if (strFrom == "/" || strTo == "/")
        return Fail("the root cannot be renamed");
    return DoRename(strFrom, strTo) ? TRUE : FALSE;
}

bool CFtpConnection::ResolveTransfer(const char* pszRemoteFile, const char* pszLocalFile, std::string& strPath)
{
    if (!IsUsable() || !Resolve(pszRemoteFile, strPath))
        return false;
    if (strPath == "/")
        return Fail("the root is not a file");
    if (!pszLocalFile || !*pszLocalFile)
        return Fail("no local file given");
    return true;
}

namespace
{
// The local file as the back ends read it, each block shown to the tap on its way.
struct CTappedFile
{
    std::FILE* pFile;
    const FtpReadTap* pTap;
};

ssize_t ReadTapped(void* pCookie, char* pBuffer, size_t nSize)
{
    CTappedFile* pTapped = static_cast<CTappedFile*>(pCookie);
    const size_t nRead = std::fread(pBuffer, 1, nSize, pTapped->pFile);
    if (nRead == 0 && std::ferror(pTapped->pFile))
        return -1;
    if (nRead > 0)
        (*pTapped->pTap)(pBuffer, nRead);
    return static_cast<ssize_t>(nRead);
}
} // namespace

BOOL CFtpConnection::PutFile(const char* pszLocalFile, const char* pszRemoteFile, const FtpProgress& progress)
{
    return PutFile(pszLocalFile, pszRemoteFile, progress, FtpReadTap());
}

BOOL CFtpConnection::GetFileSize(const char* pszFileName, long long& nSize)
{
    std::string strPath;
    if (!IsUsable() || !Resolve(pszFileName, strPath))
        return FALSE;
    if (strPath == "/")
        return Fail("the root is not a file");
    return DoFileSize(strPath, nSize) ? TRUE : FALSE;
}

BOOL CFtpConnection::PutFile(const char* pszLocalFile, const char* pszRemoteFile, const FtpProgress& progress,
                             const FtpReadTap& tap)
{
    std::string strPath;
    if (!ResolveTransfer(pszRemoteFile, pszLocalFile, strPath))
        return FALSE;
    const std::string strLocal = gbk::ToUtf8(pszLocalFile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strLocal, ec))
        return Fail(CString("要上传的不是文件: ") + pszLocalFile);
    const long long nSize = static_cast<long long>(std::filesystem::file_size(strLocal, ec));
    std::FILE* pLocal = ec ? nullptr : std::fopen(strLocal.c_str(), "rb");
    if (!pLocal)
        return Fail(CString("不能读取要上传的文件 ") + pszLocalFile + ": " +
                    CString::FromUtf8(std::strerror(errno)));
    if (!tap)
    {
        const bool bDone = DoPutFile(pLocal, nSize, strPath, progress);
        std::fclose(pLocal);
        return bDone ? TRUE : FALSE;
    }
    CTappedFile tapped{pLocal, &tap};
    std::FILE* pTapped =
        ::fopencookie(&tapped, "rb", cookie_io_functions_t{ReadTapped, nullptr, nullptr, nullptr});
    if (!pTapped)
    {
        const int nError = errno;
        std::fclose(pLocal);
        return Fail(CString("不能读取要上传的文件 ") + pszLocalFile + ": " +
                    CString::FromUtf8(std::strerror(nError)));
    }
    // Large blocks: a stream without its own buffer reads through the cookie a byte at a time.
    std::setvbuf(pTapped, nullptr, _IOFBF, 1 << 20);
    const bool bDone = DoPutFile(pTapped, nSize, strPath, progress);
    std::fclose(pTapped);
    std::fclose(pLocal);
    return bDone ? TRUE : FALSE;
}

BOOL CFtpConnection::GetFile(const char* pszRemoteFile, const char* pszLocalFile, const FtpProgress& progress)
{
    std::string strPath;
    if (!ResolveTransfer(pszRemoteFile, pszLocalFile, strPath))
        return FALSE;
    // Into a new file beside the target, renamed over it once complete.
    const std::string strLocal = gbk::ToUtf8(pszLocalFile);
    std::string strTemporary;
    const int nFd = MakeFileBeside(strLocal, strTemporary);
    if (nFd < 0)
        return Fail(CString("不能在 ") + pszLocalFile + " 旁边写入下载的文件; 请确认文件夹存在并且可写: " +
                    CString::FromUtf8(std::strerror(errno)));
    std::FILE* pLocal = ::fdopen(nFd, "wb");
    if (!pLocal)
    {
        ::close(nFd);
        ::unlink(strTemporary.c_str());
        return Fail(CString("不能在 ") + pszLocalFile + " 旁边写入下载的文件");
    }
    bool bDone = DoGetFile(strPath, pLocal, progress);
    if (std::fclose(pLocal) != 0 && bDone)
        bDone = Fail(CString("不能写完下载的文件 ") + pszLocalFile + ": " +
                     CString::FromUtf8(std::strerror(errno)));
    if (bDone && ::rename(strTemporary.c_str(), strLocal.c_str()) != 0)
        bDone = Fail(CString("不能写入下载的文件 ") + pszLocalFile + ": " +
                     CString::FromUtf8(std::strerror(errno)));
    if (!bDone)
        ::unlink(strTemporary.c_str());
    return bDone ? TRUE : FALSE;
}

// A null pszDirName lists the current folder; an empty string is refused by Resolve.
BOOL CFtpConnection::ReadFolder(const char* pszDirName, std::vector<CFtpListingEntry>& entries)
{
    entries.clear();
    std::string strPath = m_strCurrent;
    if (!IsUsable() || (pszDirName && !Resolve(pszDirName, strPath)))
        return FALSE;
    if (!DoList(strPath, entries))
        return FALSE;
    std::erase_if(entries, [](const CFtpListingEntry& e) { return e.strName == "." || e.strName == ".."; });
    return TRUE;
}

void CFtpConnection::Close()
{
    if (DoIsOpen())
        DoClose();
}
