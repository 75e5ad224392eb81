#include "bulktextcolumn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr size_t kShortMax = 16;

std::uint32_t HashBytes(std::string_view s)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

size_t CommonPrefix(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + 8 <= n)
    {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return i + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        i += 8;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

size_t AsciiRun(const char* p, size_t i, size_t n)
{
    while (i + 8 <= n)
    {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}
} // namespace

void CBulkTextColumn::Reset()
{
    m_bHasLast = false;
    m_bChunksValid = false;
    m_strLastRaw.clear();
    m_strLast = CString();
    m_pLast = &m_strLast;
    m_strText.clear();
    m_chunks.clear();
    m_short = {};
}

const CString& CBulkTextColumn::Convert(std::string_view utf8)
{
    // An empty value may come with a null pointer, which memcmp must not get.
    if (m_bHasLast && utf8.size() == m_strLastRaw.size() &&
        (utf8.empty() || std::memcmp(utf8.data(), m_strLastRaw.data(), utf8.size()) == 0))
        return *m_pLast;
    if (utf8.size() <= kShortMax)
        return ConvertShort(utf8);
    int nUtf8 = 0;
    int nText = 0;
    if (m_bChunksValid)
    {
        // Start again at the last ASCII boundary inside the part shared with the previous value.
        const int nCommon = static_cast<int>(CommonPrefix(utf8, m_strLastRaw));
        auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), nCommon,
                                   [](int n, const CChunk& c) { return n < c.nUtf8; });
        if (it != m_chunks.begin())
        {
            --it;
            // At the very start of an ASCII run the new value may go on with the non-ASCII run
            // before it (a broken sequence there can be the start of a character here): that run
            // is converted again.
            if (it->bAscii && it->nUtf8 == nCommon && it != m_chunks.begin())
                --it;
            nUtf8 = it->bAscii ? nCommon : it->nUtf8;
            nText = it->nText + (nUtf8 - it->nUtf8);
            m_chunks.erase(it->bAscii && nUtf8 > it->nUtf8 ? it + 1 : it, m_chunks.end());
        }
    }
    if (nUtf8 == 0)
        m_chunks.clear();
    ConvertFrom(utf8, nUtf8, nText);
    m_strLastRaw.assign(utf8);
    m_strLast = CString(m_strText.data(), static_cast<int>(m_strText.size()));
    m_pLast = &m_strLast;
    m_bHasLast = true;
    m_bChunksValid = true;
    return m_strLast;
}

const CString& CBulkTextColumn::ConvertShort(std::string_view utf8)
{
    CShort& slot = m_short[HashBytes(utf8) % m_short.size()];
    if (!slot.bUsed || slot.strRaw != utf8)
    {
        m_chunks.clear();
        ConvertFrom(utf8, 0, 0);
        slot.strRaw.assign(utf8);
        slot.strText = CString(m_strText.data(), static_cast<int>(m_strText.size()));
        slot.bUsed = true;
    }
    m_strLastRaw.assign(utf8);
    m_pLast = &slot.strText; // not copied: the slot keeps it until this column's next short value
    m_bHasLast = true;
    m_bChunksValid = false; // m_strText may belong to another value now
    return slot.strText;
}

// Converts utf8 from byte nUtf8 on, appending to the first nText bytes of m_strText.
void CBulkTextColumn::ConvertFrom(std::string_view utf8, int nUtf8, int nText)
{
    m_strText.resize(static_cast<size_t>(nText));
    const char* p = utf8.data();
    const size_t n = utf8.size();
    size_t i = static_cast<size_t>(nUtf8);
    while (i < n)
    {
        const size_t nStart = i;
        const bool bAscii = static_cast<unsigned char>(p[i]) < 0x80;
        if (bAscii)
            i = AsciiRun(p, i, n);
        else
            while (i < n && static_cast<unsigned char>(p[i]) >= 0x80)
                ++i;
        const bool bContinues = bAscii && !m_chunks.empty() && m_chunks.back().bAscii;
        if (!bContinues)
            m_chunks.push_back({static_cast<int>(nStart), static_cast<int>(m_strText.size()), bAscii});
        if (bAscii)
            m_strText.append(p + nStart, i - nStart);
        else
            AppendWord(std::string_view(p + nStart, i - nStart));
    }
}

// Runs of non-ASCII bytes repeat (the same words in many labels): each is converted once.
void CBulkTextColumn::AppendWord(std::string_view word)
{
    CWord& slot = m_words[HashBytes(word) % m_words.size()];
    if (!slot.bUsed || slot.strRaw != word)
    {
        slot.strRaw.assign(word);
        slot.strText = gbk::FromUtf8(word);
        slot.bUsed = true;
    }
    m_strText.append(slot.strText);
}
