// The logged-in user of the process and the rights it holds.
//
// The login comes from an authenticated source, never from a name typed by somebody: with SQLite
// the operating-system account of the process, with PostgreSQL the database session user. The
// user must be registered in table QvUser; rights are rows of QvUserRight (managed by
// qvpdm-admin). Both are read through the current connection of CQVDBConnect.
#pragma once

#include "platform/cstring.h"

class CUser
{
public:
    explicit CUser(const CString& strLogName, const CString& strDisplayName = CString());

    const CString& GetLogName() const { return m_strLogName; }
    const CString& GetUserName() const { return m_strDisplayName; }
    // Nonzero when the user held the named right (GBK) at login; 0 otherwise. The rights are
    // taken once, when the login is made (LoadRights), as a session holds them: a tree load then
    // asks the database only for the view's own rows and rights.
    int HasedRight(const char* pszRight) const;
    // Reads the user's rights from QvUserRight; FALSE (and no right) when the database fails.
    int LoadRights();

private:
    CString m_strLogName;
    CString m_strDisplayName;
    CStringArray m_rights;
};

// The current user (owned by this library for the life of the process; never delete it), or null
// when there is no database connection, the user table cannot be read, or the account is not a
// registered user; GetLoginState says which. A null answer is asked again on the next call.
CUser* GetCurrentUser();

enum class CLoginState
{
    LoggedIn,
    NoDatabase,   // the database cannot be opened
    ReadFailed,   // the user or rights table did not answer (locked, not a database, no table)
    NoLoginName,  // the authenticated login cannot be determined
    NotRegistered // the table answered: the login is not in QvUser
};
// What the last GetCurrentUser found, with the reason (GBK) for the failures.
CLoginState GetLoginState(CString* pReason = nullptr);
// The authenticated login name of the process: OS account (SQLite) or session user (PostgreSQL).
// Empty when it cannot be determined.
CString AuthenticatedLogName();
// Forgets the current user, so the next GetCurrentUser asks again (used when the connection of
// the process changes). Earlier CUser pointers stay valid.
void ForgetCurrentUser();
