#include "user/user.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/types.h"
#include "storage/userstatements.h"

#include <pwd.h>
#include <unistd.h>

namespace
{
CUser* g_pCurrentUser = nullptr;
CLoginState g_loginState = CLoginState::NoDatabase;
CString g_strLoginReason;
// Carries the failure text from LoadRights to GetCurrentUser, because LoadRights itself returns
// just TRUE or FALSE.
CString g_strRightsError;

CUser* NoUser(CLoginState state, const CString& strReason = CString())
{
    g_loginState = state;
    g_strLoginReason = strReason;
    return nullptr;
}

CString OsAccountName()
{
    // The effective user id decides, so environment variables such as USER have no influence. The
    // entry lies in static storage of the C library, hence the immediate copy.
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
    if (!pszRight || !*pszRight)
        return 0;
    for (const CString& strRight : m_rights)
        if (gbk::CompareNoCase(strRight.View(), pszRight) == 0)
            return 1;
    return 0;
}

int CUser::LoadRights()
{
    m_rights.RemoveAll();
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection(&g_strRightsError);
    if (!pConnect)
        return FALSE;
    const CSqlStatement statement = CUserStatements::SelectRights(m_strLogName);
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, pConnect->GetPtrPDM());
        CStringArray rights;
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            rights.Add(pRecordset->GetText(0));
        pRecordset->Close();
        m_rights = rights;
        return TRUE;
    }
    catch (const _com_error& e)
    {
        g_strRightsError = e.Description();
        return FALSE;
    }
}

CString AuthenticatedLogName()
{
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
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
    CString strError;
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection(&strError);
    if (!pConnect)
        return NoUser(CLoginState::NoDatabase, strError);
    const CString strLogin = AuthenticatedLogName();
    if (strLogin.IsEmpty())
        return NoUser(pConnect->GetLastError().IsEmpty() ? CLoginState::NoLoginName : CLoginState::ReadFailed,
                      pConnect->GetLastError());
    // A count of -1 is a read that failed, not an unknown login.
    const CSqlStatement registered = CUserStatements::CountUsers(strLogin);
    const int nRegistered = pConnect->GetRecordCount(registered, "PDM");
    if (nRegistered < 0)
        return NoUser(CLoginState::ReadFailed, pConnect->GetLastError());
    if (nRegistered == 0)
        return NoUser(CLoginState::NotRegistered, strLogin);
    const CString strName = pConnect->GetSelectItemData(CUserStatements::SelectUserName(strLogin), "PDM");
    if (!pConnect->GetLastError().IsEmpty())
        return NoUser(CLoginState::ReadFailed, pConnect->GetLastError());
    auto* pUser = new CUser(strLogin, strName);
    if (!pUser->LoadRights())
    {
        delete pUser;
        return NoUser(CLoginState::ReadFailed, g_strRightsError);
    }
    g_pCurrentUser = pUser;
    g_loginState = CLoginState::LoggedIn;
    g_strLoginReason.Empty();
    return g_pCurrentUser;
}

CLoginState GetLoginState(CString* pReason)
{
    if (pReason)
        *pReason = g_strLoginReason;
    return g_loginState;
}

// The state and reason behind GetLoginState keep their last values until GetCurrentUser runs
// again.
void ForgetCurrentUser()
{
    // Earlier pointers stay valid: callers keep them for their lifetime.
    g_pCurrentUser = nullptr;
}
