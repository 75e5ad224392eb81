#include "childrowindex.h"

#include <algorithm>

namespace
{
bool SamePath(const CString& a, const CString& b)
{
    return a.GetLength() == b.GetLength() && gbk::CompareNoCase(a.View(), b.View()) == 0;
}

// FNV-1a over the text with single-byte letters folded, never a trail byte: texts equal
// ignoring letter case get the same hash.
std::uint64_t HashNoCase(const CString& s)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto* p = reinterpret_cast<const unsigned char*>(s.GetString());
    bool bTrail = false;
    for (int i = 0, n = s.GetLength(); i < n; ++i)
    {
        unsigned char c = p[i];
        if (!bTrail && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        bTrail = !bTrail && gbk::IsLeadByte(p[i]);
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}
} // namespace

void CChildRowIndex::Build(const CStringArray& pathNames)
{
    m_pPathNames = &pathNames;
    m_runs.clear();
    const int nRows = pathNames.GetSize();
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        if (!m_runs.empty() && SamePath(pathNames[m_runs.back().nFirst], pathNames[nRow]))
            ++m_runs.back().nCount;
        else
            m_runs.push_back({HashNoCase(pathNames[nRow]), nRow, 1});
    }
    std::sort(m_runs.begin(), m_runs.end(),
              [](const CRun& a, const CRun& b) { return a.nHash != b.nHash ? a.nHash < b.nHash : a.nFirst < b.nFirst; });
}

void CChildRowIndex::Clear()
{
    m_pPathNames = nullptr;
    m_runs.clear();
}

std::vector<int> CChildRowIndex::Find(const CString& strPath) const
{
    if (!m_pPathNames)
        return {};
    const CStringArray& paths = *m_pPathNames;
    const std::uint64_t nHash = HashNoCase(strPath);
    const auto first = std::lower_bound(m_runs.begin(), m_runs.end(), nHash,
                                        [](const CRun& run, std::uint64_t h) { return run.nHash < h; });
    std::vector<int> rows;
    // Runs with this hash are in row order; another path with the same hash is passed over.
    for (auto run = first; run != m_runs.end() && run->nHash == nHash; ++run)
    {
        if (!SamePath(paths[run->nFirst], strPath))
            continue;
        for (int i = 0; i < run->nCount; ++i)
            rows.push_back(run->nFirst + i);
    }
    return rows;
}
