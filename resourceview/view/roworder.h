// The order the tree load needs, for rows a database returned in no particular order: the rows of
// one path (ignoring letter case) side by side, each path's rows in the order of their Code as
// both databases sort it. Paths keep the order in which they first came.
#pragma once

#include "sharedtextlist.h"

#include "platform/cstring.h"

#include <string_view>
#include <vector>

class CRowOrder
{
public:
    // For each new position the row that goes there; empty when the rows are in that order already.
    static std::vector<int> GroupByPath(const CSharedTextList& pathNames, const CStringArray& codes);
    // The order of texts in both databases ignoring letter case (SQLite NOCASE, citext and lower()
    // under the C collation): their UTF-8 bytes with the ASCII capitals lowered. Texts here are
    // GB18030, whose byte order is another.
    static int CompareAsDatabase(std::string_view a, std::string_view b);

    static void Permute(CStringArray& list, const std::vector<int>& order);
};
