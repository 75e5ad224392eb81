/*
 * Keeps each row as an id into a pool of texts. Add and SetAt hand their text to Intern, which
 * returns the id of a copy it finds or appends a new one. RemoveAt and Permute touch only the row
 * ids, so unused texts stay in the pool until ShareCopies empties them or RemoveAll clears
 * everything.
 */
#include "sharedtextlist.h"

#include <cstdint>

std::uint32_t CSharedTextList::Intern(const CString& strText)
{
    // A text of this very list (a row copied to another place) keeps its copy.
    const auto nAt = reinterpret_cast<std::uintptr_t>(&strText);
    const auto nBegin = reinterpret_cast<std::uintptr_t>(m_texts.data());
    if (nAt >= nBegin && nAt < nBegin + m_texts.size() * sizeof(CString))
        return static_cast<std::uint32_t>((nAt - nBegin) / sizeof(CString));
    // In an empty pool m_nLast names no text yet.
    if (!m_texts.empty())
    {
        const CString& last = m_texts[m_nLast];
        // The same buffer settles it without reading the text.
        if (last.GetString() == strText.GetString() || last == strText)
            return m_nLast;
        for (const std::uint32_t nRecent : m_recent)
            if (nRecent < m_texts.size() && m_texts[nRecent].GetString() == strText.GetString())
                return m_nLast = nRecent;
    }
    m_texts.push_back(strText);
    m_nLast = static_cast<std::uint32_t>(m_texts.size() - 1);
    // A ring of eight: the ninth new text overwrites the first.
    m_recent[m_nRecentNext++ % m_recent.size()] = m_nLast;
    return m_nLast;
}

int CSharedTextList::Add(const CString& strText)
{
    m_rows.push_back(Intern(strText));
    return GetSize() - 1;
}

void CSharedTextList::SetAt(int i, const CString& strText)
{
    m_rows[static_cast<size_t>(i)] = Intern(strText);
}

void CSharedTextList::RemoveAt(int i, int nCount)
{
    const auto first = m_rows.begin() + i;
    m_rows.erase(first, first + nCount);
}

void CSharedTextList::Permute(const std::vector<int>& order)
{
    std::vector<std::uint32_t> rows;
    rows.reserve(order.size());
    // Ids 5, 7, 5 with order 2, 0, 1 become 5, 5, 7; the texts stay where they are.
    for (int nRow : order)
        rows.push_back(m_rows[static_cast<size_t>(nRow)]);
    m_rows = std::move(rows);
}

void CSharedTextList::ShareCopies(const std::vector<std::uint32_t>& sameCopy)
{
    bool bShared = false;
    for (std::uint32_t& nText : m_rows)
    {
        if (sameCopy[nText] != nText)
        {
            nText = sameCopy[nText];
            bShared = true;
        }
    }
    if (!bShared)
        return;
    std::vector<bool> used(m_texts.size(), false);
    for (const std::uint32_t nText : m_rows)
        used[nText] = true;
    // Emptied and not erased: erasing would shift the later ids that rows still hold.
    for (size_t nText = 0; nText < m_texts.size(); ++nText)
        if (!used[nText])
            m_texts[nText] = CString();
}

void CSharedTextList::RemoveAll()
{
    m_rows.clear();
    m_texts.clear();
    m_nLast = 0;
    m_recent.fill(0);
    m_nRecentNext = 0;
}
