#include "common/logcontrol.h"

#include "dbconnect/qvdbconnect.h"
#include "storage/logstatements.h"
#include "user/user.h"

CLogControl::CLogControl() = default;

CLogControl::~CLogControl() = default;

int CLogControl::AddLogInformation(const CString& strModule, const CString& strOperation,
                                   const CString& strObject, const CString& strDescription)
{
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    if (!pConnect)
        return 0;
    const CUser* pUser = GetCurrentUser();
    if (!pUser)
        return 0;
    // The client's clock may be anything; entries of all clients sort by the server's.
    const CString strTime = pConnect->FetchServerTime(QVDS_PDM);
    if (strTime.IsEmpty())
        return 0;
    const CSqlStatement insert = CLogStatements::InsertEntry(strTime, pUser->GetLogName(), strModule,
                                                             strOperation, strObject, strDescription);
    return pConnect->ExecuteSQLStatement(insert, "PDM") ? 1 : 0;
}
