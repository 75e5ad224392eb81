#include "platform/cstring.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <cstdint>
#include <vector>

namespace gbk
{
int Find(std::string_view s, std::string_view sub, int start)
{
    const int n = static_cast<int>(s.size());
    const int m = static_cast<int>(sub.size());
    if (m == 0 || start < 0 || start > n)
        return -1;
    for (int i = start; i + m <= n; i += CharLength(s.data(), i, n))
    {
        if (s.compare(static_cast<size_t>(i), static_cast<size_t>(m), sub) == 0)
            return i;
    }
    return -1;
}

static unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    // Up to the first difference both texts are alike, so a byte is a trail byte in both or in
    // neither; one state serves both.
    bool bTrail = false;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = pa[i], cb = pb[i];
        if (ca == cb)
        {
            bTrail = !bTrail && IsLeadByte(ca);
            continue;
        }
        // Only a byte that is a single-byte character is folded, never a trail byte.
        if (bTrail)
            return ca < cb ? -1 : 1;
        const unsigned char fa = FoldAscii(ca), fb = FoldAscii(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        bTrail = false; // two letters differing in case only
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CutAtBoundary(std::string_view s, int maxBytes)
{
    const int n = static_cast<int>(s.size());
    if (maxBytes >= n)
        return n;
    if (maxBytes <= 0)
        return 0;
    int i = 0;
    while (i < maxBytes)
    {
        int len = CharLength(s.data(), i, n);
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return i;
}

static bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// iconv descriptors are not thread-safe; one lock per direction keeps conversions correct.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // Length of the input character at p that could not be converted, so that it gives one replacement.
    using UnitLength = size_t (*)(const unsigned char* p, size_t left);

    // Converts the whole input; an invalid or unconvertible character becomes replacement.
    std::string Run(const char* in, size_t inLen, UnitLength unit, std::string_view replacement)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(inLen * 2 + 16);
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLen;
        size_t used = 0;
        while (srcLeft > 0)
        {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG)
            {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: replace one unit and go on
            size_t skip = unit(reinterpret_cast<const unsigned char*>(src), srcLeft);
            if (skip == 0 || skip > srcLeft)
                skip = srcLeft;
            src += skip;
            srcLeft -= skip;
            if (out.size() - used < replacement.size() + 8)
                out.resize(out.size() * 2);
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
    std::mutex m_mutex;
};

static size_t OneByte(const unsigned char*, size_t)
{
    return 1;
}

static size_t Utf8Length(const unsigned char* p, size_t left)
{
    size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
    if (n > left)
        return 1;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return n;
}

static size_t Utf16Length(const unsigned char* p, size_t left)
{
    if (left < 4)
        return 2;
    unsigned hi = p[0] | (p[1] << 8), lo = p[2] | (p[3] << 8);
    return (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) ? 4 : 2;
}

// GB18030 writes every GBK character with the GBK bytes, including the user-defined areas that
// the GBK converter does not know; what lies outside GBK takes four bytes there and becomes '?'.
static std::string DropFourByteSequences(std::string s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool lead = IsLeadByte(c) && i + 1 < s.size();
        if (lead && s[i + 1] >= '0' && s[i + 1] <= '9' && i + 3 < s.size())
        {
            out.push_back('?');
            i += 4;
            continue;
        }
        size_t n = lead ? 2 : 1;
        out.append(s, i, n);
        i += n;
    }
    return out;
}

static Converter& GbkToUtf8()
{
    static Converter c("UTF-8", "GB18030");
    return c;
}
static Converter& Utf8ToGbk()
{
    static Converter c("GB18030", "UTF-8");
    return c;
}
static Converter& GbkToUtf16()
{
    static Converter c("UTF-16LE", "GB18030");
    return c;
}
static Converter& Utf16ToGbk()
{
    static Converter c("GB18030", "UTF-16LE");
    return c;
}

static std::string ToUtf8Slow(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    return GbkToUtf8().Run(t.data(), t.size(), OneByte, "?");
}

static std::string FromUtf8Slow(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    return DropFourByteSequences(Utf8ToGbk().Run(t.data(), t.size(), Utf8Length, "?"));
}

static std::u16string ToUtf16Slow(std::string_view t)
{
    std::u16string out;
    if (IsAscii(t))
    {
        out.reserve(t.size());
        for (char c : t)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return out;
    }
    static const char16_t q = u'?';
    std::string bytes =
        GbkToUtf16().Run(t.data(), t.size(), OneByte, std::string_view(reinterpret_cast<const char*>(&q), 2));
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

static std::string FromUtf16Slow(std::u16string_view t)
{
    bool ascii = true;
    for (char16_t c : t)
        if (c >= 0x80)
        {
            ascii = false;
            break;
        }
    if (ascii)
    {
        std::string out;
        out.reserve(t.size());
        for (char16_t c : t)
            out.push_back(static_cast<char>(c));
        return out;
    }
    std::string in(t.size() * 2, '\0');
    for (size_t i = 0; i < t.size(); ++i)
    {
        in[2 * i] = static_cast<char>(t[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(t[i] >> 8);
    }
    return DropFourByteSequences(Utf16ToGbk().Run(in.data(), in.size(), Utf16Length, "?"));
}
// Tables of every double-byte GBK character and its UTF-16 unit, made once from the converters
// above so that both ways give the same results; a text they do not cover (a byte outside GBK,
// a character outside the BMP or outside GBK) takes the converters.
class CGbkTables
{
public:
    static const CGbkTables& Get()
    {
        static const CGbkTables tables;
        return tables;
    }
    // 0 when the two bytes are no GBK character.
    char16_t ToUnicode(unsigned char lead, unsigned char trail) const { return m_toUnicode[(lead << 8) | trail]; }
    // 0 when the unit has no double-byte GBK character (ASCII is not in the table).
    std::uint16_t FromUnicode(char16_t u) const { return m_fromUnicode[u]; }

private:
    CGbkTables() : m_toUnicode(65536, 0), m_fromUnicode(65536, 0)
    {
        iconv_t cd = iconv_open("UTF-16LE", "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            {
                if (trail == 0x7F)
                    continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8];
                char* src = in;
                char* dst = reinterpret_cast<char*>(out);
                size_t srcLeft = 2, dstLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
                    sizeof out - dstLeft != 2)
                    continue;
                const char16_t u = static_cast<char16_t>(out[0] | (out[1] << 8));
                if (u < 0x80 || (u >= 0xD800 && u < 0xE000))
                    continue;
                m_toUnicode[(lead << 8) | trail] = u;
                if (!m_fromUnicode[u])
                    m_fromUnicode[u] = static_cast<std::uint16_t>((lead << 8) | trail);
            }
        iconv_close(cd);
    }

    std::vector<char16_t> m_toUnicode;
    std::vector<std::uint16_t> m_fromUnicode;
};

// GBK to UTF-16 through the table; false when some byte needs the converter.
static bool TableToUtf16(std::string_view t, std::u16string& out)
{
    const CGbkTables& tables = CGbkTables::Get();
    out.clear();
    out.reserve(t.size());
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    for (size_t i = 0, n = t.size(); i < n; ++i)
    {
        if (p[i] < 0x80)
        {
            out.push_back(p[i]);
            continue;
        }
        if (i + 1 >= n)
            return false;
        const char16_t u = tables.ToUnicode(p[i], p[i + 1]);
        if (!u)
            return false;
        out.push_back(u);
        ++i;
    }
    return true;
}

// UTF-16 to GBK through the table; false when some unit needs the converter.
static bool TableFromUtf16(std::u16string_view t, std::string& out)
{
    const CGbkTables& tables = CGbkTables::Get();
    out.clear();
    out.reserve(t.size() * 2);
    for (char16_t u : t)
    {
        if (u < 0x80)
        {
            out.push_back(static_cast<char>(u));
            continue;
        }
        const std::uint16_t code = tables.FromUnicode(u);
        if (!code)
            return false;
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    }
    return true;
}

// UTF-8 of the BMP to UTF-16; false for anything else (the converter then decides).
static bool Utf8ToUnits(std::string_view t, std::u16string& out)
{
    out.clear();
    out.reserve(t.size());
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    for (size_t i = 0, n = t.size(); i < n;)
    {
        const unsigned char c = p[i];
        if (c < 0x80)
        {
            out.push_back(c);
            ++i;
        }
        else if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80)
        {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F)));
            i += 2;
        }
        else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80)
        {
            const char16_t u = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            if (u < 0x800 || (u >= 0xD800 && u < 0xE000))
                return false;
            out.push_back(u);
            i += 3;
        }
        else
            return false;
    }
    return true;
}

static std::string UnitsToUtf8(std::u16string_view t)
{
    std::string out;
    out.reserve(t.size() * 3);
    for (char16_t u : t)
    {
        if (u < 0x80)
            out.push_back(static_cast<char>(u));
        else if (u < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::string ToUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    std::u16string units;
    if (TableToUtf16(t, units))
        return UnitsToUtf8(units);
    return ToUtf8Slow(t);
}

std::string FromUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    std::u16string units;
    std::string out;
    if (Utf8ToUnits(t, units) && TableFromUtf16(units, out))
        return out;
    return FromUtf8Slow(t);
}

std::u16string ToUtf16(std::string_view t)
{
    std::u16string out;
    if (TableToUtf16(t, out))
        return out;
    return ToUtf16Slow(t);
}

std::string FromUtf16(std::u16string_view t)
{
    std::string out;
    if (TableFromUtf16(t, out))
        return out;
    return FromUtf16Slow(t);
}
} // namespace gbk
