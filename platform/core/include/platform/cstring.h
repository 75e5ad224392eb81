// Text of the system: GB18030 bytes (GBK and the four-byte characters). Lengths and positions count bytes; a separator is found only
// where a character starts; "no case" folds single-byte ASCII letters only.
#pragma once

#include <atomic>
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace gbk
{
// Texts are GB18030: ASCII, the double-byte characters of GBK with the same bytes, and four-byte
// characters (lead, digit, lead, digit) for the rest of Unicode.
// A lead byte starts a multi-byte character (0x81-0xFE); the trail byte of a double-byte character
// may be any of 0x40-0xFE, including '@', '\\', '^' and letters.
inline bool IsLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}
inline bool IsDigitByte(unsigned char c)
{
    return c >= 0x30 && c <= 0x39;
}
// Length in bytes of the character starting at s[i] within n bytes (1, 2 or 4).
inline int CharLength(const char* s, int i, int n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    if (!IsLeadByte(p[i]) || i + 1 >= n)
        return 1;
    if (IsDigitByte(p[i + 1]) && i + 3 < n && IsLeadByte(p[i + 2]) && IsDigitByte(p[i + 3]))
        return 4;
    // A lead byte before a byte that cannot follow it (a line break, '=', ...) stands alone, so
    // that what follows is still found.
    return (p[i + 1] >= 0x40 && p[i + 1] != 0x7F && p[i + 1] != 0xFF) ? 2 : 1;
}
// Position of the first occurrence of sub starting at a character boundary at or after start, -1 if none.
// start is itself taken as a character boundary.
int Find(std::string_view s, std::string_view sub, int start = 0);
// Compares ignoring the letter case of single-byte characters; trail bytes are compared exactly.
int CompareNoCase(std::string_view a, std::string_view b);
// Largest length <= maxBytes that does not split a character.
int CutAtBoundary(std::string_view s, int maxBytes);

// Conversions at the edges; pure ASCII is copied as is. Every Unicode character has its GB18030
// form, so UTF-8 -> text -> UTF-8 gives back the same bytes. A byte of the UTF-8 input that is
// not part of valid UTF-8 is kept as a four-byte sequence that GB18030 leaves unassigned
// (FE 39 xx 3y), so that it stays distinct from every real text and ToUtf8 restores it;
// ToUtf16 shows it, like any other invalid sequence of the text, as U+FFFD.
std::string ToUtf8(std::string_view gbkText);
std::string FromUtf8(std::string_view utf8Text);
std::u16string ToUtf16(std::string_view gbkText);
std::string FromUtf16(std::u16string_view utf16Text);
// True when the text holds a kept invalid byte or a sequence that is not GB18030.
bool HasInvalidSequence(std::string_view gbkText);
} // namespace gbk

class CString
{
public:
    CString();
    CString(const char* psz); // null counts as empty
    CString(const char* p, int nLength);
    CString(std::string_view s);
    CString(const std::string& s);
    CString(char ch, int nRepeat);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* psz);

    int GetLength() const { return header()->nDataLength; }
    bool IsEmpty() const { return GetLength() == 0; }
    void Empty();
    const char* GetString() const { return m_pchData; }
    operator const char*() const { return m_pchData; }
    std::string_view View() const { return {m_pchData, static_cast<size_t>(GetLength())}; }
    std::string ToStdString() const { return std::string(View()); }
    char GetAt(int i) const { return m_pchData[i]; }

    CString& operator+=(const CString& s);
    CString& operator+=(const char* psz);
    CString& operator+=(char ch);
    CString& Append(const char* p, int n);

    int Compare(const char* psz) const;       // exact, byte order
    int CompareNoCase(const char* psz) const; // ASCII letters folded, GBK-aware

    int Find(char ch, int nStart = 0) const;
    int Find(const char* psz, int nStart = 0) const;

    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Right(int nCount) const;

    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& MakeUpper(); // ASCII letters only, never a trail byte
    CString& MakeLower();
    int Replace(const char* pszOld, const char* pszNew); // non-overlapping, at character boundaries

    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    static CString Formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    // Raw buffer access, as the platform's INI and list functions use it.
    char* GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

    std::string ToUtf8() const { return gbk::ToUtf8(View()); }
    static CString FromUtf8(std::string_view s) { return CString(gbk::FromUtf8(s)); }
    std::u16string ToUtf16() const { return gbk::ToUtf16(View()); }
    static CString FromUtf16(std::u16string_view s) { return CString(gbk::FromUtf16(s)); }

    // Counted block before the bytes (implementation detail).
    struct Header
    {
        std::atomic<int> nRefs; // -1 marks the shared empty text, never freed
        int nDataLength;
        int nAllocLength;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };

private:
    Header* header() const { return reinterpret_cast<Header*>(m_pchData) - 1; }
    void assign(const char* p, int n);
    void release();
    void makeUnique(int capacity);

    char* m_pchData; // points behind a counted header; shared until written
};

static_assert(sizeof(CString) == sizeof(void*), "CString is one pointer, as the page record expects");

inline bool operator==(const CString& a, const CString& b)
{
    return a.View() == b.View();
}
inline bool operator==(const CString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator!=(const CString& a, const CString& b)
{
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b)
{
    return !(a == b);
}
inline bool operator<(const CString& a, const CString& b)
{
    return a.View() < b.View();
}
#ifndef Q_MOC_RUN // moc cannot parse <compare>
// Byte order of the texts. Without it a <=> b (as std::pair and std::tuple use it) would compare
// the addresses that the conversion to const char* gives.
inline std::strong_ordering operator<=>(const CString& a, const CString& b)
{
    return a.View() <=> b.View();
}
#endif
CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);

// A list of texts with the operations the system uses.
class CStringArray
{
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    const CString& GetAt(int i) const { return m_items[static_cast<size_t>(i)]; }
    void SetAt(int i, const CString& s) { m_items[static_cast<size_t>(i)] = s; }
    CString& operator[](int i) { return m_items[static_cast<size_t>(i)]; }
    const CString& operator[](int i) const { return m_items[static_cast<size_t>(i)]; }
    int Add(const CString& s)
    {
        m_items.push_back(s);
        return GetSize() - 1;
    }
    void RemoveAll() { m_items.clear(); }
    void RemoveAt(int i, int nCount = 1)
    {
        m_items.erase(m_items.begin() + i, m_items.begin() + i + nCount);
    }
    void Reserve(int n) { m_items.reserve(static_cast<size_t>(n)); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<CString> m_items;
};
