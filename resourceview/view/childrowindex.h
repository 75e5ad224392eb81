// Finds the rows of a view whose PathName equals a given path, ignoring ASCII letter case.
#pragma once

#include "platform/cstring.h"

#include <vector>

class CChildRowIndex
{
public:
    // Sorts the row positions once by path with the comparison the lookup uses. The sort is
    // stable, so rows of one path keep the order in which the database returned them (by Code).
    void Build(const CStringArray& pathNames);
    void Clear();

    // Row positions whose path equals strPath ignoring letter case, in row list order.
    std::vector<int> Find(const CString& strPath) const;

private:
    const CStringArray* m_pPathNames = nullptr;
    std::vector<int> m_order;
};
