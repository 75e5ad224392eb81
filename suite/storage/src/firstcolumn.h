#pragma once
// The first column of every row a statement gives, for the room's own look-ups.

#include "platform/ado.h"

#include <vector>

namespace storage_detail
{
inline std::vector<CString> Column(const _ConnectionPtr& pConnection, const CSqlStatement& statement)
{
    std::vector<CString> values;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        values.push_back(pRecordset->GetText(0));
    return values;
}
} // namespace storage_detail
