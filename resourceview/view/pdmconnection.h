// How the view, the item editor and the delete dialog take the process's PDM connection: the
// connection object, its ADO connection and whether a read closes its recordsets, in one step.
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/types.h"

// FALSE, with all three left as they were, when there is no connection (pstrError says why).
inline BOOL ObtainViewConnection(CQVDBConnect*& pDBConnect, _ConnectionPtr& pConnection, int& bCloseRecordset,
                                 CString* pstrError = nullptr)
{
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection(pstrError);
    if (!pConnect)
        return FALSE;
    pDBConnect = pConnect;
    pConnection = pConnect->GetPtrPDM();
    bCloseRecordset = pConnect->CloseRecordsets;
    return TRUE;
}
