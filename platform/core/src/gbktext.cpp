/*
 * Finds, compares and cuts GB18030 text by whole characters and converts it to and from UTF-8 and
 * UTF-16. DecodeAt turns the bytes at one position into a CDecoded, from which the converters
 * write the target form; AppendGb does the reverse. Both use CGbTables, which is filled from iconv
 * on first use and only read after that, while pure ASCII text bypasses it. Bytes of invalid UTF-8
 * become special four-byte codes in FromUtf8, and ToUtf8 turns these back into the same bytes.
 */
#include "platform/cstring.h"

#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace gbk
{
// Returns a byte offset, but tries only the starts of characters: looking for 5C in the bytes B0
// 5C compares at 0, steps by 2 and ends with -1. start therefore has to be a character boundary.
int Find(std::string_view s, std::string_view sub, int start)
{
    const int n = static_cast<int>(s.size());
    const int m = static_cast<int>(sub.size());
    // start may equal n, which is a valid end position but leaves no room for a match.
    if (m == 0 || start < 0 || start > n)
        return -1;
    for (int i = start; i + m <= n; i += CharLength(s.data(), i, n))
    {
        if (s.compare(static_cast<size_t>(i), static_cast<size_t>(m), sub) == 0)
            return i;
    }
    return -1;
}

// Folds by plain arithmetic, so the result does not depend on the locale.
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
    // neither; one state serves both. A four-byte character reads as two lead-trail pairs here,
    // which folds nothing: its trail bytes are digits and its third byte is no letter.
    bool bTrail = false;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = pa[i], cb = pb[i];
        if (ca == cb)
        {
            // A byte that follows a lead byte is its trail and cannot open a new pair, even if its
            // value lies in the lead range.
            bTrail = !bTrail && IsLeadByte(ca);
            continue;
        }
        // Only a byte that is a single-byte character is folded, never a trail byte.
        if (bTrail)
            return ca < cb ? -1 : 1;
        // Folding to lower case settles the order against the signs between the two alphabets: 'A'
        // counts as 0x61 and so comes after '_', which is 0x5F.
        const unsigned char fa = FoldAscii(ca), fb = FoldAscii(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        bTrail = false; // two letters differing in case only
    }
    // One text is the beginning of the other, apart from case, so the shorter one comes first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Gives the largest cut of at most maxBytes bytes that splits no character. For "a" followed by a
// two-byte character and maxBytes 2, i reaches 1, 1 + 2 exceeds 2, and the result is 1.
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
        // The length is taken against the full text, not maxBytes, so a character that crosses the
        // limit is seen whole and left out.
        int len = CharLength(s.data(), i, n);
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return i;
}

// ASCII bytes mean the same in GB18030 and UTF-8, so callers return such text without building the
// tables. An empty text counts as ASCII.
static bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

constexpr unsigned kSupplementaryFirst = 189000; // 90 30 81 30, U+10000
// Beyond U+10FFFF GB18030 assigns nothing; two ranges there are ours: characters of the BMP
// that glibc's table has no bytes for (the private-use points that GB18030-2022 moved), and the
// kept bytes of invalid UTF-8.
constexpr unsigned kUnmappedBmpFirst = 1237576; // E3 32 9A 36
// The unmapped range before it ends at 1237576 + 65536 = 1303112, so the two ranges do not
// overlap. The 128 kept bytes end at 1586467, below the 1587600 codes that four bytes can express.
constexpr unsigned kKeptByteFirst = 1586340;    // FE 39 81 30
constexpr char16_t kReplacement = 0xFFFD;

// Writes linear as digits of base 126, 10, 126 and 10, from first byte to last. For 189000 the
// remainders are 0, 0 and 0 and the leading digit is 15, giving 90 30 81 30. linear has to stay
// below 1587600, or the first byte passes FE.
static void FourBytes(unsigned linear, unsigned char* out)
{
    out[3] = static_cast<unsigned char>(0x30 + linear % 10);
    linear /= 10;
    out[2] = static_cast<unsigned char>(0x81 + linear % 126);
    linear /= 126;
    out[1] = static_cast<unsigned char>(0x30 + linear % 10);
    out[0] = static_cast<unsigned char>(0x81 + linear / 10);
}

// The inverse of FourBytes; the weights are 10, 10 * 126 and 10 * 126 * 10. The bytes 84 31 A4 39
// give 37800 + 1260 + 350 + 9 = 39419.
static unsigned Linear(const unsigned char* p)
{
    return (p[0] - 0x81u) * 12600 + (p[1] - 0x30u) * 1260 + (p[2] - 0x81u) * 10 + (p[3] - 0x30u);
}

// Tables between GB18030 and the Basic Multilingual Plane, made once from glibc's converter so that
// both ways agree with the compiler's own literals; the planes above follow by arithmetic.
class CGbTables
{
public:
    static const CGbTables& Get()
    {
        // The static is built once even when several threads arrive together, and as it is const,
        // later reads need no lock.
        static const CGbTables tables;
        return tables;
    }
    // 0 when the bytes are no character.
    char32_t DoubleByte(unsigned char lead, unsigned char trail) const { return m_double[(lead << 8) | trail]; }
    // The result is 0 both beyond the table and for a code without a character; DecodeAt then
    // tries the other ranges.
    char16_t FourByteBmp(unsigned linear) const { return linear < kBmpFourBytes ? m_four[linear] : 0; }
    // The GB18030 bytes of u (>= 0x80) as one number: up to 0xFFFF two bytes, above it four; 0 for none.
    std::uint32_t Encode(char16_t u) const { return m_encode[u]; }
    // The few characters above the BMP that the converter gives double-byte codes (FE51, ...); 0 for the rest.
    std::uint32_t EncodeAbove(char32_t u) const
    {
        // These code points do not fit the 16-bit index of m_encode, so they are looked up in a
        // list of their own.
        for (const auto& [code, bytes] : m_doubleAbove)
            if (code == u)
                return bytes;
        return 0;
    }

    // This is the number of table entries, one more than the highest linear value, 39419.
    static constexpr unsigned kBmpFourBytes = 39420; // 81 30 81 30 .. 84 31 A4 39

private:
    // The tables start at 0, which stands for no mapping. If a converter cannot be opened, its
    // tables simply stay that way.
    CGbTables() : m_double(65536, 0), m_four(kBmpFourBytes, 0), m_encode(65536, 0)
    {
        // Naming the byte order keeps iconv from writing a byte order mark, which DecodeOne would
        // count as extra output, and fixes how the bytes are put together.
        iconv_t toUnicode = iconv_open("UTF-32LE", "GB18030");
        iconv_t fromUnicode = iconv_open("GB18030", "UTF-16LE");
        if (toUnicode != kNoConverter)
        {
            for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
                for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
                    if (trail != 0x7F)
                    {
                        const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                        const char32_t u = DecodeOne(toUnicode, in, 2);
                        m_double[(lead << 8) | trail] = u;
                        // A code point above the BMP cannot be entered in m_encode, so its bytes
                        // are noted here for EncodeAbove().
                        if (u >= 0x10000)
                            m_doubleAbove.emplace_back(u, (lead << 8) | trail);
                    }
            for (unsigned linear = 0; linear < kBmpFourBytes; ++linear)
            {
                unsigned char in[4];
                FourBytes(linear, in);
                const char32_t u = DecodeOne(toUnicode, in, 4);
                // m_four holds 16-bit values; a larger result becomes 0 rather than being cut to a
                // wrong character.
                m_four[linear] = u < 0x10000 ? static_cast<char16_t>(u) : 0;
            }
            iconv_close(toUnicode);
        }
        if (fromUnicode != kNoConverter)
        {
            for (unsigned u = 0x80; u <= 0xFFFF; ++u)
                if (u < 0xD800 || u >= 0xE000)
                    m_encode[u] = EncodeOne(fromUnicode, static_cast<char16_t>(u));
            iconv_close(fromUnicode);
        }
    }

    // iconv_open reports failure with this value, not with a null pointer.
    static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

    // Converts n bytes, at most 4, and returns a code point only if they make up exactly one
    // character.
    static char32_t DecodeOne(iconv_t cd, const unsigned char* bytes, size_t n)
    {
        char in[4];
        std::memcpy(in, bytes, n);
        unsigned char out[8];
        char* src = in;
        char* dst = reinterpret_cast<char*>(out);
        size_t srcLeft = n, dstLeft = sizeof out;
        // A call without input puts the converter back into its initial state, so a failed
        // sequence cannot affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // All input must be used and exactly one 32-bit unit written. The output has room for two
        // units, so a sequence that yields two is noticed and refused.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
            sizeof out - dstLeft != 4)
            return 0;
        const char32_t u = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t(out[3]) << 24);
        // ASCII values are dropped too, since the tables cover only multi-byte codes and 0 has to
        // mean none.
        return (u < 0x80 || (u >= 0xD800 && u < 0xE000) || u > 0x10FFFF) ? 0 : u;
    }

    static std::uint32_t EncodeOne(iconv_t cd, char16_t u)
    {
        // The converter was opened for UTF-16LE, so the low byte goes first whatever the machine's
        // own byte order.
        char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        unsigned char out[8];
        char* src = in;
        char* dst = reinterpret_cast<char*>(out);
        size_t srcLeft = 2, dstLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return 0;
        const size_t n = sizeof out - dstLeft;
        // A two-byte code stays at or below 0xFFFF while a four-byte code has its lead byte in the
        // top bits, so AppendGb can tell them apart by size alone.
        if (n == 2)
            return (out[0] << 8) | out[1];
        if (n == 4)
            return (std::uint32_t(out[0]) << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
        return 0;
    }

    // Indexed by lead byte times 256 plus trail byte, so B0 A1 is found at 0xB0A1.
    std::vector<char32_t> m_double;
    std::vector<std::pair<char32_t, std::uint32_t>> m_doubleAbove;
    // Indexed by the value that Linear() computes.
    std::vector<char16_t> m_four;
    // Indexed by the code point; the entries hold the bytes with the first one highest.
    std::vector<std::uint32_t> m_encode;
};

static void AppendFour(std::string& out, unsigned linear)
{
    unsigned char b[4];
    FourBytes(linear, b);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// One decoded character of the text: a code point, a kept byte of invalid UTF-8, or nothing valid.
struct CDecoded
{
    enum Kind
    {
        Code,
        KeptByte,
        Invalid
    } kind;
    char32_t value;
    int nBytes;
};

// Decodes the character at i, which must be below n. nBytes is at least 1 even for invalid bytes,
// so a loop that adds it moves forward.
static CDecoded DecodeAt(const unsigned char* p, int i, int n, const CGbTables& tables)
{
    const unsigned char c = p[i];
    if (c < 0x80)
        return {CDecoded::Code, c, 1};
    const int len = CharLength(reinterpret_cast<const char*>(p), i, n);
    if (len == 2)
    {
        const char32_t u = tables.DoubleByte(c, p[i + 1]);
        // A pair of the right form without a character is still skipped as a whole, so its trail
        // byte is not read as ASCII.
        return u ? CDecoded{CDecoded::Code, u, 2} : CDecoded{CDecoded::Invalid, 0, 2};
    }
    if (len == 4)
    {
        const unsigned linear = Linear(p + i);
        if (const char16_t u = tables.FourByteBmp(linear))
            return {CDecoded::Code, u, 4};
        // The planes above the BMP follow in one run: 94 39 FC 36 is linear 251976, and 251976 -
        // 189000 + 0x10000 gives U+1F600.
        if (linear >= kSupplementaryFirst && linear < kSupplementaryFirst + 0x100000)
            return {CDecoded::Code, static_cast<char32_t>(0x10000 + linear - kSupplementaryFirst), 4};
        if (linear >= kUnmappedBmpFirst && linear < kUnmappedBmpFirst + 0x10000)
        {
            const char32_t u = linear - kUnmappedBmpFirst;
            // Accepts just those code points for which AppendGb would use this range. A character
            // that has regular bytes is refused here, as are surrogates and ASCII.
            if (u >= 0x80 && (u < 0xD800 || u >= 0xE000) && !tables.Encode(static_cast<char16_t>(u)))
                return {CDecoded::Code, u, 4};
        }
        // Undoes the mapping of FromUtf8: linear 1586340 stands for byte 0x80 and 1586467 for
        // 0xFF.
        if (linear >= kKeptByteFirst && linear < kKeptByteFirst + 0x80)
            return {CDecoded::KeptByte, static_cast<char32_t>(0x80 + linear - kKeptByteFirst), 4};
        return {CDecoded::Invalid, 0, 4};
    }
    // The high byte forms no two- or four-byte character here, so it alone is skipped and decoding
    // resumes at the next byte.
    return {CDecoded::Invalid, 0, 1};
}

// Splits the code point into groups of six bits behind a lead byte that tells the length: U+4E2D
// gives 4, 38 and 2D in hexadecimal, written as E4 B8 AD. u must not exceed U+10FFFF.
static void AppendUtf8(std::string& out, char32_t u)
{
    if (u < 0x80)
        out.push_back(static_cast<char>(u));
    else if (u < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    else if (u < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Writes the bytes that DecodeAt reads back. The caller has to replace surrogates beforehand,
// because DecodeAt refuses them in the unmapped range.
static void AppendGb(std::string& out, char32_t u, const CGbTables& tables)
{
    if (u < 0x80)
    {
        out.push_back(static_cast<char>(u));
        return;
    }
    std::uint32_t code = 0;
    if (u >= 0x10000)
    {
        // The double-byte list comes before the arithmetic, so these characters get the same bytes
        // as from the converter.
        code = tables.EncodeAbove(u);
        if (!code)
        {
            AppendFour(out, kSupplementaryFirst + static_cast<unsigned>(u - 0x10000));
            return;
        }
    }
    else
        code = tables.Encode(static_cast<char16_t>(u));
    // Only BMP characters arrive here with 0, since those above have returned already, so the sum
    // stays inside the 65536 codes of the range.
    if (!code)
    {
        AppendFour(out, kUnmappedBmpFirst + static_cast<unsigned>(u));
        return;
    }
    if (code <= 0xFFFF)
    {
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
        return;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((code >> shift) & 0xFF));
}

// Length of the valid UTF-8 sequence at p (shortest form, no surrogates, at most U+10FFFF), 0 if none.
static int Utf8SequenceLength(const unsigned char* p, size_t left, char32_t& u)
{
    const unsigned char c = p[0];
    // Tests k against left before reading, so a sequence cut off at the end of the text is refused
    // without reading past it.
    auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && p[k] >= lo && p[k] <= hi;
    };
    // C0 and C1 are left out because they could only encode values below 0x80, which have a
    // shorter form.
    if (c >= 0xC2 && c <= 0xDF && cont(1))
    {
        u = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF)
    {
        // After E0 the second byte starts at A0, as smaller values would fit two bytes; after ED
        // it ends at 9F, since A0 would begin the surrogates at U+D800.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2))
            return 0;
        u = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4)
    {
        // F0 90 begins at U+10000, below which three bytes suffice, and F4 8F ends at U+10FFFF.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2) || !cont(3))
            return 0;
        u = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return 4;
    }
    return 0;
}

std::string ToUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    const CGbTables& tables = CGbTables::Get();
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const int n = static_cast<int>(t.size());
    std::string out;
    // A two-byte character commonly becomes three bytes, hence the factor of 3/2. This is an
    // estimate, and the string grows if it falls short.
    out.reserve(t.size() * 3 / 2 + 4);
    for (int i = 0; i < n;)
    {
        const CDecoded d = DecodeAt(p, i, n, tables);
        // The raw byte goes out without encoding, which restores what FromUtf8 was given. Other
        // invalid bytes become U+FFFD.
        if (d.kind == CDecoded::KeptByte)
            out.push_back(static_cast<char>(d.value));
        else
            AppendUtf8(out, d.kind == CDecoded::Code ? d.value : kReplacement);
        i += d.nBytes;
    }
    return out;
}

std::string FromUtf8(std::string_view t)
{
    if (IsAscii(t))
        return std::string(t);
    const CGbTables& tables = CGbTables::Get();
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    std::string out;
    out.reserve(t.size() + 4);
    for (size_t i = 0; i < t.size();)
    {
        if (p[i] < 0x80)
        {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        char32_t u = 0;
        const int len = Utf8SequenceLength(p + i, t.size() - i, u);
        if (len == 0)
        {
            // Keeps one byte and tries again at the next, so a valid character right after a
            // broken one survives: E4 41 becomes the code for E4 followed by 'A'. The byte FF
            // becomes linear 1586340 + 127, written FE 39 8D 37.
            AppendFour(out, kKeptByteFirst + (p[i] - 0x80u));
            ++i;
            continue;
        }
        AppendGb(out, u, tables);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::u16string ToUtf16(std::string_view t)
{
    std::u16string out;
    out.reserve(t.size());
    if (IsAscii(t))
    {
        for (char c : t)
            out.push_back(static_cast<char16_t>(c));
        return out;
    }
    const CGbTables& tables = CGbTables::Get();
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const int n = static_cast<int>(t.size());
    for (int i = 0; i < n;)
    {
        const CDecoded d = DecodeAt(p, i, n, tables);
        // UTF-16 has no place for a kept byte, so it becomes U+FFFD here and, unlike in ToUtf8,
        // cannot be restored.
        const char32_t u = d.kind == CDecoded::Code ? d.value : kReplacement;
        if (u >= 0x10000)
        {
            // The 20 bits above 0x10000 are split in halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(u));
        i += d.nBytes;
    }
    return out;
}

std::string FromUtf16(std::u16string_view t)
{
    std::string out;
    out.reserve(t.size() * 2);
    bool bAscii = true;
    for (char16_t c : t)
        bAscii = bAscii && c < 0x80;
    if (bAscii)
    {
        for (char16_t c : t)
            out.push_back(static_cast<char>(c));
        return out;
    }
    const CGbTables& tables = CGbTables::Get();
    for (size_t i = 0; i < t.size(); ++i)
    {
        char32_t u = t[i];
        // A high surrogate counts only together with the low one after it; ++i consumes that
        // second unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000)
            u = 0x10000 + ((u - 0xD800) << 10) + (t[++i] - 0xDC00);
        else if (u >= 0xD800 && u < 0xE000)
            u = kReplacement; // a lone surrogate is no character
        AppendGb(out, u, tables);
    }
    return out;
}

// Kept bytes of invalid UTF-8 count as invalid too, although ToUtf8 can restore them. The scan
// ends at the first finding.
bool HasInvalidSequence(std::string_view t)
{
    if (IsAscii(t))
        return false;
    const CGbTables& tables = CGbTables::Get();
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const int n = static_cast<int>(t.size());
    for (int i = 0; i < n;)
    {
        const CDecoded d = DecodeAt(p, i, n, tables);
        if (d.kind != CDecoded::Code)
            return true;
        i += d.nBytes;
    }
    return false;
}
} // namespace gbk
