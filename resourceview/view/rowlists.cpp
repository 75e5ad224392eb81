// Keeping the view's row lists and their child index true after new, modify, move and delete.
#include "resourcemainview.h"

#include "storage/viewpaths.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

CResourceMainView::CRowChange CResourceMainView::RowAppend(const CString& strPathName, const CString& strCode,
                                                           const CString& strProductDwgCode,
                                                           const CString& strPartCode,
                                                           const CString& strCreateWay) const
{
    CRowChange change;
    change.kind = CRowChange::APPEND;
    change.strPath = strPathName;
    change.strCode = strCode;
    change.strValues[0] = strProductDwgCode;
    change.strValues[1] = strPartCode;
    change.strValues[2] = strCreateWay;
    return change;
}

CResourceMainView::CRowChange CResourceMainView::RowUpdate(const CString& strPathName,
                                                           const CString& strOldCode, const CString& strCode,
                                                           const CString& strProductDwgCode,
                                                           const CString& strPartCode,
                                                           const CString& strCreateWay) const
{
    CRowChange change = RowAppend(strPathName, strOldCode, strProductDwgCode, strPartCode, strCreateWay);
    change.kind = CRowChange::UPDATE;
    change.strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    change.strNewCode = strCode;
    change.strOldPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strOldCode);
    change.strNewPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    return change;
}

CResourceMainView::CRowChange CResourceMainView::RowMove(const CString& strPathName, const CString& strCode,
                                                         const CString& strNewPathName) const
{
    CRowChange change;
    change.kind = CRowChange::MOVE;
    change.strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    change.strCode = strCode;
    change.strNewPath = CViewPaths::EffectivePath(m_strViewName, strNewPathName);
    change.strOldPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    change.strNewPrefix = CViewPaths::ChildPrefix(m_strViewName, strNewPathName, strCode);
    return change;
}

CResourceMainView::CRowChange CResourceMainView::RowRemove(const CString& strPathName,
                                                           const CString& strCode) const
{
    CRowChange change;
    change.kind = CRowChange::REMOVE;
    change.strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    change.strCode = strCode;
    change.strOldPrefix = CViewPaths::ChildPrefix(m_strViewName, strPathName, strCode);
    return change;
}

void CResourceMainView::AppendRow(const CString& strPathName, const CString& strCode,
                                  const CString& strProductDwgCode, const CString& strPartCode,
                                  const CString& strCreateWay)
{
    DeferRowChange(RowAppend(strPathName, strCode, strProductDwgCode, strPartCode, strCreateWay));
    FlushRowChanges();
}

int CResourceMainView::FindRow(const CString& strPathName, const CString& strCode)
{
    FlushRowChanges();
    if (!m_childRowIndex.IsBuilt())
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes);
    std::vector<int> rows;
    m_childRowIndex.FindRows(CViewPaths::EffectivePath(m_strViewName, strPathName), strCode, rows, false);
    return rows.empty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

void CResourceMainView::UpdateRow(const CString& strPathName, const CString& strOldCode,
                                  const CString& strCode, const CString& strProductDwgCode,
                                  const CString& strPartCode, const CString& strCreateWay)
{
    DeferRowChange(RowUpdate(strPathName, strOldCode, strCode, strProductDwgCode, strPartCode, strCreateWay));
    FlushRowChanges();
}

void CResourceMainView::MoveRows(const CString& strPathName, const CString& strCode,
                                 const CString& strNewPathName)
{
    DeferRowChange(RowMove(strPathName, strCode, strNewPathName));
    FlushRowChanges();
}

void CResourceMainView::RemoveRows(const CString& strPathName, const CString& strCode)
{
    DeferRowChange(RowRemove(strPathName, strCode));
    FlushRowChanges();
}

void CResourceMainView::DeferRowChange(CRowChange change)
{
    m_deferredRowChanges.push_back(std::move(change));
}

// The last row takes the place of row i: no row after it moves.
void CResourceMainView::RemoveRowAt(int i)
{
    const int nLast = m_rowPathNames.GetSize() - 1;
    m_childRowIndex.Unlink(i);
    if (i != nLast)
    {
        m_childRowIndex.Unlink(nLast);
        m_rowPathNames.SetAt(i, m_rowPathNames[nLast]);
        m_rowCodes.SetAt(i, m_rowCodes[nLast]);
        m_rowProductDwgCodes.SetAt(i, m_rowProductDwgCodes[nLast]);
        m_rowPartCodes.SetAt(i, m_rowPartCodes[nLast]);
        m_rowCreateWays.SetAt(i, m_rowCreateWays[nLast]);
        m_childRowIndex.Link(i);
    }
    m_rowPathNames.RemoveAt(nLast);
    m_rowCodes.RemoveAt(nLast);
    m_rowProductDwgCodes.RemoveAt(nLast);
    m_rowPartCodes.RemoveAt(nLast);
    m_rowCreateWays.RemoveAt(nLast);
}

// Each change names its item and sub-tree as the changes before it left them, so they apply one
// after another, a row appended by one taking only those after it. The child index finds the rows
// a change names, by its key and by its child prefix, and follows each row that changes.
void CResourceMainView::FlushRowChanges()
{
    if (m_deferredRowChanges.empty())
        return;
    std::vector<CRowChange> changes;
    changes.swap(m_deferredRowChanges);
    if (!m_childRowIndex.IsBuilt())
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes);
    std::vector<int> own;
    std::vector<int> under;
    for (const CRowChange& change : changes)
    {
        if (change.kind == CRowChange::APPEND)
        {
            const int i = m_rowPathNames.Add(change.strPath);
            m_rowCodes.Add(change.strCode);
            m_rowProductDwgCodes.Add(change.strValues[0]);
            m_rowPartCodes.Add(change.strValues[1]);
            m_rowCreateWays.Add(change.strValues[2]);
            m_childRowIndex.Link(i);
            continue;
        }
        own.clear();
        under.clear();
        m_childRowIndex.FindRows(change.strPath, change.strCode, own, true);
        if (change.kind != CRowChange::UPDATE || change.strOldPrefix != change.strNewPrefix)
            m_childRowIndex.FindRowsUnder(change.strOldPrefix, under);
        if (change.kind == CRowChange::REMOVE)
        {
            own.insert(own.end(), under.begin(), under.end());
            // From the last row down: a row that takes a removed one's place is never one to go.
            std::sort(own.begin(), own.end(), std::greater<>());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            for (int i : own)
                RemoveRowAt(i);
            continue;
        }
        for (int i : own)
        {
            m_childRowIndex.Unlink(i);
            if (change.kind == CRowChange::MOVE)
            {
                m_rowPathNames.SetAt(i, change.strNewPath);
            }
            else
            {
                m_rowCodes.SetAt(i, change.strNewCode);
                m_rowProductDwgCodes.SetAt(i, change.strValues[0]);
                m_rowPartCodes.SetAt(i, change.strValues[1]);
                m_rowCreateWays.SetAt(i, change.strValues[2]);
            }
            m_childRowIndex.Link(i);
        }
        const int nPrefixLength = change.strOldPrefix.GetLength();
        std::uint32_t nLastText = UINT32_MAX;
        CString strNewPath;
        for (int i : under)
        {
            // The rows of one path mostly share its copy: the new path is made once for them.
            if (m_rowPathNames.GetTextId(i) != nLastText)
            {
                nLastText = m_rowPathNames.GetTextId(i);
                strNewPath = change.strNewPrefix + m_rowPathNames[i].Mid(nPrefixLength);
            }
            m_childRowIndex.Unlink(i);
            m_rowPathNames.SetAt(i, strNewPath);
            m_childRowIndex.Link(i);
        }
    }
    m_nRowCount = m_rowPathNames.GetSize();
}
