#include "childrowindex.h"

#include <algorithm>

namespace
{
bool SamePath(const CString& a, const CString& b)
{
    return a.GetLength() == b.GetLength() && gbk::CompareNoCase(a.View(), b.View()) == 0;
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
            m_runs.push_back({nRow, 1});
    }
    std::stable_sort(m_runs.begin(), m_runs.end(),
                     [&pathNames](const CRun& a, const CRun& b)
                     { return gbk::CompareNoCase(pathNames[a.nFirst].View(), pathNames[b.nFirst].View()) < 0; });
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
    const auto runBefore = [&paths](const CRun& run, const CString& path)
    { return gbk::CompareNoCase(paths[run.nFirst].View(), path.View()) < 0; };
    const auto pathBefore = [&paths](const CString& path, const CRun& run)
    { return gbk::CompareNoCase(path.View(), paths[run.nFirst].View()) < 0; };
    const auto first = std::lower_bound(m_runs.begin(), m_runs.end(), strPath, runBefore);
    const auto last = std::upper_bound(first, m_runs.end(), strPath, pathBefore);
    std::vector<int> rows;
    for (auto run = first; run != last; ++run)
        for (int i = 0; i < run->nCount; ++i)
            rows.push_back(run->nFirst + i);
    // Runs of one path that the database returned apart come back in row order.
    if (last - first > 1)
        std::sort(rows.begin(), rows.end());
    return rows;
}
