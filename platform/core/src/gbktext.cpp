#include "platform/cstring.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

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
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    int i = 0;
    bool trailA = false, trailB = false;
    for (; i < na && i < nb; ++i)
    {
        unsigned char ca = static_cast<unsigned char>(a[static_cast<size_t>(i)]);
        unsigned char cb = static_cast<unsigned char>(b[static_cast<size_t>(i)]);
        // Only a byte that is a single-byte character is folded, never a trail byte.
        unsigned char fa = trailA ? ca : FoldAscii(ca);
        unsigned char fb = trailB ? cb : FoldAscii(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        trailA = !trailA && IsLeadByte(ca);
        trailB = !trailB && IsLeadByte(cb);
    }
    if (na == nb)
        return 0;
    return na < nb ? -1 : 1;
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

std::string ToUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    return GbkToUtf8().Run(t.data(), t.size(), OneByte, "?");
}

std::string FromUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    return DropFourByteSequences(Utf8ToGbk().Run(t.data(), t.size(), Utf8Length, "?"));
}

std::u16string ToUtf16(std::string_view t)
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

std::string FromUtf16(std::u16string_view t)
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
} // namespace gbk
