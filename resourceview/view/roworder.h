// The order the tree load needs, for rows a database returned in no particular order: the rows of
// one path (ignoring letter case) side by side, each path's rows in the order of their Code as
// both databases sort it. Paths keep the order in which they first came.
#pragma once

#include "childrowindex.h"
#include "sharedtextlist.h"

#include "platform/cstring.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CRowOrder
{
public:
    // What the grouping learnt on the way, so that no path is hashed or compared again.
    struct CFound
    {
        CChildRowIndex::CKnownGroups groups; // as they stand in the new order
        // By text id of the path list: the id of the first copy of the same bytes (its own id
        // when it is the first, or when it differs from its group's first path in letter case).
        std::vector<std::uint32_t> sameCopy;
    };
    // For each new position the row that goes there; empty when the rows are in that order already.
    static std::vector<int> GroupByPath(const CSharedTextList& pathNames, const CStringArray& codes,
                                        CFound* pFound = nullptr);
    // The order of texts in both databases ignoring letter case (SQLite NOCASE, citext and lower()
    // under the C collation): their UTF-8 bytes with the ASCII capitals lowered. Texts here are
    // GB18030, whose byte order is another.
    static int CompareAsDatabase(std::string_view a, std::string_view b);

    static void Permute(CStringArray& list, const std::vector<int>& order);
};
