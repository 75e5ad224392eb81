#include "storage/transferstatements.h"

#include "storage/viewstatements.h"

namespace
{
const char* const kExportColumns =
    "SELECT PathName, Code, UpCode, CreateWay, PartCode, ProductDwgCode, CodeRemark, "
    "Other1, Other2, Other3, Other4 FROM QvresAll_View WHERE ViewName = ? ";
}

CSqlStatement CTransferStatements::CountViews(const CString& strView)
{
    return CViewStatements::CountViews(strView);
}

CSqlStatement CTransferStatements::SelectExportRows(const CString& strView, CAdoDriver driver)
{
    // As the tree load orders them on each engine (see CViewStatements::SelectViewRows).
    if (driver == CAdoDriver::Postgres)
        return {CString(kExportColumns) + "ORDER BY lower(PathName) COLLATE \"C\", lower(Code) COLLATE \"C\"",
                {strView}};
    return {CString(kExportColumns) + "ORDER BY PathName, Code", {strView}};
}

CSqlStatement CTransferStatements::SelectPlace(const CString& strView, const CString& strPath,
                                               const CString& strCode)
{
    return {"SELECT PathName, Code, CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND "
            "Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CTransferStatements::SelectParts()
{
    return {"SELECT PartCode, ProductCode FROM QvPart"};
}

CSqlStatement CTransferStatements::SelectNumbersInUse()
{
    return {"SELECT UpCode FROM QvresAll_View UNION ALL SELECT UpCode FROM QvPendingRemoval UNION ALL SELECT "
            "UpCode FROM QvBinItem UNION ALL SELECT UpCode FROM QvPendingMove"};
}
