/*
 * Implements a reference-counted byte string whose m_pchData points at the characters stored right
 * behind a Header in the same block. Copying shares the block and raises its count. Code that
 * writes characters in place first calls makeUnique, while other changes build a new block and
 * swap or assign it in. Empty texts start on one static block with a negative count, which copying
 * and release() leave alone. Searching and case work go through the gbk functions, so that half of
 * a double-byte character is not taken for a character.
 */
#include "platform/cstring.h"

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>


// Raw storage in which EmptyHeader() constructs a Header followed by one terminator. The alignment
// is needed because a Header is built in a plain byte array.
alignas(std::max_align_t) static unsigned char g_emptyBlock[64];

// The shared empty text lives in a static block; its reference count is never changed.
static CString::Header* EmptyHeader()
{
    // A function-local static is built on first use and by one thread only, so CString objects in
    // other static initialisers can rely on it.
    static CString::Header* h = []
    {
        auto* p = reinterpret_cast<CString::Header*>(g_emptyBlock);
        new (p) CString::Header{};
        // A negative count marks the block as not counted: the copy constructor and release() test
        // for it. As it is not 1 either, makeUnique() gives a writer a new block instead of this
        // one.
        p->nRefs.store(-1);
        p->nDataLength = 0;
        p->nAllocLength = 0;
        p->data()[0] = '\0';
        return p;
    }();
    return h;
}

// The capacity leaves out the terminator, for which one more byte is allocated. The caller gets
// the single reference and has to set the length after filling the data.
static CString::Header* AllocHeader(int capacity)
{
    void* mem = std::malloc(sizeof(CString::Header) + static_cast<size_t>(capacity) + 1);
    if (!mem)
        throw std::bad_alloc();
    auto* h = new (mem) CString::Header{};
    h->nRefs.store(1, std::memory_order_relaxed);
    h->nDataLength = 0;
    h->nAllocLength = capacity;
    h->data()[0] = '\0';
    return h;
}


CString::CString() : m_pchData(EmptyHeader()->data()) {}

// Delegating to the default constructor first gives m_pchData a valid header, which assign() needs
// because it releases the old block. A null pointer leaves the text empty.
CString::CString(const char* psz) : CString()
{
    if (psz)
        assign(psz, static_cast<int>(std::strlen(psz)));
}

// The length decides, not a terminator, so the bytes may include NUL. A null pointer or a length
// of 0 or less gives the empty text.
CString::CString(const char* p, int nLength) : CString()
{
    if (p && nLength > 0)
        assign(p, nLength);
}

CString::CString(std::string_view s) : CString(s.data(), static_cast<int>(s.size())) {}
CString::CString(const std::string& s) : CString(s.data(), static_cast<int>(s.size())) {}

CString::CString(char ch, int nRepeat) : CString()
{
    if (nRepeat <= 0)
        return;
    // The text still sits on the shared empty block here, so this allocates a block of its own
    // before memset writes.
    makeUnique(nRepeat);
    std::memset(m_pchData, ch, static_cast<size_t>(nRepeat));
    header()->nDataLength = nRepeat;
    m_pchData[nRepeat] = '\0';
}

// Shares the block instead of copying bytes. Relaxed order is enough for the increment because
// other already holds a reference that keeps the block alive.
CString::CString(const CString& other) : m_pchData(other.m_pchData)
{
    Header* h = header();
    if (h->nRefs.load(std::memory_order_relaxed) >= 0)
        h->nRefs.fetch_add(1, std::memory_order_relaxed);
}

CString::CString(CString&& other) noexcept : m_pchData(other.m_pchData)
{
    // The moved-from text must give up the block, or both destructors would drop the same
    // reference.
    other.m_pchData = EmptyHeader()->data();
}

CString::~CString()
{
    release();
}

// Drops this object's reference and leaves it on the empty block, so it stays usable afterwards;
// Empty() relies on that.
void CString::release()
{
    Header* h = header();
    if (h->nRefs.load(std::memory_order_relaxed) < 0)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' earlier accesses finish before the memory is
    // freed.
    if (h->nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        h->~Header();
        std::free(h);
    }
    m_pchData = EmptyHeader()->data();
}

CString& CString::operator=(const CString& other)
{
    // Equal pointers cover self-assignment as well as two texts that already share a block.
    if (m_pchData == other.m_pchData)
        return *this;
    CString copy(other);
    std::swap(m_pchData, copy.m_pchData);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    // The old text moves into other and lives until that object is destroyed or changed.
    std::swap(m_pchData, other.m_pchData);
    return *this;
}

CString& CString::operator=(const char* psz)
{
    // The copy is complete before the old block goes, so psz may point into this very text.
    CString copy(psz);
    std::swap(m_pchData, copy.m_pchData);
    return *this;
}

void CString::Empty()
{
    release();
}

// Makes this text the sole owner of a buffer with room for capacity bytes, keeping the content.
void CString::makeUnique(int capacity)
{
    Header* h = header();
    int len = h->nDataLength;
    // The acquire load pairs with the decrement in release(): once the count reads 1, the former
    // owners are done with the block and it may be written in place.
    if (h->nRefs.load(std::memory_order_acquire) == 1 && h->nAllocLength >= capacity)
        return;
    int cap = capacity;
    // A capacity below the current length is raised to it, so the content is not cut.
    if (cap < len)
        cap = len;
    Header* n = AllocHeader(cap);
    std::memcpy(n->data(), m_pchData, static_cast<size_t>(len) + 1);
    n->nDataLength = len;
    // The old block may be freed here, so this has to follow the memcpy that reads from it.
    // release() also resets m_pchData, which is why the new pointer is stored last.
    release();
    m_pchData = n->data();
}

// Takes a new block even when the old one would fit. Since the old one is released after the copy,
// p may point into it.
void CString::assign(const char* p, int n)
{
    Header* h = AllocHeader(n);
    std::memcpy(h->data(), p, static_cast<size_t>(n));
    h->data()[n] = '\0';
    h->nDataLength = n;
    release();
    m_pchData = h->data();
}

CString& CString::Append(const char* p, int n)
{
    if (!p || n <= 0)
        return *this;
    int len = GetLength();
    // p may point into our own buffer
    std::string_view add(p, static_cast<size_t>(n));
    std::string keep;
    if (p >= m_pchData && p <= m_pchData + len)
    {
        // makeUnique() below may free the block p points into, as when a text is appended to
        // itself, so the bytes are saved first.
        keep.assign(add);
        add = keep;
    }
    Header* h = header();
    int need = len + n;
    // Growing by half beyond the need spares repeated appends a copy each time: a need of 10 gets
    // 16 bytes, a need of 20 gets 30.
    if (h->nRefs.load(std::memory_order_acquire) != 1 || h->nAllocLength < need)
        makeUnique(need < 16 ? 16 : need + need / 2);
    std::memcpy(m_pchData + len, add.data(), add.size());
    // The header is fetched again because makeUnique() may have replaced the block h refers to.
    header()->nDataLength = need;
    m_pchData[need] = '\0';
    return *this;
}

CString& CString::operator+=(const CString& s)
{
    return Append(s.m_pchData, s.GetLength());
}
CString& CString::operator+=(const char* psz)
{
    return psz ? Append(psz, static_cast<int>(std::strlen(psz))) : *this;
}
CString& CString::operator+=(char ch)
{
    return Append(&ch, 1);
}

// Compares bytes as unsigned values and reduces the result to -1, 0 or 1. Null counts as the empty
// text.
int CString::Compare(const char* psz) const
{
    std::string_view b = psz ? std::string_view(psz) : std::string_view();
    int c = View().compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* psz) const
{
    return gbk::CompareNoCase(View(), psz ? std::string_view(psz) : std::string_view());
}

int CString::Find(char ch, int nStart) const
{
    // The search moves by whole characters, so a trail byte with the same value as ch is no hit.
    return gbk::Find(View(), std::string_view(&ch, 1), nStart);
}

int CString::Find(const char* psz, int nStart) const
{
    if (!psz || !*psz)
        return -1;
    return gbk::Find(View(), psz, nStart);
}

// Counts bytes, not characters. A count that covers the whole text returns a copy sharing the
// block.
CString CString::Left(int nCount) const
{
    if (nCount <= 0)
        return {};
    if (nCount >= GetLength())
        return *this;
    return CString(m_pchData, nCount);
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

// Clamps the range to the text: Mid(4, 10) of "abcdef" has 6 - 4 = 2 bytes left and gives "ef". A
// negative start becomes 0 while nCount stays as given.
CString CString::Mid(int nFirst, int nCount) const
{
    int len = GetLength();
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst >= len || nCount <= 0)
        return {};
    // Comparing with len - nFirst avoids the sum nFirst + nCount, which could overflow for a huge
    // count.
    if (nCount > len - nFirst)
        nCount = len - nFirst;
    if (nFirst == 0 && nCount == len)
        return *this;
    return CString(m_pchData + nFirst, nCount);
}

CString CString::Right(int nCount) const
{
    int len = GetLength();
    if (nCount <= 0)
        return {};
    if (nCount >= len)
        return *this;
    return CString(m_pchData + len - nCount, nCount);
}

static bool IsSpace(unsigned char c)
{
    // The range from tab to carriage return is 9 to 13, which also takes in line feed, vertical
    // tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

CString& CString::TrimLeft()
{
    int len = GetLength(), i = 0;
    while (i < len && IsSpace(static_cast<unsigned char>(m_pchData[i])))
        ++i;
    // Assigns only when something was trimmed, so an unchanged text keeps its block.
    if (i > 0)
        *this = Mid(i);
    return *this;
}

CString& CString::TrimRight()
{
    // A trail byte is never white space (0x40-0xFE), so trimming from the end is safe.
    int len = GetLength(), n = len;
    while (n > 0 && IsSpace(static_cast<unsigned char>(m_pchData[n - 1])))
        --n;
    if (n < len)
        *this = Left(n);
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

// Adds delta to the single-byte characters between from and to; for MakeUpper 'a' is 97 and 97 -
// 32 gives 65, 'A'.
static void MapAscii(CString& s, char from, char to, int delta)
{
    std::string_view v = s.View();
    std::string out(v);
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // A trail byte can have the value of an ASCII letter, so it is skipped together with its
        // lead byte; changing it would turn the character into another one.
        if (gbk::IsLeadByte(c) && i + 1 < out.size())
        {
            ++i;
            continue;
        }
        if (c >= static_cast<unsigned char>(from) && c <= static_cast<unsigned char>(to))
        {
            out[i] = static_cast<char>(c + delta);
            changed = true;
        }
    }
    if (changed)
        s = CString(out);
}

CString& CString::MakeUpper()
{
    MapAscii(*this, 'a', 'z', 'A' - 'a');
    return *this;
}

CString& CString::MakeLower()
{
    MapAscii(*this, 'A', 'Z', 'a' - 'A');
    return *this;
}

// Replaces hits from left to right without overlap and does not search the inserted text again. In
// "aaa" with "aa" replaced by "b", the hit at 0 moves pos to 2, no further hit fits, and the
// remaining "a" gives "ba" with a count of 1. A null pszNew deletes the hits.
int CString::Replace(const char* pszOld, const char* pszNew)
{
    if (!pszOld || !*pszOld)
        return 0;
    std::string_view from(pszOld), to(pszNew ? pszNew : "");
    std::string out;
    int count = 0, pos = 0;
    std::string_view v = View();
    for (;;)
    {
        int hit = gbk::Find(v, from, pos);
        if (hit < 0)
            break;
        out.append(v.substr(static_cast<size_t>(pos), static_cast<size_t>(hit - pos)));
        out.append(to);
        pos = hit + static_cast<int>(from.size());
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(v.substr(static_cast<size_t>(pos)));
    *this = CString(out);
    return count;
}

// Formats in two passes, the first only measuring the length. The result is built apart from this
// text, so an argument may point into it.
void CString::FormatV(const char* fmt, va_list args)
{
    va_list copy;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args
    // remains for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0)
    {
        Empty();
        return;
    }
    // The extra byte takes the terminator that vsnprintf writes; the resize below removes it from
    // the length.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    buf.resize(static_cast<size_t>(n));
    *this = CString(buf);
}

void CString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

CString CString::Formatted(const char* fmt, ...)
{
    CString s;
    va_list args;
    va_start(args, fmt);
    s.FormatV(fmt, args);
    va_end(args);
    return s;
}

// Returns a buffer owned by this text alone, with its content kept and room for nMinLength bytes
// plus a terminator. The recorded length does not change until ReleaseBuffer() is called.
char* CString::GetBuffer(int nMinLength)
{
    makeUnique(nMinLength > GetLength() ? nMinLength : GetLength());
    return m_pchData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    makeUnique(GetLength());
    Header* h = header();
    // A negative length asks for the text up to the first NUL; the search stops at the capacity in
    // case the caller wrote none.
    if (nNewLength < 0)
        nNewLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(h->nAllocLength)));
    // With the length held to the capacity, the terminator lands at most on the extra byte that
    // AllocHeader() adds.
    if (nNewLength > h->nAllocLength)
        nNewLength = h->nAllocLength;
    h->nDataLength = nNewLength;
    m_pchData[nNewLength] = '\0';
}

CString operator+(const CString& a, const CString& b)
{
    // r shares the block of a until the append, which finds a second owner and moves r to its own
    // block, so a keeps its text.
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}
