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

CSqlStatement CUserStatements::SelectLogName(const CString& strLogin)
{
    return {"SELECT LogName FROM QvUser WHERE LogName = ?", {strLogin}};
}

CSqlStatement CUserStatements::InsertUser(const CString& strLogin, const CString& strName)
{
    return {"INSERT INTO QvUser (LogName, UserName) VALUES (?, ?)", {strLogin, strName}};
}

CSqlStatement CUserStatements::CountRights(const CString& strLogin, const CString& strRight)
{
    return {"SELECT count(*) FROM QvUserRight WHERE LogName = ? AND RightName = ?", {strLogin, strRight}};
}

CSqlStatement CUserStatements::DeleteRight(const CString& strLogin, const CString& strRight)
{
    return {"DELETE FROM QvUserRight WHERE LogName = ? AND RightName = ?", {strLogin, strRight}};
}

CSqlStatement CUserStatements::SelectUsersWithRights(CAdoDriver driver)
{
    const bool bSqlite = driver == CAdoDriver::Sqlite;
    return {CString("SELECT u.LogName, u.UserName, u.Department, (SELECT ") +
            (bSqlite ? "group_concat(r.RightName, ', ')" : "string_agg(r.RightName::text, ', ')") +
            " FROM QvUserRight r WHERE r.LogName = u.LogName) FROM QvUser u ORDER BY u.LogName"};
}
