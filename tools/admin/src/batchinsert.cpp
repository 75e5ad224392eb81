/*
 * Inserts rows supplied by a callback, 50 to a statement, and the remainder singly. With 120 rows
 * two full batches run, and the last 20 rows wait in pending for the second pass.
 */
#include "admin/batchinsert.h"

void CBatchInsert::Run(const _ConnectionPtr& pConnection, const CString& strSingleRow,
                       const std::function<bool(std::vector<CString>&)>& nextRow)
{
    const int kBatch = 50; // 600 values, within every engine's parameter limit
    const int nValuesAt = strSingleRow.Find("VALUES (");
    // The offset 7 stops in front of the opening bracket, so the group is repeated with it. The
    // statement must contain "VALUES (" in this spelling and end with that group.
    const CString strGroup = strSingleRow.Mid(nValuesAt + 7);
    CString strBatch = strSingleRow;
    for (int i = 1; i < kBatch; ++i)
        strBatch += ", " + strGroup;
    std::vector<CString> pending;
    std::vector<CString> one;
    bool bMore = true;
    pConnection->ExecuteMany(strBatch,
                             [&](std::vector<CString>& values)
                             {
                                 pending.clear();
                                 // A false from nextRow ends the batch early and leaves its rows
                                 // in pending.
                                 for (int i = 0; i < kBatch && (bMore = nextRow(one)); ++i)
                                     pending.insert(pending.end(), one.begin(), one.end());
                                 values = pending;
                                 return bMore;
                             });
    // The rest of the last batch, one row at a time.
    const size_t nColumns = one.size();
    size_t nAt = 0;
    pConnection->ExecuteMany(strSingleRow,
                             [&](std::vector<CString>& values)
                             {
                                 // The width is that of the last row fetched, so nextRow must
                                 // leave its vector untouched when it returns false. It is 0 when
                                 // there was no row.
                                 if (nColumns == 0 || nAt >= pending.size())
                                     return false;
                                 values.assign(pending.begin() + static_cast<long>(nAt),
                                               pending.begin() + static_cast<long>(nAt + nColumns));
                                 nAt += nColumns;
                                 return true;
                             });
}
