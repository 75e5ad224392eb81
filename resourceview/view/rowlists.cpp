// Keeping the view's row lists and their child index true after new, modify, move and delete.
#include "resourcemainview.h"

#include "storage/viewpaths.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace
{
// ASCII letters folded in single-byte characters only, as the database compares.
void Fold(std::string_view text, std::string& out)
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

std::string Folded(const CString& strText)
{
    std::string out;
    Fold(strText.View(), out);
    return out;
}

struct CHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// The numbers of the changes that name a key, in their order.
using CChangesByKey = std::unordered_map<std::string, std::vector<int>, CHash, std::equal_to<>>;

// The first change after nAfter that names the key; INT_MAX when none.
int FirstAfter(const CChangesByKey& changes, std::string_view key, int nAfter)
{
    const auto found = changes.find(key);
    if (found == changes.end())
        return INT_MAX;
    const auto it = std::upper_bound(found->second.begin(), found->second.end(), nAfter);
    return it == found->second.end() ? INT_MAX : *it;
}

// The lengths of the path's ancestors' child prefixes: up to each backslash that is a character.
void PrefixEnds(std::string_view path, std::vector<int>& ends)
{
    ends.clear();
    const int n = static_cast<int>(path.size());
    for (int i = 0; i < n;)
    {
        const int nChar = gbk::CharLength(path.data(), i, n);
        if (nChar == 1 && path[static_cast<size_t>(i)] == '\\')
            ends.push_back(i + 1);
        i += nChar;
    }
}
} // namespace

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
    const CString strPath = CViewPaths::EffectivePath(m_strViewName, strPathName);
    for (int i = 0; i < m_rowPathNames.GetSize(); ++i)
    {
        if (gbk::CompareNoCase(m_rowPathNames[i].View(), strPath.View()) == 0 &&
            gbk::CompareNoCase(m_rowCodes[i].View(), strCode.View()) == 0)
            return i;
    }
    return -1;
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

void CResourceMainView::RebuildRowIndex()
{
    if (m_nDeferRowIndex == 0)
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes);
}

void CResourceMainView::DeferRowChange(CRowChange change)
{
    m_deferredRowChanges.push_back(std::move(change));
}

// Each change names its item and sub-tree as the changes before it left them. A row takes, in
// their order, the changes that name its own key (path and code) or one of its ancestors' child
// prefixes; a row appended by change j takes only those after j. Which rows a path can be touched
// by is found once per distinct path text, so that the rows no change names cost a look each.
void CResourceMainView::FlushRowChanges()
{
    if (m_deferredRowChanges.empty())
        return;
    std::vector<CRowChange> changes;
    changes.swap(m_deferredRowChanges);
    CChangesByKey byOwnKey; // folded path, '\x01', folded code
    CChangesByKey byPrefix; // folded child prefix
    std::unordered_map<std::string, bool, CHash, std::equal_to<>> ownPaths; // folded paths of own keys
    for (int j = 0; j < static_cast<int>(changes.size()); ++j)
    {
        const CRowChange& change = changes[static_cast<size_t>(j)];
        if (change.kind == CRowChange::APPEND)
            continue;
        const std::string strPath = Folded(change.strPath);
        byOwnKey[strPath + '\x01' + Folded(change.strCode)].push_back(j);
        ownPaths.emplace(strPath, true);
        if (change.kind != CRowChange::UPDATE || change.strOldPrefix != change.strNewPrefix)
            byPrefix[Folded(change.strOldPrefix)].push_back(j);
    }

    std::vector<bool> removed;
    std::string strFolded;
    std::string strKey;
    std::vector<int> ends;
    // Row i, from the change after nAfter on.
    const auto apply = [&](int i, int nAfter)
    {
        for (;;)
        {
            const CString& strPath = m_rowPathNames[i];
            Fold(strPath.View(), strFolded);
            int nFirst = INT_MAX;
            int nPrefixLength = -1;
            if (ownPaths.count(strFolded))
            {
                std::string strCode;
                Fold(m_rowCodes[i].View(), strCode);
                strKey = strFolded + '\x01' + strCode;
                nFirst = FirstAfter(byOwnKey, strKey, nAfter);
            }
            PrefixEnds(strFolded, ends);
            for (int nEnd : ends)
            {
                const int nChange = FirstAfter(byPrefix, std::string_view(strFolded).substr(0, nEnd), nAfter);
                if (nChange < nFirst)
                {
                    nFirst = nChange;
                    nPrefixLength = nEnd;
                }
            }
            if (nFirst == INT_MAX)
                return;
            const CRowChange& change = changes[static_cast<size_t>(nFirst)];
            if (change.kind == CRowChange::REMOVE)
            {
                removed[static_cast<size_t>(i)] = true;
                return;
            }
            if (nPrefixLength >= 0)
                m_rowPathNames.SetAt(i, change.strNewPrefix + strPath.Mid(nPrefixLength));
            else if (change.kind == CRowChange::MOVE)
                m_rowPathNames.SetAt(i, change.strNewPath);
            else
            {
                m_rowCodes.SetAt(i, change.strNewCode);
                m_rowProductDwgCodes.SetAt(i, change.strValues[0]);
                m_rowPartCodes.SetAt(i, change.strValues[1]);
                m_rowCreateWays.SetAt(i, change.strValues[2]);
            }
            nAfter = nFirst;
        }
    };

    const int nExisting = m_rowPathNames.GetSize();
    removed.assign(static_cast<size_t>(nExisting), false);
    if (!byOwnKey.empty())
    {
        // Per path text: whether a change can name a row of it (-1: not looked at yet).
        std::vector<signed char> touched(m_rowPathNames.GetTextIdCount(), -1);
        for (int i = 0; i < nExisting; ++i)
        {
            signed char& bTouched = touched[m_rowPathNames.GetTextId(i)];
            if (bTouched < 0)
            {
                Fold(m_rowPathNames[i].View(), strFolded);
                bTouched = ownPaths.count(strFolded) ? 1 : 0;
                PrefixEnds(strFolded, ends);
                for (size_t k = 0; k < ends.size() && !bTouched; ++k)
                    bTouched =
                        byPrefix.count(std::string_view(strFolded).substr(0, static_cast<size_t>(ends[k])))
                            ? 1
                            : 0;
            }
            if (bTouched)
                apply(i, -1);
        }
    }
    for (int j = 0; j < static_cast<int>(changes.size()); ++j)
    {
        const CRowChange& change = changes[static_cast<size_t>(j)];
        if (change.kind != CRowChange::APPEND)
            continue;
        const int i = m_rowPathNames.Add(change.strPath);
        m_rowCodes.Add(change.strCode);
        m_rowProductDwgCodes.Add(change.strValues[0]);
        m_rowPartCodes.Add(change.strValues[1]);
        m_rowCreateWays.Add(change.strValues[2]);
        removed.push_back(false);
        if (!byOwnKey.empty())
            apply(i, j);
    }

    const int nRows = m_rowPathNames.GetSize();
    const auto firstRemoved = std::find(removed.begin(), removed.end(), true);
    if (firstRemoved != removed.end())
    {
        int nKept = static_cast<int>(firstRemoved - removed.begin());
        for (int i = nKept + 1; i < nRows; ++i)
        {
            if (removed[static_cast<size_t>(i)])
                continue;
            m_rowPathNames.SetAt(nKept, m_rowPathNames[i]);
            m_rowCodes.SetAt(nKept, m_rowCodes[i]);
            m_rowProductDwgCodes.SetAt(nKept, m_rowProductDwgCodes[i]);
            m_rowPartCodes.SetAt(nKept, m_rowPartCodes[i]);
            m_rowCreateWays.SetAt(nKept, m_rowCreateWays[i]);
            ++nKept;
        }
        const int nRemoved = nRows - nKept;
        m_rowPathNames.RemoveAt(nKept, nRemoved);
        m_rowCodes.RemoveAt(nKept, nRemoved);
        m_rowProductDwgCodes.RemoveAt(nKept, nRemoved);
        m_rowPartCodes.RemoveAt(nKept, nRemoved);
        m_rowCreateWays.RemoveAt(nKept, nRemoved);
    }
    m_nRowCount = m_rowPathNames.GetSize();
    RebuildRowIndex();
}
