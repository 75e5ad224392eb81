#include "platform/profile.h"

#include "platform/inieditor.h"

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

thread_local std::string t_strWriteError;

BOOL FailWrite(const std::string& reason, const char* fileName)
{
    t_strWriteError = reason;
    std::fprintf(stderr, "profile: %s not written: %s\n", fileName ? gbk::ToUtf8(fileName).c_str() : "(none)",
                 reason.c_str());
    return FALSE;
}

// A null value removes the key, a null key the whole section, as the platform's callers expect.
// Names and value are GBK; a UTF-8 file gets them as UTF-8.
bool ApplyChange(CIniEditor& editor, bool bUtf8, const char* section, const char* key, const char* value)
{
    auto inFile = [bUtf8](const char* text) { return bUtf8 ? gbk::ToUtf8(text) : std::string(text); };
    if (!key)
        return editor.DeleteSection(inFile(section));
    if (!value)
        return editor.DeleteKey(inFile(section), inFile(key));
    return editor.SetValue(inFile(section), inFile(key), inFile(value));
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
    t_strWriteError.clear();
    if (!section || !fileName || !*fileName)
        return FailWrite("no section or no file name", fileName);
    // The file is edited in its own bytes: the parser would write back its model of the file,
    // losing what it does not model (bytes that are no text, lines it skips, comment placement).
    const std::string path = gbk::ToUtf8(fileName);
    std::string bytes;
    if (ReadFileBytes(path, bytes) == FileState::Unreadable)
        return FailWrite(std::string("the file cannot be read: ") + std::strerror(errno), fileName);
    const FileEncoding encoding = DetectEncoding(bytes);
    const size_t nSignature = encoding == FileEncoding::Utf8WithBom ? kUtf8Bom.size() : 0;
    CIniEditor editor(bytes.substr(nSignature), encoding != FileEncoding::Gbk);
    if (!ApplyChange(editor, encoding != FileEncoding::Gbk, section, key, value))
        return FailWrite(editor.Reason(), fileName);
    const std::string after = bytes.substr(0, nSignature) + editor.Bytes();
    if (after == bytes)
        return TRUE;
    if (!ReplaceFileAtomically(path, after))
        return FailWrite(std::string("the file cannot be replaced: ") + std::strerror(errno), fileName);
    return TRUE;
}

CString GetProfileWriteError()
{
    return CString(t_strWriteError);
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
