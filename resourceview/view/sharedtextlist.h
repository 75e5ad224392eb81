// One of the view's row lists: a text per row, where rows holding the same text (the path of a run
// of rows, a create way, an empty part code) share one copy. It reads like a CStringArray; rows
// change only through Add, SetAt and RemoveAt, never through a reference.
#pragma once

#include "platform/cstring.h"

#include <array>
#include <cstdint>
#include <vector>

class CSharedTextList
{
public:
    int GetSize() const { return static_cast<int>(m_rows.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_rows.empty(); }
    const CString& GetAt(int i) const { return m_texts[m_rows[static_cast<size_t>(i)]]; }
    const CString& operator[](int i) const { return GetAt(i); }

    // Appends a row; it shares the text of an earlier row when it is the same copy or equals the
    // text of the row before.
    int Add(const CString& strText);
    void SetAt(int i, const CString& strText);
    void RemoveAt(int i, int nCount = 1);
    // Also drops the texts that SetAt and RemoveAt left unused.
    void RemoveAll();
    void Reserve(int nRows) { m_rows.reserve(static_cast<size_t>(nRows)); }
    // Row i takes the text of row order[i]; order holds every row once.
    void Permute(const std::vector<int>& order);
    // Each row holding copy i takes copy sameCopy[i], which must hold the same bytes; copies no row
    // holds any more are released. For rows a database returned apart, once a pass over them has
    // found which of their copies are equal.
    void ShareCopies(const std::vector<std::uint32_t>& sameCopy);

    // Rows with the same id hold the same copy of a text (rows with different ids may still hold
    // equal texts).
    std::uint32_t GetTextId(int i) const { return m_rows[static_cast<size_t>(i)]; }
    // Ids run from 0 to this, less one; at least as many as the distinct texts of the rows.
    std::uint32_t GetTextIdCount() const { return static_cast<std::uint32_t>(m_texts.size()); }

private:
    std::uint32_t Intern(const CString& strText);

    std::vector<std::uint32_t> m_rows;
    std::vector<CString> m_texts;
    std::uint32_t m_nLast = 0; // the text added last
    // The last texts added, for texts that alternate: looked at by the address of their copy, each
    // one, so that finding a recent copy never depends on where the allocator put it.
    std::array<std::uint32_t, 8> m_recent{};
    std::uint32_t m_nRecentNext = 0;
};
