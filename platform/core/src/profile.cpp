#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Our texts are GBK and the parser sees their UTF-8 form, so no wide-character layer is needed;
// its name comparison folds ASCII letters only, which is safe on UTF-8.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace
{
enum class FileState
{
    Read,
    Missing,
    Unreadable
};

FileState ReadFileBytes(const std::string& path, std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? FileState::Unreadable : FileState::Read;
}

// Settings files are GBK, but a Linux editor may have saved one as UTF-8; a write keeps the form.
enum class FileEncoding
{
    Gbk,
    Utf8,
    Utf8WithBom
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t n = c < 0x80             ? 1
                         : (c & 0xE0) == 0xC0 ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 0;
        if (n == 0 || i + n > bytes.size() || (n == 2 && c < 0xC2) || c > 0xF4)
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Whether every byte sequence is a GBK character (iconv refuses the rest).
bool IsStrictGbk(std::string_view bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return true;
    std::string in(bytes);
    char* pIn = in.data();
    size_t nIn = in.size();
    char out[4096];
    bool bValid = true;
    while (nIn > 0)
    {
        char* pOut = out;
        size_t nOut = sizeof out;
        if (iconv(cd, &pIn, &nIn, &pOut, &nOut) == static_cast<size_t>(-1) && errno != E2BIG)
        {
            bValid = false;
            break;
        }
    }
    iconv_close(cd);
    return bValid;
}

FileEncoding DetectEncoding(std::string_view bytes)
{
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom && IsValidUtf8(bytes.substr(kUtf8Bom.size())))
        return FileEncoding::Utf8WithBom;
    const bool bAscii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!bAscii && IsValidUtf8(bytes) && !IsStrictGbk(bytes))
        return FileEncoding::Utf8;
    return FileEncoding::Gbk;
}

// Parses the file at fileName (GBK) into ini; a missing file gives an empty ini (GBK). utf8
// receives the file's text as parsed, encoding the form the file had.
FileState LoadIni(const char* fileName, CSimpleIniA& ini, std::string& utf8, FileEncoding* encoding = nullptr)
{
    std::string bytes;
    FileState state = ReadFileBytes(gbk::ToUtf8(fileName), bytes);
    if (state != FileState::Read)
        return state;
    const FileEncoding found = DetectEncoding(bytes);
    if (encoding)
        *encoding = found;
    if (found == FileEncoding::Gbk)
        utf8 = gbk::ToUtf8(bytes);
    else
        utf8 = bytes.substr(found == FileEncoding::Utf8WithBom ? kUtf8Bom.size() : 0);
    if (ini.LoadData(utf8.data(), utf8.size()) < 0)
        return FileState::Unreadable;
    return FileState::Read;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Readers see the old file or the new one, never a half-written one.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old
    {
    };
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

// UTF-8 text, one value per key, "key=value" lines as the platform's own files have them.
class CProfileIni : public CSimpleIniA
{
public:
    CProfileIni() : CSimpleIniA(/*utf8*/ true, /*multiKey*/ false, /*multiLine*/ false) { SetSpaces(false); }
};

// The value as GBK text, or defaultText when the file, section or key is missing.
CString LookUpValue(const char* section, const char* key, const char* defaultText, const char* fileName)
{
    CString fallback(defaultText);
    if (!section || !key || !fileName || !*fileName)
        return fallback;
    CProfileIni ini;
    std::string utf8;
    if (LoadIni(fileName, ini, utf8) != FileState::Read)
        return fallback;
    const char* value = ini.GetValue(gbk::ToUtf8(section).c_str(), gbk::ToUtf8(key).c_str(), nullptr);
    if (!value)
        return fallback;
    return CString::FromUtf8(value);
}

bool IsCommentOrBlank(std::string_view line)
{
    size_t i = line.find_first_not_of(" \t\r\n");
    return i == std::string_view::npos || line[i] == ';' || line[i] == '#';
}

// The parser keeps a comment only with the entry that follows it; the lines after the last entry
// are carried over by hand so that a closing comment survives a write.
std::string TrailingComments(const std::string& utf8)
{
    size_t tail = 0;
    bool hasComment = false;
    for (size_t start = 0; start < utf8.size();)
    {
        size_t end = utf8.find('\n', start);
        end = end == std::string::npos ? utf8.size() : end + 1;
        std::string_view line(utf8.data() + start, end - start);
        if (!IsCommentOrBlank(line))
        {
            tail = end;
            hasComment = false;
        }
        else if (line.find_first_of(";#") != std::string_view::npos)
            hasComment = true;
        start = end;
    }
    if (!hasComment)
        return {};
    std::string out;
    for (char c : std::string_view(utf8).substr(tail))
        if (c != '\r')
            out.push_back(c);
    if (!out.empty() && out.back() != '\n')
        out.push_back('\n');
    return out;
}

// A null value removes the key, a null key the whole section, as the platform's callers expect.
void ApplyChange(CSimpleIniA& ini, const char* section, const char* key, const char* value)
{
    std::string utf8Section = gbk::ToUtf8(section);
    if (!key)
    {
        ini.Delete(utf8Section.c_str(), nullptr);
        return;
    }
    std::string utf8Key = gbk::ToUtf8(key);
    if (!value)
    {
        ini.Delete(utf8Section.c_str(), utf8Key.c_str());
        return;
    }
    ini.SetValue(utf8Section.c_str(), utf8Key.c_str(), gbk::ToUtf8(value).c_str());
}
} // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                              DWORD bufferSize, const char* fileName)
{
    if (!buffer || bufferSize == 0)
        return 0;
    CString value = LookUpValue(section, key, defaultText, fileName);
    int room = bufferSize - 1 > static_cast<DWORD>(INT32_MAX) ? INT32_MAX : static_cast<int>(bufferSize - 1);
    int n = gbk::CutAtBoundary(value.View(), room);
    std::memcpy(buffer, value.GetString(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName)
{
    if (!section || !fileName || !*fileName)
        return FALSE;
    // A file that exists but cannot be read is left alone rather than replaced by one key.
    CProfileIni ini;
    std::string before;
    FileEncoding encoding = FileEncoding::Gbk;
    if (LoadIni(fileName, ini, before, &encoding) == FileState::Unreadable)
        return FALSE;
    ApplyChange(ini, section, key, value);
    std::string after;
    if (ini.Save(after, /*addSignature*/ false) < 0)
        return FALSE;
    after += TrailingComments(before);
    if (encoding == FileEncoding::Gbk)
        after = gbk::FromUtf8(after);
    else if (encoding == FileEncoding::Utf8WithBom)
        after = std::string(kUtf8Bom) + after;
    return ReplaceFileAtomically(gbk::ToUtf8(fileName), after) ? TRUE : FALSE;
}

CString ReadProfileText(const char* section, const char* key, const char* defaultText, const char* fileName,
                        DWORD bufferSize)
{
    CString text;
    if (bufferSize == 0)
        return text;
    char* buffer = text.GetBuffer(static_cast<int>(bufferSize));
    DWORD n = GetPrivateProfileString(section, key, defaultText, buffer, bufferSize, fileName);
    text.ReleaseBuffer(static_cast<int>(n));
    return text;
}
