// Finds the rows of a view whose PathName equals a given path, ignoring ASCII letter case.
#pragma once

#include "platform/cstring.h"

#include <cstdint>
#include <vector>

class CChildRowIndex
{
public:
    // Groups the rows into runs of one path (the database returns the rows of one path
    // together, so there are about as many runs as parents) and sorts the runs once by a hash
    // of the path that ignores letter case as the comparison does. Paths of a deep view share
    // long beginnings; ordering by the hash never compares them byte by byte.
    void Build(const CStringArray& pathNames);
    void Clear();

    // Row positions whose path equals strPath ignoring letter case, in row list order (the
    // database's order by Code), whatever order the runs came in.
    std::vector<int> Find(const CString& strPath) const;

private:
    struct CRun
    {
        std::uint64_t nHash;
        int nFirst; // first row of the run
        int nCount;
    };

    const CStringArray* m_pPathNames = nullptr;
    std::vector<CRun> m_runs;
};
