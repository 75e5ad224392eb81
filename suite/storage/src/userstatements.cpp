#include "storage/userstatements.h"

CSqlStatement CUserStatements::SelectRights(const CString& strLogin)
{
    return {"SELECT RightName FROM QvUserRight WHERE LogName = ? AND LogName IN (SELECT LogName FROM QvUser)",
            {strLogin}};
}

CSqlStatement CUserStatements::CountUsers(const CString& strLogin)
{
    return {"SELECT count(*) FROM QvUser WHERE LogName = ?", {strLogin}};
}

CSqlStatement CUserStatements::SelectUserName(const CString& strLogin)
{
    return {"SELECT UserName FROM QvUser WHERE LogName = ?", {strLogin}};
}

CSqlStatement CUserStatements::SelectUsers()
{
    return {"SELECT LogName, UserName FROM QvUser ORDER BY LogName"};
}

CSqlStatement CUserStatements::InsertUser(const CString& strLogin, const CString& strName,
                                          const CString& strDepartment)
{
    return {"INSERT INTO QvUser (LogName, UserName, Department) VALUES (?, ?, ?)",
            {strLogin, strName, strDepartment}};
}

CSqlStatement CUserStatements::InsertRight(const CString& strLogin, const CString& strRight)
{
    return {"INSERT INTO QvUserRight (LogName, RightName) VALUES (?, ?)", {strLogin, strRight}};
}
