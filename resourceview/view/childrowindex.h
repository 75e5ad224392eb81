// Finds the rows of a view whose PathName equals a given path, ignoring ASCII letter case.
#pragma once

#include "platform/cstring.h"

#include <vector>

class CChildRowIndex
{
public:
    // Groups the rows into runs of one path and sorts the runs once with the comparison the
    // lookup uses. The database returns the rows of one path together, so there are only as
    // many runs as parents; the sort is stable, so rows of one path keep the order in which the
    // database returned them (by Code) in whatever order the runs came.
    void Build(const CStringArray& pathNames);
    void Clear();

    // Row positions whose path equals strPath ignoring letter case, in row list order.
    std::vector<int> Find(const CString& strPath) const;

private:
    struct CRun
    {
        int nFirst; // first row of the run
        int nCount;
    };

    const CStringArray* m_pPathNames = nullptr;
    std::vector<CRun> m_runs;
};
