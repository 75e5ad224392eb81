#include "user/user.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/types.h"

#include <pwd.h>
#include <unistd.h>

namespace
{
CUser* g_pCurrentUser = nullptr;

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
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    if (!pConnect)
        return FALSE;
    const CSqlStatement statement("SELECT RightName FROM QvUserRight WHERE LogName = ? AND "
                                  "LogName IN (SELECT LogName FROM QvUser)",
                                  {m_strLogName});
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
    catch (const _com_error&)
    {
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
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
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
    auto* pUser = new CUser(strLogin, strName);
    if (!pUser->LoadRights())
    {
        delete pUser;
        return nullptr;
    }
    g_pCurrentUser = pUser;
    return g_pCurrentUser;
}

void ForgetCurrentUser()
{
    // Earlier pointers stay valid: callers keep them for their lifetime.
    g_pCurrentUser = nullptr;
}
