// The statements on the parts of the product structure (QvPart). Values are bound, never pasted.
#pragma once

#include "platform/ado.h"

class CPartStatements
{
public:
    // PartCode, ProductCode, PartName of every part, by PartCode, then ProductCode.
    static CSqlStatement SelectParts();
    static CSqlStatement InsertPart(const CString& strPartCode, const CString& strProductCode,
                                    const CString& strName);
};
