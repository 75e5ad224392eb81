/*
 * Turns the text of an FTP folder listing into entries. Parse cuts it into lines and gives each to
 * the MLSD parser or to the LIST parser, which tries the Unix layout and then the DOS one. Lines
 * that fit no layout, such as "total 12", are skipped without an error, and so are "." and "..".
 * The helpers work on views into the caller's data; text is copied when an entry is filled, so the
 * entries do not depend on that data afterwards.
 */
#include "platform/ftplistingparser.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace
{
// nEnd lets a caller take the rest of the line unchanged, with the spaces inside a file name.
struct CToken
{
    std::string_view text;
    size_t nEnd; // position behind the token in the line
};

// A run of blanks counts as one separator, so column padding does not matter. Reading stops after
// nMax tokens, and the rest of the line is left alone.
std::vector<CToken> Tokens(std::string_view line, size_t nMax)
{
    std::vector<CToken> tokens;
    size_t i = 0;
    while (tokens.size() < nMax)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const size_t nStart = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        tokens.push_back({line.substr(nStart, i - nStart), i});
    }
    return tokens;
}

// Empty text is refused, which makes IsTimeOrYear reject "12:" and ":30".
bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMonth(std::string_view s)
{
    static const std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return false;
    std::string lower(s);
    // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(months.begin(), months.end(), lower) != months.end();
}

// "12:34" or "2024".
bool IsTimeOrYear(std::string_view s)
{
    const size_t nColon = s.find(':');
    if (nColon == std::string_view::npos)
        return s.size() == 4 && AllDigits(s);
    return AllDigits(s.substr(0, nColon)) && AllDigits(s.substr(nColon + 1));
}

bool IsDots(std::string_view name)
{
    return name == "." || name == "..";
}

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// "OS.unix=slink:/target" (RFC 3659's example) or "OS.unix=symlink".
bool IsLinkType(std::string_view type)
{
    const size_t nColon = type.find(':');
    // Without a colon nColon is npos and substr returns the whole type.
    const std::string_view kind = type.substr(0, nColon);
    return EqualsNoCase(kind, "OS.unix=slink") || EqualsNoCase(kind, "OS.unix=symlink");
}
} // namespace

std::vector<CFtpListingEntry> CFtpListingParser::ParseMlsd(std::string_view data)
{
    return Parse(data, true);
}

std::vector<CFtpListingEntry> CFtpListingParser::ParseList(std::string_view data)
{
    return Parse(data, false);
}

std::vector<CFtpListingEntry> CFtpListingParser::Parse(std::string_view data, bool bMlsd)
{
    std::vector<CFtpListingEntry> entries;
    while (!data.empty())
    {
        const size_t nEnd = data.find('\n');
        const std::string_view line = data.substr(0, nEnd);
        // A last line without a line feed is still parsed; data then becomes empty and ends the
        // loop.
        data = nEnd == std::string_view::npos ? std::string_view() : data.substr(nEnd + 1);
        CFtpListingEntry entry;
        if (bMlsd ? ParseMlsdLine(line, entry) : ParseListLine(line, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// "type=dir;modify=20240101120000;perm=el; name": facts, one space, the name as it is.
bool CFtpListingParser::ParseMlsdLine(std::string_view line, CFtpListingEntry& entry)
{
    line = WithoutLineEnd(line);
    // The first space ends the facts. Later ones belong to the name, so "type=file;  a" gives " a"
    // with its leading space.
    const size_t nSpace = line.find(' ');
    if (nSpace == std::string_view::npos || nSpace + 1 >= line.size())
        return false;
    const std::string_view name = line.substr(nSpace + 1);
    std::string_view facts = line.substr(0, nSpace);
    std::string_view type;
    std::string_view unique;
    while (!facts.empty())
    {
        const size_t nSemicolon = facts.find(';');
        const std::string_view fact = facts.substr(0, nSemicolon);
        facts = nSemicolon == std::string_view::npos ? std::string_view() : facts.substr(nSemicolon + 1);
        // Cut at the first "=", so "type=OS.unix=slink:/x" keeps "OS.unix=slink:/x" as its value,
        // the form IsLinkType expects.
        const size_t nEquals = fact.find('=');
        if (nEquals == std::string_view::npos)
            continue;
        if (EqualsNoCase(fact.substr(0, nEquals), "type"))
            type = fact.substr(nEquals + 1);
        else if (EqualsNoCase(fact.substr(0, nEquals), "unique"))
            unique = fact.substr(nEquals + 1);
    }
    // These types stand for the listed folder itself and its parent, which a server may send under
    // other names than the dots.
    if (EqualsNoCase(type, "cdir") || EqualsNoCase(type, "pdir") || IsDots(name))
        return false;
    entry.strName = std::string(name);
    entry.bDirectory = EqualsNoCase(type, "dir");
    entry.bLink = IsLinkType(type);
    entry.strUnique = std::string(unique);
    return true;
}

bool CFtpListingParser::ParseListLine(std::string_view line, CFtpListingEntry& entry)
{
    line = WithoutLineEnd(line);
    // ParseUnixLine fills entry only when it succeeds, so ParseDosLine starts with an untouched
    // one.
    if (!ParseUnixLine(line, entry) && !ParseDosLine(line, entry))
        return false;
    return !IsDots(entry.strName);
}

// "drwxr-xr-x 2 owner group 4096 Jan  1 12:00 name with spaces"; the group or the link count may
// be missing, so the name is found behind the date rather than by counting columns.
bool CFtpListingParser::ParseUnixLine(std::string_view line, CFtpListingEntry& entry)
{
    // Ten characters are the type letter and nine permission letters. A DOS line starts with a
    // digit and fails here.
    if (line.size() < 10 || std::string_view("-dlbcps").find(line[0]) == std::string_view::npos)
        return false;
    // A full line has eight columns before the name, so the ninth token is where the name starts.
    const std::vector<CToken> tokens = Tokens(line, 9);
    size_t nNameStart = std::string_view::npos;
    for (size_t i = 1; i + 2 < tokens.size(); ++i)
    {
        // All three tokens must fit, so an owner called "may" is not taken for the month. In a
        // full line the month is at index 5, without the group at 4.
        if (IsMonth(tokens[i].text) && AllDigits(tokens[i + 1].text) && IsTimeOrYear(tokens[i + 2].text))
        {
            // Skips exactly one separator, so further spaces stay part of the name.
            nNameStart = tokens[i + 2].nEnd + 1;
            break;
        }
    }
    // For dates in another order: in "-rw-r--r-- 1 u g 5 1 Jan 12:00 a.txt" the loop finds
    // nothing, but index 7 is "12:00" and the name follows it.
    if (nNameStart == std::string_view::npos && tokens.size() == 9)
        nNameStart = tokens[7].nEnd + 1;
    if (nNameStart == std::string_view::npos || nNameStart >= line.size())
        return false;
    std::string_view name = line.substr(nNameStart);
    // The target is cut off for links alone, since " -> " may be part of an ordinary file's name.
    if (line[0] == 'l')
        name = name.substr(0, name.find(" -> "));
    if (name.empty())
        return false;
    entry.strName = std::string(name);
    entry.bDirectory = line[0] == 'd';
    entry.bLink = line[0] == 'l';
    return true;
}

// "01-02-24  12:34PM       <DIR>          name" or the size in place of <DIR>.
bool CFtpListingParser::ParseDosLine(std::string_view line, CFtpListingEntry& entry)
{
    const std::vector<CToken> tokens = Tokens(line, 3);
    // "01-02-24" passes with the digits "01" and its first dash at index 2.
    if (tokens.size() < 3 || !AllDigits(tokens[0].text.substr(0, 2)) || tokens[0].text.find('-') != 2 ||
        tokens[1].text.find(':') == std::string_view::npos)
        return false;
    const bool bDirectory = EqualsNoCase(tokens[2].text, "<DIR>");
    if (!bDirectory && !AllDigits(tokens[2].text))
        return false;
    // The name is set off by padding of varying width, so all spaces before it are skipped, unlike
    // in the Unix layout.
    size_t nNameStart = tokens[2].nEnd;
    while (nNameStart < line.size() && line[nNameStart] == ' ')
        ++nNameStart;
    if (nNameStart >= line.size())
        return false;
    entry.strName = std::string(line.substr(nNameStart));
    entry.bDirectory = bDirectory;
    return true;
}
