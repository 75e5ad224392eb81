#include "childrowindex.h"

#include "roworder.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace
{
// ASCII capitals of eight bytes to small letters. Trail bytes of double-byte characters fold too:
// the hash only has to agree for texts that are equal ignoring case, which it still does.
std::uint64_t FoldWord(std::uint64_t w)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // With the top bit of each byte cleared, the additions below cannot carry into the next byte:
    // at most 0x7F + 0x3F = 0xBE.
    const std::uint64_t low = w & (0x7F * kOnes);
    const std::uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
    const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
    // Bit 7 stays set just for bytes from 'A' to 'Z'; ~w rules out bytes such as 0xC1, whose low
    // bits look like 'A'. Shifted by two it is 0x20, the case bit: 0x41 becomes 0x61, while '['
    // (0x5B) is stopped by pastZ.
    const std::uint64_t upper = atLeastA & ~pastZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t w)
{
    // Each step can be undone for a known word (the multipliers are odd, the rotation loses
    // nothing), so from one state two different folded words never lead to the same next state.
    h ^= FoldWord(w) * 0x9E3779B97F4A7C15ull;
    h = (h << 27) | (h >> 37);
    return h * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
}

std::uint32_t Tag(std::uint64_t nHash)
{
    // The slot position comes from the low bits of the hash, so the high bits tell apart groups
    // that landed near each other.
    return static_cast<std::uint32_t>(nHash >> 32);
}

// Equal ignoring letter case. Neighbouring paths mostly differ near their ends: that is looked at
// first, folding every letter byte, which can only find texts equal that are not.
bool SamePathNoCase(const CString& a, const CString& b)
{
    const int n = a.GetLength();
    if (n != b.GetLength())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(a.GetString());
    const auto* q = reinterpret_cast<const unsigned char*>(b.GetString());
    for (int i = n - 1; i >= 0; --i)
    {
        const unsigned char x = p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i];
        const unsigned char y = q[i] >= 'A' && q[i] <= 'Z' ? q[i] + 32 : q[i];
        if (x != y)
            return false;
    }
    // The loop also folded trail bytes, so 0xB0 0x41 and 0xB0 0x61 pass it although they are
    // different characters; the comparison by character decides.
    return std::memcmp(p, q, static_cast<size_t>(n)) == 0 || gbk::CompareNoCase(a.View(), b.View()) == 0;
}

bool SameText(const char* a, const char* b, int n)
{
    // Both texts must have n bytes: the caller compares the lengths first.
    return std::memcmp(a, b, static_cast<size_t>(n)) == 0 ||
           gbk::CompareNoCase(std::string_view(a, static_cast<size_t>(n)),
                              std::string_view(b, static_cast<size_t>(n))) == 0;
}
} // namespace

void CChildRowIndex::CPathHash::Feed(const char* p, int n)
{
    nLength += n;
    // Completes the word an earlier piece left open. Byte k goes to bits 8k, as memcpy loads it on
    // a little-endian machine, so 5 bytes and then 6 give the same state as 11 at once: three fill
    // the word, three stay pending.
    while (n > 0 && nPendingBytes > 0)
    {
        nPending |= std::uint64_t(static_cast<unsigned char>(*p++)) << (8 * nPendingBytes);
        --n;
        if (++nPendingBytes == 8)
        {
            nState = Mix(nState, nPending);
            nPending = 0;
            nPendingBytes = 0;
        }
    }
    for (; n >= 8; n -= 8, p += 8)
    {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        nState = Mix(nState, w);
    }
    for (; n > 0; --n)
        nPending |= std::uint64_t(static_cast<unsigned char>(*p++)) << (8 * nPendingBytes++);
}

std::uint64_t CChildRowIndex::CPathHash::Final() const
{
    // The length separates texts that differ only in trailing zero bytes, which the padding of the
    // last word would hide. The state itself is not changed, so a saved hash can be fed further.
    std::uint64_t h = Mix(nState, nPending) ^ static_cast<std::uint64_t>(nLength);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

CChildRowIndex::CPathHash CChildRowIndex::CPrefixHash::Of(const CString& strText)
{
    const char* p = strText.GetString();
    const int n = strText.GetLength();
    const char* q = m_strLast.GetString();
    const int nShared = std::min(n, m_strLast.GetLength());
    int nWords = 0;
    // m_words[i] is the state after i + 1 words. If two texts of 20 bytes share their first 17,
    // two words are kept and hashing resumes at byte 16. The bytes are compared exactly; a word
    // differing only in case is hashed again to the same state.
    while (nWords < static_cast<int>(m_words.size()) && 8 * (nWords + 1) <= nShared &&
           std::memcmp(p + 8 * nWords, q + 8 * nWords, 8) == 0)
        ++nWords;
    m_words.resize(static_cast<size_t>(nWords));
    CPathHash hash;
    if (nWords > 0)
        hash.nState = m_words.back();
    for (int i = nWords; 8 * (i + 1) <= n; ++i)
    {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        hash.nState = Mix(hash.nState, w);
        m_words.push_back(hash.nState);
    }
    // Feed adds only the bytes it is given, so the length must already count the whole words.
    hash.nLength = 8 * static_cast<int>(m_words.size());
    hash.Feed(p + hash.nLength, n - hash.nLength);
    m_strLast = strText;
    return hash;
}

void CChildRowIndex::Clear()
{
    m_pPathNames = nullptr;
    m_pCodes = nullptr;
    m_runs.clear();
    m_groups.clear();
    m_slots.clear();
    m_merged.clear();
    m_bChanged = false;
    m_bSorted = false;
    m_sortedPaths.clear();
}

void CChildRowIndex::Build(const CSharedTextList& pathNames, const CStringArray& codes)
{
    Clear();
    m_pPathNames = &pathNames;
    m_pCodes = &codes;
    const int nRows = pathNames.GetSize();
    // Runs: the rows of one path side by side, also when their letter case differs.
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        // Equal text ids settle the common case without reading the texts.
        if (nRow > 0 && pathNames.GetTextId(nRow) == pathNames.GetTextId(nRow - 1))
            continue;
        if (nRow > 0 && SamePathNoCase(pathNames[nRow - 1], pathNames[nRow]))
            continue;
        m_runs.push_back({nRow, -1});
    }
    // There are never more groups than runs, so the table needs no growing and always keeps a free
    // slot, which ends every probe: 100 runs get 256 slots.
    m_slots.assign(TableSize(m_runs.size()), CSlot{0, -1});
    m_groups.reserve(m_runs.size());
    std::unordered_map<int, std::vector<int>> extraRuns; // group -> its later runs
    CPrefixHash prefixHash;
    for (size_t nRun = 0; nRun < m_runs.size(); ++nRun)
    {
        CRun& run = m_runs[nRun];
        const int nEnd = nRun + 1 < m_runs.size() ? m_runs[nRun + 1].nFirst : nRows;
        const CString& strPath = pathNames[run.nFirst];
        const CPathHash hash = prefixHash.Of(strPath);
        const std::uint64_t nHash = hash.Final();
        // Looked up before inserting: a hit means that an earlier run, not adjacent, has the same
        // path. This run then joins that group instead of founding one.
        run.nGroup = Lookup(nHash, strPath.GetString(), strPath.GetLength());
        if (run.nGroup >= 0)
        {
            extraRuns[run.nGroup].push_back(static_cast<int>(nRun));
            continue;
        }
        run.nGroup = static_cast<int>(m_groups.size());
        m_groups.push_back(
            {hash, nHash, strPath.GetString(), strPath.GetLength(), run.nFirst, nEnd - run.nFirst});
        Insert(run.nGroup);
    }
    for (auto& [nGroup, runs] : extraRuns)
    {
        CGroup& group = m_groups[static_cast<size_t>(nGroup)];
        std::vector<int> rows;
        // nCount still covers the first run alone here; it becomes the total only after the rows
        // are collected. Runs of rows 0 to 2 and 7 to 8 give five merged rows.
        for (int i = 0; i < group.nCount; ++i)
            rows.push_back(group.nFirst + i);
        for (int nRun : runs)
        {
            const int nEnd = nRun + 1 < static_cast<int>(m_runs.size()) ? m_runs[nRun + 1].nFirst : nRows;
            for (int nRow = m_runs[nRun].nFirst; nRow < nEnd; ++nRow)
                rows.push_back(nRow);
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [&codes](int a, int b)
                         { return CRowOrder::CompareAsDatabase(codes[a].View(), codes[b].View()) < 0; });
        group.nMerged = static_cast<int>(m_merged.size());
        group.nCount = static_cast<int>(rows.size());
        m_merged.insert(m_merged.end(), rows.begin(), rows.end());
    }
}

void CChildRowIndex::Build(const CSharedTextList& pathNames, const CStringArray& codes,
                           const CKnownGroups& groups)
{
    Clear();
    m_pPathNames = &pathNames;
    m_pCodes = &codes;
    const size_t nGroups = groups.hashes.size();
    m_slots.assign(TableSize(nGroups), CSlot{0, -1});
    m_runs.reserve(nGroups);
    m_groups.reserve(nGroups);
    for (size_t g = 0; g < nGroups; ++g)
    {
        // The first rows must ascend from row 0, because FindChildGroup searches m_runs by them.
        // Each group is a single run, so nothing is merged.
        const int nFirst = groups.firstRows[g];
        const CPathHash& hash = groups.hashes[g];
        m_runs.push_back({nFirst, static_cast<int>(g)});
        // The hash knows the path's length: its text is not looked at.
        m_groups.push_back({hash, hash.Final(), pathNames[nFirst].GetString(), hash.nLength, nFirst,
                            groups.firstRows[g + 1] - nFirst});
        Insert(static_cast<int>(g));
    }
}

void CChildRowIndex::Insert(int nGroup)
{
    // The size is a power of two, so the mask replaces a modulo. The group must already be in
    // m_groups, where its hash is read.
    const size_t nMask = m_slots.size() - 1;
    const std::uint64_t nHash = m_groups[static_cast<size_t>(nGroup)].nHash;
    size_t i = nHash & nMask;
    while (m_slots[i].nGroup >= 0)
        i = (i + 1) & nMask;
    m_slots[i] = {Tag(nHash), nGroup};
}

int CChildRowIndex::Lookup(std::uint64_t nHash, const char* pPath, int nLength) const
{
    // Before Build and after Clear there are no slots, and the mask would wrap around.
    if (m_slots.empty())
        return -1;
    const size_t nMask = m_slots.size() - 1;
    for (size_t i = nHash & nMask; m_slots[i].nGroup >= 0; i = (i + 1) & nMask)
    {
        if (m_slots[i].nTag != Tag(nHash))
            continue;
        const CGroup& group = m_groups[static_cast<size_t>(m_slots[i].nGroup)];
        if (group.nHash != nHash)
            continue;
        if (group.nPathLength == nLength && SameText(group.pPath, pPath, nLength))
            return m_slots[i].nGroup;
    }
    return -1;
}

// As Lookup for the text strPath + strCode + "\", without building it unless letter case differs.
int CChildRowIndex::LookupChild(std::uint64_t nHash, const CString& strPath, const CString& strCode) const
{
    if (m_slots.empty())
        return -1;
    const int nPath = strPath.GetLength();
    const int nCode = strCode.GetLength();
    const size_t nMask = m_slots.size() - 1;
    for (size_t i = nHash & nMask; m_slots[i].nGroup >= 0; i = (i + 1) & nMask)
    {
        if (m_slots[i].nTag != Tag(nHash))
            continue;
        const CGroup& group = m_groups[static_cast<size_t>(m_slots[i].nGroup)];
        if (group.nHash != nHash)
            continue;
        // The extra one is the backslash: path "a\" with code "b1" needs a group path of 5 bytes,
        // "a\b1\".
        if (group.nPathLength != nPath + nCode + 1)
            continue;
        const char* p = group.pPath;
        if (std::memcmp(p, strPath.GetString(), static_cast<size_t>(nPath)) == 0 &&
            std::memcmp(p + nPath, strCode.GetString(), static_cast<size_t>(nCode)) == 0 &&
            p[nPath + nCode] == '\\')
            return m_slots[i].nGroup;
        const CString strPrefix = strPath + strCode + "\\";
        if (gbk::CompareNoCase(std::string_view(p, static_cast<size_t>(group.nPathLength)),
                               strPrefix.View()) == 0)
            return m_slots[i].nGroup;
    }
    return -1;
}

int CChildRowIndex::GroupOfPath(const CString& strPath) const
{
    if (!m_pPathNames)
        return -1;
    CPathHash hash;
    hash.Feed(strPath.GetString(), strPath.GetLength());
    return Lookup(hash.Final(), strPath.GetString(), strPath.GetLength());
}

// A group whose rows have all gone stays for rows that come back; it is not found.
int CChildRowIndex::FindGroup(const CString& strPath) const
{
    const int nGroup = GroupOfPath(strPath);
    return nGroup >= 0 && m_groups[static_cast<size_t>(nGroup)].nCount > 0 ? nGroup : -1;
}

int CChildRowIndex::FindChildGroup(int nRow) const
{
    if (!m_pPathNames || nRow < 0 || nRow >= m_pPathNames->GetSize())
        return -1;
    if (m_bChanged)
    {
        const int nGroup = GroupOfPath((*m_pPathNames)[nRow]);
        return nGroup >= 0 ? FindChildGroup(nGroup, nRow) : -1;
    }
    const auto run = std::upper_bound(m_runs.begin(), m_runs.end(), nRow,
                                      [](int n, const CRun& r) { return n < r.nFirst; }) -
                     1;
    return FindChildGroup(run->nGroup, nRow);
}

int CChildRowIndex::FindChildGroup(int nGroup, int nRow) const
{
    const CString& strCode = (*m_pCodes)[nRow];
    CPathHash hash = m_groups[static_cast<size_t>(nGroup)].hash;
    hash.Feed(strCode.GetString(), strCode.GetLength());
    hash.Feed("\\", 1);
    const int nChild = LookupChild(hash.Final(), (*m_pPathNames)[nRow], strCode);
    return nChild >= 0 && m_groups[static_cast<size_t>(nChild)].nCount > 0 ? nChild : -1;
}

void CChildRowIndex::Fold(std::string_view text, std::string& out)
{
    out.assign(text);
    bool bTrail = false;
    for (char& c : out)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (!bTrail && byte >= 'A' && byte <= 'Z')
            c = static_cast<char>(byte - 'A' + 'a');
        bTrail = !bTrail && gbk::IsLeadByte(byte);
    }
}

namespace
{
std::uint64_t CodeHash(const CString& strCode)
{
    CChildRowIndex::CPathHash hash;
    hash.Feed(strCode.GetString(), strCode.GetLength());
    return hash.Final();
}
} // namespace

void CChildRowIndex::AddRowsOf(const CGroup& group, std::vector<int>& rows) const
{
    if (group.pChanged)
    {
        for (const auto& [nHash, nRow] : group.pChanged->byCode)
            rows.push_back(nRow);
        return;
    }
    for (int i = 0; i < group.nCount; ++i)
        rows.push_back(group.nMerged >= 0 ? m_merged[static_cast<size_t>(group.nMerged + i)]
                                          : group.nFirst + i);
}

// The group's rows by Code, taken from where Build left them: only rows that have not moved yet.
CChildRowIndex::CChanged& CChildRowIndex::Changed(int nGroup)
{
    CGroup& group = m_groups[static_cast<size_t>(nGroup)];
    if (!group.pChanged)
    {
        std::vector<int> rows;
        AddRowsOf(group, rows);
        auto pChanged = std::make_unique<CChanged>();
        pChanged->byCode.reserve(rows.size());
        for (int nRow : rows)
            pChanged->byCode.emplace(CodeHash((*m_pCodes)[nRow]), nRow);
        group.pChanged = std::move(pChanged);
    }
    return *group.pChanged;
}

int CChildRowIndex::ChangedRow(const CGroup& group, int i) const
{
    CChanged& changed = *group.pChanged;
    if (!changed.bOrdered)
    {
        changed.ordered.clear();
        AddRowsOf(group, changed.ordered);
        const CStringArray& codes = *m_pCodes;
        std::sort(changed.ordered.begin(), changed.ordered.end(),
                  [&codes](int a, int b)
                  {
                      const int nOrder = CRowOrder::CompareAsDatabase(codes[a].View(), codes[b].View());
                      return nOrder != 0 ? nOrder < 0 : a < b;
                  });
        changed.bOrdered = true;
    }
    return changed.ordered[static_cast<size_t>(i)];
}

void CChildRowIndex::Unlink(int nRow)
{
    m_bChanged = true;
    const int nGroup = GroupOfPath((*m_pPathNames)[nRow]);
    if (nGroup < 0)
        return;
    CChanged& changed = Changed(nGroup);
    const auto range = changed.byCode.equal_range(CodeHash((*m_pCodes)[nRow]));
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == nRow)
        {
            changed.byCode.erase(it);
            changed.bOrdered = false;
            --m_groups[static_cast<size_t>(nGroup)].nCount;
            return;
        }
    }
}

void CChildRowIndex::Link(int nRow)
{
    m_bChanged = true;
    const CString& strPath = (*m_pPathNames)[nRow];
    int nGroup = GroupOfPath(strPath);
    if (nGroup < 0)
    {
        nGroup = static_cast<int>(m_groups.size());
        auto pChanged = std::make_unique<CChanged>();
        pChanged->strPath = strPath;
        CPathHash hash;
        hash.Feed(strPath.GetString(), strPath.GetLength());
        CGroup group{hash, hash.Final(), pChanged->strPath.GetString(), strPath.GetLength(), -1, 0};
        group.pChanged = std::move(pChanged);
        m_groups.push_back(std::move(group));
        if (m_slots.size() < TableSize(m_groups.size()))
        {
            m_slots.assign(TableSize(m_groups.size()), CSlot{0, -1});
            for (int g = 0; g < static_cast<int>(m_groups.size()); ++g)
                Insert(g);
        }
        else
        {
            Insert(nGroup);
        }
        if (m_bSorted)
        {
            std::string strFolded;
            Fold(strPath.View(), strFolded);
            m_sortedPaths.emplace(std::move(strFolded), nGroup);
        }
    }
    CChanged& changed = Changed(nGroup);
    changed.byCode.emplace(CodeHash((*m_pCodes)[nRow]), nRow);
    changed.bOrdered = false;
    ++m_groups[static_cast<size_t>(nGroup)].nCount;
}

void CChildRowIndex::FindRows(const CString& strPath, const CString& strCode, std::vector<int>& rows,
                              bool bForChange)
{
    const int nGroup = GroupOfPath(strPath);
    if (nGroup < 0)
        return;
    CGroup& group = m_groups[static_cast<size_t>(nGroup)];
    const CStringArray& codes = *m_pCodes;
    if (!group.pChanged && !bForChange)
    {
        for (int i = 0; i < group.nCount; ++i)
        {
            const int nRow = GetRow(nGroup, i);
            if (gbk::CompareNoCase(codes[nRow].View(), strCode.View()) == 0)
                rows.push_back(nRow);
        }
        return;
    }
    const auto range = Changed(nGroup).byCode.equal_range(CodeHash(strCode));
    for (auto it = range.first; it != range.second; ++it)
        if (gbk::CompareNoCase(codes[it->second].View(), strCode.View()) == 0)
            rows.push_back(it->second);
}

void CChildRowIndex::FindRowsUnder(const CString& strPrefix, std::vector<int>& rows)
{
    if (!m_pPathNames || strPrefix.IsEmpty())
        return;
    std::string strFolded;
    if (!m_bSorted)
    {
        for (int g = 0; g < static_cast<int>(m_groups.size()); ++g)
        {
            const CGroup& group = m_groups[static_cast<size_t>(g)];
            Fold(std::string_view(group.pPath, static_cast<size_t>(group.nPathLength)), strFolded);
            m_sortedPaths.emplace(strFolded, g);
        }
        m_bSorted = true;
    }
    std::string strKey;
    Fold(strPrefix.View(), strKey);
    const int nEnd = static_cast<int>(strKey.size());
    for (auto it = m_sortedPaths.lower_bound(strKey);
         it != m_sortedPaths.end() && it->first.compare(0, strKey.size(), strKey) == 0; ++it)
    {
        // The prefix ends at a backslash that is a character of the path, not a trail byte.
        const std::string& strPath = it->first;
        int i = 0;
        while (i < nEnd - 1)
            i += gbk::CharLength(strPath.data(), i, static_cast<int>(strPath.size()));
        if (i != nEnd - 1 || strPath[static_cast<size_t>(i)] != '\\')
            continue;
        AddRowsOf(m_groups[static_cast<size_t>(it->second)], rows);
    }
}
