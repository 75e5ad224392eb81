// The statements export-view and import-view run besides the view's own catalogue
// (CViewStatements). Texts with '?' placeholders and bound values only.
#pragma once

#include "platform/ado.h"

class CTransferStatements
{
public:
    // count(*) of the views of this name.
    static CSqlStatement CountViews(const CString& strView);
    // PathName, Code, UpCode, CreateWay, PartCode, ProductDwgCode, CodeRemark, Other1..Other4 of every
    // row of the view, in the order the tree load reads them (by PathName, then Code).
    static CSqlStatement SelectExportRows(const CString& strView, CAdoDriver driver);
    // PathName, Code, CreateWay of one item.
    static CSqlStatement SelectPlace(const CString& strView, const CString& strPath, const CString& strCode);
    // PartCode, ProductCode of every part.
    static CSqlStatement SelectParts();
    // Every item number in use: the rows of all views and the folders still due for removal.
    static CSqlStatement SelectNumbersInUse();
};
