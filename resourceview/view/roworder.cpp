#include "roworder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

namespace
{
unsigned char Lowered(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Distinct paths by their hash ignoring letter case, open addressing, sized once for at most
// nPaths paths (the copies of texts the rows hold): never more than half full.
class CPathGroups
{
public:
    explicit CPathGroups(size_t nPaths)
    {
        m_slots.assign(CChildRowIndex::TableSize(nPaths, 1024), CSlot{0, -1});
        m_paths.reserve(nPaths);
        m_firstCopies.reserve(nPaths);
        m_hashes.reserve(nPaths);
    }

    // The group of the path (copy nTextId), a new one when no earlier path equals it ignoring
    // letter case. nSameCopy: the first copy of the same bytes.
    int Find(const CString& strPath, std::uint32_t nTextId, int nNew, std::uint32_t& nSameCopy)
    {
        const CChildRowIndex::CPathHash hash = m_prefixHash.Of(strPath);
        const std::uint64_t nHash = hash.Final();
        const size_t nMask = m_slots.size() - 1;
        size_t i = nHash & nMask;
        nSameCopy = nTextId;
        for (; m_slots[i].nGroup >= 0; i = (i + 1) & nMask)
        {
            if (m_slots[i].nHash != nHash)
                continue;
            const size_t nGroup = static_cast<size_t>(m_slots[i].nGroup);
            const CString& strGroupPath = m_paths[nGroup];
            if (strGroupPath.GetLength() != strPath.GetLength())
                continue;
            // Mostly the very same bytes, which a byte compare finds at once.
            if (strGroupPath == strPath)
            {
                nSameCopy = m_firstCopies[nGroup];
                return m_slots[i].nGroup;
            }
            if (gbk::CompareNoCase(strGroupPath.View(), strPath.View()) == 0)
                return m_slots[i].nGroup;
        }
        m_slots[i] = {nHash, nNew};
        m_paths.push_back(strPath);
        m_firstCopies.push_back(nTextId);
        m_hashes.push_back(hash);
        return nNew;
    }

    std::vector<CChildRowIndex::CPathHash> TakeHashes() { return std::move(m_hashes); }

private:
    struct CSlot
    {
        std::uint64_t nHash;
        int nGroup;
    };
    CChildRowIndex::CPrefixHash m_prefixHash;
    std::vector<CSlot> m_slots;
    std::vector<CString> m_paths;                    // by group, sharing the rows' texts
    std::vector<std::uint32_t> m_firstCopies;        // by group: the text id of m_paths
    std::vector<CChildRowIndex::CPathHash> m_hashes; // by group
};
} // namespace

int CRowOrder::CompareAsDatabase(std::string_view a, std::string_view b)
{
    const int na = static_cast<int>(a.size());
    const int nb = static_cast<int>(b.size());
    int i = 0;
    // Both texts agree up to i, so a character starts at i in both.
    while (i < na && i < nb)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80)
        {
            if (Lowered(x) != Lowered(y))
                return Lowered(x) < Lowered(y) ? -1 : 1;
            ++i;
            continue;
        }
        const int la = gbk::CharLength(a.data(), i, na);
        const int lb = gbk::CharLength(b.data(), i, nb);
        const std::string_view ca = a.substr(static_cast<size_t>(i), static_cast<size_t>(la));
        const std::string_view cb = b.substr(static_cast<size_t>(i), static_cast<size_t>(lb));
        if (ca != cb)
        {
            // A single ASCII byte sorts before every multi-byte UTF-8 sequence, lowered or not.
            const int n = gbk::ToUtf8(ca).compare(gbk::ToUtf8(cb));
            if (n != 0)
                return n < 0 ? -1 : 1;
        }
        i += la;
        if (la != lb)
            return la < lb ? -1 : 1; // not reached for texts that convert: equal characters, equal bytes
    }
    return na == nb ? 0 : na < nb ? -1 : 1;
}

std::vector<int> CRowOrder::GroupByPath(const CSharedTextList& pathNames, const CStringArray& codes,
                                        CFound* pFound)
{
    const int nRows = pathNames.GetSize();
    std::vector<int> groupOf(static_cast<size_t>(nRows));
    struct CGroupState
    {
        int nCount;
        int nLastRow;
        bool bSorted;
    };
    std::vector<CGroupState> states;
    // A copy of a text is looked for once; rows holding the same copy are in the same group.
    std::vector<int> groupOfText(pathNames.GetTextIdCount(), -1);
    std::vector<std::uint32_t> sameCopy(groupOfText.size());
    std::iota(sameCopy.begin(), sameCopy.end(), 0u); // copies no row holds stay themselves
    CPathGroups groups(groupOfText.size());
    bool bInOrder = true;
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        const std::uint32_t nTextId = pathNames.GetTextId(nRow);
        int& nGroupOfText = groupOfText[nTextId];
        if (nGroupOfText < 0)
            nGroupOfText =
                groups.Find(pathNames[nRow], nTextId, static_cast<int>(states.size()), sameCopy[nTextId]);
        const int nGroup = nGroupOfText;
        groupOf[static_cast<size_t>(nRow)] = nGroup;
        if (nGroup == static_cast<int>(states.size()))
        {
            states.push_back({1, nRow, true});
            continue;
        }
        CGroupState& state = states[static_cast<size_t>(nGroup)];
        if (nGroup != groupOf[static_cast<size_t>(nRow - 1)])
            bInOrder = false; // a path seen before comes again
        if (state.bSorted && CompareAsDatabase(codes[state.nLastRow].View(), codes[nRow].View()) > 0)
            state.bSorted = bInOrder = false;
        state.nLastRow = nRow;
        ++state.nCount;
    }
    // Stable by group, then the groups whose Codes went down by Code.
    std::vector<int> starts(states.size() + 1, 0);
    for (size_t g = 0; g < states.size(); ++g)
        starts[g + 1] = starts[g] + states[g].nCount;
    if (pFound)
    {
        pFound->groups.hashes = groups.TakeHashes();
        pFound->groups.firstRows = starts;
        pFound->sameCopy = std::move(sameCopy);
    }
    if (bInOrder)
        return {};
    std::vector<int> order(static_cast<size_t>(nRows));
    std::vector<int> next(starts.begin(), starts.end() - 1);
    for (int nRow = 0; nRow < nRows; ++nRow)
        order[static_cast<size_t>(next[static_cast<size_t>(groupOf[static_cast<size_t>(nRow)])]++)] = nRow;
    auto byCode = [&codes](int a, int b) { return CompareAsDatabase(codes[a].View(), codes[b].View()) < 0; };
    for (size_t g = 0; g < states.size(); ++g)
    {
        if (!states[g].bSorted)
            std::stable_sort(order.begin() + starts[g], order.begin() + starts[g + 1], byCode);
    }
    return order;
}

void CRowOrder::Permute(CStringArray& list, const std::vector<int>& order)
{
    CStringArray permuted;
    permuted.Reserve(list.GetSize());
    // Moved, not copied: no count of the shared texts changes.
    for (int nRow : order)
        std::swap(permuted[permuted.Add(CString())], list[nRow]);
    list = std::move(permuted);
}
