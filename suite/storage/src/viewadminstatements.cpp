#include "storage/viewadminstatements.h"

CSqlStatement CViewAdminStatements::SelectViewName(const CString& strView)
{
    return {"SELECT ViewName FROM ViewManage WHERE ViewName = ?", {strView}};
}

CSqlStatement CViewAdminStatements::SelectFirstViewName()
{
    return {"SELECT ViewName FROM ViewManage ORDER BY ViewName"};
}

CSqlStatement CViewAdminStatements::SelectViewsWithItemCounts()
{
    return {"SELECT v.ViewName, (SELECT count(*) FROM QvresAll_View i WHERE i.ViewName = v.ViewName) "
            "FROM ViewManage v ORDER BY v.ViewName"};
}

CSqlStatement CViewAdminStatements::SelectAllGrants()
{
    return {"SELECT ViewName, UserName, RightType, EndDate FROM ViewRightManage ORDER BY ViewName, UserName"};
}

std::vector<CSqlStatement> CViewAdminStatements::RenameView(const CString& strView, const CString& strNewName,
                                                            const CString& strPrompt)
{
    std::vector<CSqlStatement> statements;
    statements.push_back({"UPDATE ViewManage SET ViewName = ? WHERE ViewName = ?", {strNewName, strView}});
    if (!strPrompt.IsEmpty())
        statements.push_back({"UPDATE ViewManage SET ViewPrompt = ? WHERE ViewName = ?", {strPrompt, strNewName}});
    // Top-level items name their view as their path; the paths below them hold no view name.
    statements.push_back({"UPDATE QvresAll_View SET ViewName = ?, PathName = ? WHERE ViewName = ? AND PathName = ?",
                          {strNewName, strNewName, strView, strView}});
    statements.push_back({"UPDATE QvresAll_View SET ViewName = ? WHERE ViewName = ?", {strNewName, strView}});
    statements.push_back({"UPDATE ViewRightManage SET ViewName = ? WHERE ViewName = ?", {strNewName, strView}});
    statements.push_back({"UPDATE QvViewChange SET ViewName = ? WHERE ViewName = ?", {strNewName, strView}});
    return statements;
}

CSqlStatement CViewAdminStatements::CountItemsOfView(const CString& strView)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {strView}};
}

CSqlStatement CViewAdminStatements::CountDocumentsOfView(const CString& strView)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode IN "
            "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ?)",
            {strView}};
}

CSqlStatement CViewAdminStatements::SelectItemNumbersOfView(const CString& strView)
{
    return {"SELECT Code, UpCode FROM QvresAll_View WHERE ViewName = ? ORDER BY PathName, Code", {strView}};
}

std::vector<CSqlStatement> CViewAdminStatements::DeleteView(const CString& strView)
{
    return {{"DELETE FROM QvresAll_View WHERE ViewName = ?", {strView}},
            {"DELETE FROM ViewRightManage WHERE ViewName = ?", {strView}},
            {"DELETE FROM ViewManage WHERE ViewName = ?", {strView}}};
}
