// gbkmirror <source tree> <mirror>: copies the source tree for the fuzz build. Clang has no narrow
// charset but UTF-8, so in every C and C++ file the non-ASCII characters of narrow string and
// character literals are written as the octal escapes of their GB18030 bytes: the fuzzers then
// run on the very texts the normal build holds. Comments, wide and UTF literals stay as they are.
// A "#line" keeps the original file name in the reports. Files whose mirror is already up to date
// are not touched, so that the fuzz build stays incremental.
#include "platform/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The identifier right before position i (a literal's prefix: L, u, U, u8, R, LR, u8R, ...).
std::string PrefixBefore(const std::string& text, size_t i)
{
    size_t start = i;
    while (start > 0 && IsIdentifierChar(text[start - 1]))
        --start;
    return text.substr(start, i - start);
}

void AppendEscaped(std::string& out, const std::string& utf8Text)
{
    for (const unsigned char c : gbk::FromUtf8(utf8Text))
    {
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        out += escape;
    }
}

// False (with the reason) for a narrow raw string that holds non-ASCII text: it cannot hold
// escapes.
bool Convert(const std::string& text, std::string& out, std::string& strError)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/')
        {
            const size_t end = text.find('\n', i);
            const size_t stop = end == std::string::npos ? n : end;
            out.append(text, i, stop - i);
            i = stop;
        }
        else if (c == '/' && i + 1 < n && text[i + 1] == '*')
        {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            out.append(text, i, stop - i);
            i = stop;
        }
        else if (c == '"' || (c == '\'' && (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1])))))
        {
            const std::string prefix = PrefixBefore(text, i);
            const bool bRaw = c == '"' && !prefix.empty() && prefix.back() == 'R';
            const bool bNarrow = prefix.empty() || prefix == "R";
            size_t end = i + 1;
            if (bRaw)
            {
                const size_t open = text.find('(', i);
                const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
                end = text.find(close, open);
                end = end == std::string::npos ? n : end + close.size();
            }
            else
            {
                while (end < n && text[end] != c && text[end] != '\n')
                    end += text[end] == '\\' ? 2 : 1;
                end = std::min(end + 1, n);
            }
            const std::string literal = text.substr(i, end - i);
            const bool bAscii = std::all_of(literal.begin(), literal.end(),
                                            [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            if (!bNarrow || bAscii)
                out += literal;
            else if (bRaw)
            {
                strError = "a narrow raw string holds non-ASCII text";
                return false;
            }
            else
                AppendEscaped(out, literal);
            i = end;
        }
        else
        {
            out.push_back(c);
            ++i;
        }
    }
    return true;
}

bool IsSourceFile(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc";
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteIfChanged(const fs::path& path, const std::string& content)
{
    std::error_code ec;
    if (fs::exists(path, ec) && ReadFile(path) == content)
        return true;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: gbkmirror <source tree> <mirror>\n");
        return 2;
    }
    const fs::path source = fs::canonical(argv[1]);
    const fs::path mirror = fs::absolute(argv[2]);
    int nConverted = 0;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it)
    {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (it->is_directory() && (name == ".git" || name.rfind("build", 0) == 0 || path == mirror))
        {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        const fs::path target = mirror / fs::relative(path, source);
        std::string content = ReadFile(path);
        const bool bAscii = std::all_of(content.begin(), content.end(),
                                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        if (IsSourceFile(path) && !bAscii)
        {
            std::string converted = "#line 1 \"" + path.string() + "\"\n";
            std::string strError;
            if (!Convert(content, converted, strError))
            {
                std::fprintf(stderr, "gbkmirror: %s: %s\n", path.c_str(), strError.c_str());
                return 1;
            }
            content.swap(converted);
            ++nConverted;
        }
        if (!WriteIfChanged(target, content))
        {
            std::fprintf(stderr, "gbkmirror: cannot write %s\n", target.c_str());
            return 1;
        }
        std::error_code ec;
        fs::permissions(target, fs::status(path).permissions(), ec);
    }
    // Files gone from the source tree go from the mirror as well.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(mirror); it != fs::recursive_directory_iterator(); ++it)
    {
        std::error_code ec;
        if (!it->is_directory() && !fs::exists(source / fs::relative(it->path(), mirror), ec))
            stale.push_back(it->path());
    }
    for (const fs::path& path : stale)
        fs::remove(path);
    std::printf("gbkmirror: %d files with GB18030 literals\n", nConverted);
    return 0;
}
