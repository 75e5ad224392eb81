// Finds the children of an item among the rows of a view: the rows whose PathName equals the
// item's child prefix, ignoring ASCII letter case.
//
// Build groups the rows into runs of one path (the database returns the rows of one path
// together) and the runs into groups of equal paths, each hashed once. The children of a row are
// then found from its run's hash and its own Code, without the child prefix ever being built or
// hashed as a whole: a deep view's paths are long and there is one lookup per hand-made row.
//
// After a load, Build: it costs one pass over the rows and one hash per distinct path. While the
// rows then change (added, renamed, moved or removed), the index follows row by row (Unlink before,
// Link after), so that a change costs the rows it touches, not the view.
#pragma once

#include "sharedtextlist.h"

#include "platform/cstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CChildRowIndex
{
public:
    void Build(const CSharedTextList& pathNames, const CStringArray& codes);
    void Clear();
    bool IsBuilt() const { return m_pPathNames != nullptr; }

    // Row nRow leaves its group, before its path or Code changes or it is removed; it joins the
    // group of its path again after (Link, also for a row appended). A group touched so keeps its
    // rows by Code from then on, and sorts them again only when they are asked for.
    void Unlink(int nRow);
    void Link(int nRow);
    // The rows whose path and Code equal these ignoring letter case, added to rows. bForChange:
    // the rows are about to change, so their group is kept by Code now (else a wide place is
    // looked through without being kept).
    void FindRows(const CString& strPath, const CString& strCode, std::vector<int>& rows, bool bForChange);
    // The rows whose path begins with strPrefix (a child prefix, up to one of the path's
    // backslashes) ignoring letter case, added to rows. The first call sorts the paths once.
    void FindRowsUnder(const CString& strPrefix, std::vector<int>& rows);
    // ASCII letters folded in single-byte characters only, as the database compares.
    static void Fold(std::string_view text, std::string& out);

    // The group of rows whose path equals strPath ignoring letter case; -1 when there are none.
    int FindGroup(const CString& strPath) const;
    // The group of the children of row nRow: the rows whose path is its PathName, its Code and a
    // backslash. -1 when there are none.
    int FindChildGroup(int nRow) const;
    // The same for a row known to be in group nGroup, without looking for its group.
    int FindChildGroup(int nGroup, int nRow) const;

    // The rows of a group in Code order: the order of the rows when the group is one run, else
    // its runs merged by Code (a case-sensitive database returns "a\" and "A\" apart).
    int GetRowCount(int nGroup) const { return m_groups[static_cast<size_t>(nGroup)].nCount; }
    int GetRow(int nGroup, int i) const
    {
        const CGroup& group = m_groups[static_cast<size_t>(nGroup)];
        if (group.pChanged)
            return ChangedRow(group, i);
        return group.nMerged >= 0 ? m_merged[static_cast<size_t>(group.nMerged + i)] : group.nFirst + i;
    }

    // Hash of a text with ASCII letters folded, fed in pieces: the same text in any pieces gives
    // the same hash.
    struct CPathHash
    {
        std::uint64_t nState = 0x243F6A8885A308D3ull;
        std::uint64_t nPending = 0;
        int nPendingBytes = 0;
        int nLength = 0;
        void Feed(const char* p, int n);
        std::uint64_t Final() const;
    };

    // The same hash of one text after another, each fed only from the last whole word it shares
    // with the text before: neighbouring paths of a deep view share all but their last labels.
    class CPrefixHash
    {
    public:
        CPathHash Of(const CString& strText);

    private:
        CString m_strLast;
        std::vector<std::uint64_t> m_words; // the state after each whole word of m_strLast
    };

    // Rows a caller has already put in groups (CRowOrder::GroupByPath): group g is the rows from
    // firstRows[g] up to firstRows[g + 1], all of one path ignoring letter case, hashed as
    // hashes[g]; no two groups share a path.
    struct CKnownGroups
    {
        std::vector<CPathHash> hashes;
        std::vector<int> firstRows; // one more than the groups
    };
    // The same index as Build's, with no path hashed or compared again.
    void Build(const CSharedTextList& pathNames, const CStringArray& codes, const CKnownGroups& groups);

    // Slots of an open-addressing table for nEntries: a power of two, at least nAtLeast, never
    // more than half full.
    static size_t TableSize(size_t nEntries, size_t nAtLeast = 16)
    {
        size_t nSlots = nAtLeast;
        while (nSlots < 2 * nEntries)
            nSlots *= 2;
        return nSlots;
    }

private:
    // A group since rows changed: its rows by the hash of their folded Code, and in Code order
    // when last asked for.
    struct CChanged
    {
        std::unordered_multimap<std::uint64_t, int> byCode;
        std::vector<int> ordered;
        bool bOrdered = false;
        CString strPath; // a group that came with a change keeps its own copy
    };
    struct CGroup
    {
        CPathHash hash; // after the path, so that a Code and a backslash can follow
        std::uint64_t nHash;
        const char* pPath; // the text of the first run; the lists keep it until RemoveAll
        int nPathLength;
        int nFirst; // first row of the first run
        int nCount;
        int nMerged = -1; // into m_merged when the group has several runs
        std::unique_ptr<CChanged> pChanged = nullptr;
    };
    struct CRun
    {
        int nFirst;
        int nGroup;
    };

    int Lookup(std::uint64_t nHash, const char* pPath, int nLength) const;
    int LookupChild(std::uint64_t nHash, const CString& strPath, const CString& strCode) const;
    void Insert(int nGroup);
    void MergeRuns(const std::vector<std::vector<int>>& extraRuns);
    int GroupOfPath(const CString& strPath) const;
    CChanged& Changed(int nGroup);
    int ChangedRow(const CGroup& group, int i) const;
    void AddRowsOf(const CGroup& group, std::vector<int>& rows) const;

    const CSharedTextList* m_pPathNames = nullptr;
    const CStringArray* m_pCodes = nullptr;
    std::vector<CRun> m_runs;
    std::vector<CGroup> m_groups;
    struct CSlot
    {
        std::uint32_t nTag; // high bits of the group's hash: most probes end here
        int nGroup;         // -1 free
    };
    std::vector<CSlot> m_slots; // open addressing by hash
    std::vector<int> m_merged;
    bool m_bChanged = false;                  // rows changed since Build: m_runs no longer hold
    bool m_bSorted = false;                   // m_sortedPaths holds every group
    std::map<std::string, int> m_sortedPaths; // folded path -> group
};
