// The statements on the registered users (QvUser) and the rights they hold (QvUserRight). Texts
// with '?' placeholders and bound values only.
#pragma once

#include "platform/ado.h"

class CUserStatements
{
public:
    // RightName of every right of the login, none when the login is not registered.
    static CSqlStatement SelectRights(const CString& strLogin);
    // count(*) of the users with this login.
    static CSqlStatement CountUsers(const CString& strLogin);
    // UserName of the login.
    static CSqlStatement SelectUserName(const CString& strLogin);
    // LogName, UserName of every user, by LogName.
    static CSqlStatement SelectUsers();
    static CSqlStatement InsertUser(const CString& strLogin, const CString& strName,
                                    const CString& strDepartment);
    static CSqlStatement InsertRight(const CString& strLogin, const CString& strRight);
    // LogName as registered, none when the login is not.
    static CSqlStatement SelectLogName(const CString& strLogin);
    static CSqlStatement InsertUser(const CString& strLogin, const CString& strName);
    static CSqlStatement CountRights(const CString& strLogin, const CString& strRight);
    static CSqlStatement DeleteRight(const CString& strLogin, const CString& strRight);
    // LogName, UserName, Department and the rights joined by ", " of every user, by LogName.
    static CSqlStatement SelectUsersWithRights(CAdoDriver driver);
};
