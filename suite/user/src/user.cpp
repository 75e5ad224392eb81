#include "user/user.h"

#include "dbconnect/qvdbconnect.h"

#include <pwd.h>
#include <unistd.h>

namespace
{
CUser* g_pCurrentUser = nullptr;

// Connects the process when nobody has yet.
CQVDBConnect* PdmConnection()
{
    if (CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect())
        return pConnect;
    auto* pConnect = new CQVDBConnect; // lives for the process, as every connection object
    if (!pConnect->Init() || !pConnect->ConnectPDM())
    {
        delete pConnect;
        return nullptr;
    }
    return pConnect;
}

CString OsAccountName()
{
    const passwd* pEntry = getpwuid(geteuid());
    return pEntry ? CString::FromUtf8(pEntry->pw_name) : CString();
}
} // namespace

CUser::CUser(const CString& strLogName, const CString& strDisplayName)
    : m_strLogName(strLogName), m_strDisplayName(strDisplayName)
{
}

int CUser::HasedRight(const char* pszRight) const
{
    CQVDBConnect* pConnect = PdmConnection();
    if (!pConnect || !pszRight || !*pszRight)
        return 0;
    const CSqlStatement statement("SELECT count(*) FROM QvUserRight WHERE LogName = ? AND RightName = ? AND "
                                  "LogName IN (SELECT LogName FROM QvUser)",
                                  {m_strLogName, pszRight});
    return pConnect->GetRecordCount(statement, "PDM") > 0 ? 1 : 0;
}

CString AuthenticatedLogName()
{
    CQVDBConnect* pConnect = PdmConnection();
    if (!pConnect)
        return CString();
    if (pConnect->GetConnectInfo().driver == CAdoDriver::Sqlite)
        return OsAccountName();
    return pConnect->GetSelectItemData(CSqlStatement("SELECT session_user"), "PDM");
}

CUser* GetCurrentUser()
{
    if (g_pCurrentUser)
        return g_pCurrentUser;
    CQVDBConnect* pConnect = PdmConnection();
    if (!pConnect)
        return nullptr;
    const CString strLogin = AuthenticatedLogName();
    if (strLogin.IsEmpty())
        return nullptr;
    const CSqlStatement registered("SELECT count(*) FROM QvUser WHERE LogName = ?", {strLogin});
    if (pConnect->GetRecordCount(registered, "PDM") < 1)
        return nullptr;
    const CString strName = pConnect->GetSelectItemData(
        CSqlStatement("SELECT UserName FROM QvUser WHERE LogName = ?", {strLogin}), "PDM");
    g_pCurrentUser = new CUser(strLogin, strName);
    return g_pCurrentUser;
}

void ForgetCurrentUser()
{
    // Earlier pointers stay valid: callers keep them for their lifetime.
    g_pCurrentUser = nullptr;
}
