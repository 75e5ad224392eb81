#include "storage/partstatements.h"

CSqlStatement CPartStatements::SelectParts()
{
    return {"SELECT PartCode, ProductCode, PartName FROM QvPart ORDER BY PartCode, ProductCode"};
}

CSqlStatement CPartStatements::InsertPart(const CString& strPartCode, const CString& strProductCode,
                                          const CString& strName)
{
    return {"INSERT INTO QvPart (PartCode, ProductCode, PartName) VALUES (?, ?, ?)",
            {strPartCode, strProductCode, strName}};
}
