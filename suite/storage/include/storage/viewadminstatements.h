// The statements of the administrator's commands on whole views: naming, renaming, removing and
// listing them. Texts with '?' placeholders and bound values only.
#pragma once

#include "platform/ado.h"

#include <vector>

class CViewAdminStatements
{
public:
    // ViewName as stored, none when no view has that name.
    static CSqlStatement SelectViewName(const CString& strView);
    // The first view by name.
    static CSqlStatement SelectFirstViewName();
    // ViewName and its item count of every view, by name.
    static CSqlStatement SelectViewsWithItemCounts();
    // ViewName, UserName, RightType, EndDate of every view grant.
    static CSqlStatement SelectAllGrants();
    // The rename of a view, in this order inside the caller's transaction (the view's row held
    // first): the view's row, its prompt, the top-level rows (whose path is the view's name), every
    // other row, its grants, its change records.
    static std::vector<CSqlStatement> RenameView(const CString& strView, const CString& strNewName,
                                                 const CString& strPrompt);
    static CSqlStatement CountItemsOfView(const CString& strView);
    static CSqlStatement CountDocumentsOfView(const CString& strView);
    // Code, UpCode of every row of the view, by path and label.
    static CSqlStatement SelectItemNumbersOfView(const CString& strView);
    // The view's rows, grants and own row, in this order.
    static std::vector<CSqlStatement> DeleteView(const CString& strView);
};
