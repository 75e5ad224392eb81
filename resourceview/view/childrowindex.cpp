#include "childrowindex.h"

#include <algorithm>

void CChildRowIndex::Build(const CStringArray& pathNames)
{
    m_pPathNames = &pathNames;
    m_order.resize(static_cast<size_t>(pathNames.GetSize()));
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<int>(i);
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&pathNames](int a, int b)
                     { return gbk::CompareNoCase(pathNames[a].View(), pathNames[b].View()) < 0; });
}

void CChildRowIndex::Clear()
{
    m_pPathNames = nullptr;
    m_order.clear();
}

std::vector<int> CChildRowIndex::Find(const CString& strPath) const
{
    if (!m_pPathNames)
        return {};
    const CStringArray& paths = *m_pPathNames;
    const auto rowBefore = [&paths](int row, const CString& path)
    { return gbk::CompareNoCase(paths[row].View(), path.View()) < 0; };
    const auto pathBefore = [&paths](const CString& path, int row)
    { return gbk::CompareNoCase(path.View(), paths[row].View()) < 0; };
    auto first = std::lower_bound(m_order.begin(), m_order.end(), strPath, rowBefore);
    auto last = std::upper_bound(first, m_order.end(), strPath, pathBefore);
    return {first, last};
}
