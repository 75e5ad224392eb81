// Keeping the view's row lists and their child index true after new, modify and delete.
#include "resourcemainview.h"

#include "storage/viewpaths.h"

namespace
{
bool StartsWithNoCase(const CString& strText, const CString& strPrefix)
{
    const std::string_view text = strText.View();
    const std::string_view prefix = strPrefix.View();
    return text.size() >= prefix.size() && gbk::CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
} // namespace

void CResourceMainView::AppendRow(const CString& strPathName, const CString& strCode,
                                  const CString& strProductDwgCode, const CString& strPartCode,
                                  const CString& strCreateWay)
{
    FlushRowChanges();
    m_rowPathNames.Add(strPathName);
    m_rowCodes.Add(strCode);
    m_rowProductDwgCodes.Add(strProductDwgCode);
    m_rowPartCodes.Add(strPartCode);
    m_rowCreateWays.Add(strCreateWay);
    m_nRowCount = m_rowPathNames.GetSize();
    RebuildRowIndex();
}

int CResourceMainView::FindRow(const CString& strPathName, const CString& strCode)
{
    FlushRowChanges();
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    for (int i = 0; i < m_rowPathNames.GetSize(); ++i)
    {
        if (gbk::CompareNoCase(m_rowPathNames[i].View(), strPath.View()) == 0 &&
            gbk::CompareNoCase(m_rowCodes[i].View(), strCode.View()) == 0)
            return i;
    }
    return -1;
}

void CResourceMainView::UpdateRow(const CString& strPathName, const CString& strOldCode, const CString& strCode,
                                  const CString& strProductDwgCode, const CString& strPartCode,
                                  const CString& strCreateWay)
{
    FlushRowChanges();
    const int nRow = FindRow(strPathName, strOldCode);
    if (nRow >= 0)
    {
        m_rowCodes.SetAt(nRow, strCode);
        m_rowProductDwgCodes.SetAt(nRow, strProductDwgCode);
        m_rowPartCodes.SetAt(nRow, strPartCode);
        m_rowCreateWays.SetAt(nRow, strCreateWay);
    }
    const CString strOldPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strOldCode);
    const CString strNewPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    if (strOldPrefix != strNewPrefix)
    {
        const int nOldLength = strOldPrefix.GetLength();
        for (int i = 0; i < m_rowPathNames.GetSize(); ++i)
        {
            if (StartsWithNoCase(m_rowPathNames[i], strOldPrefix))
                m_rowPathNames.SetAt(i, strNewPrefix + m_rowPathNames[i].Mid(nOldLength));
        }
    }
    RebuildRowIndex();
}

void CResourceMainView::MoveRows(const CString& strPathName, const CString& strCode, const CString& strNewPathName)
{
    FlushRowChanges();
    const CString strOldPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    const CString strNewPrefix = CViewPaths::ChildPrefix(m_strViewName, strNewPathName, strCode);
    const int nRow = FindRow(strPathName, strCode);
    if (nRow >= 0)
        m_rowPathNames.SetAt(nRow, CViewPaths::EffectivePath(m_strViewName, strNewPathName));
    const int nOldLength = strOldPrefix.GetLength();
    for (int i = 0; i < m_rowPathNames.GetSize(); ++i)
        if (StartsWithNoCase(m_rowPathNames[i], strOldPrefix))
            m_rowPathNames.SetAt(i, strNewPrefix + m_rowPathNames[i].Mid(nOldLength));
    RebuildRowIndex();
}

void CResourceMainView::RemoveRows(const CString& strPathName, const CString& strCode)
{
    FlushRowChanges();
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    int nKept = 0;
    for (int i = 0; i < m_rowPathNames.GetSize(); ++i)
    {
        const bool bOwnRow = gbk::CompareNoCase(m_rowPathNames[i].View(), strPath.View()) == 0 &&
                             gbk::CompareNoCase(m_rowCodes[i].View(), strCode.View()) == 0;
        if (bOwnRow || StartsWithNoCase(m_rowPathNames[i], strPrefix))
            continue;
        if (nKept != i)
        {
            m_rowPathNames.SetAt(nKept, m_rowPathNames[i]);
            m_rowCodes.SetAt(nKept, m_rowCodes[i]);
            m_rowProductDwgCodes.SetAt(nKept, m_rowProductDwgCodes[i]);
            m_rowPartCodes.SetAt(nKept, m_rowPartCodes[i]);
            m_rowCreateWays.SetAt(nKept, m_rowCreateWays[i]);
        }
        ++nKept;
    }
    const int nRemoved = m_rowPathNames.GetSize() - nKept;
    m_rowPathNames.RemoveAt(nKept, nRemoved);
    m_rowCodes.RemoveAt(nKept, nRemoved);
    m_rowProductDwgCodes.RemoveAt(nKept, nRemoved);
    m_rowPartCodes.RemoveAt(nKept, nRemoved);
    m_rowCreateWays.RemoveAt(nKept, nRemoved);
    m_nRowCount = m_rowPathNames.GetSize();
    RebuildRowIndex();
}

void CResourceMainView::RebuildRowIndex()
{
    if (m_nDeferRowIndex == 0)
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes);
}

void CResourceMainView::DeferRowChange(std::function<void()> change)
{
    m_deferredRowChanges.push_back(std::move(change));
}

// In the order they were applied to the tree, with one index build for all.
void CResourceMainView::FlushRowChanges()
{
    if (m_deferredRowChanges.empty())
        return;
    std::vector<std::function<void()>> changes;
    changes.swap(m_deferredRowChanges);
    ++m_nDeferRowIndex;
    for (const auto& change : changes)
        change();
    --m_nDeferRowIndex;
    RebuildRowIndex();
}
