// Reads the rows of one statement forward only, as every read of the view does. Failing calls
// throw _com_error; the recordset is closed (when the connection's flag asks for it) and released
// in every case.
#pragma once

#include "platform/ado.h"

class CRecordReader
{
public:
    CRecordReader(const _ConnectionPtr& pConnection, int bCloseRecordset)
        : m_pConnection(pConnection), m_bCloseRecordset(bCloseRecordset)
    {
    }

    // Calls onRow(recordset) for each row.
    template <class OnRow> void ReadAll(const CSqlStatement& statement, OnRow onRow)
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        CCloser closer{pRecordset, m_bCloseRecordset};
        pRecordset->Open(statement, m_pConnection, adOpenForwardOnly, adLockReadOnly, adCmdUnspecified);
        while (!pRecordset->IsEOF())
        {
            onRow(*pRecordset.GetInterfacePtr());
            pRecordset->MoveNext();
        }
    }

private:
    struct CCloser
    {
        _RecordsetPtr& pRecordset;
        int bClose;
        ~CCloser()
        {
            if (bClose && pRecordset && pRecordset->GetState() == adStateOpen)
                pRecordset->Close();
            pRecordset.Release();
        }
    };

    _ConnectionPtr m_pConnection;
    int m_bCloseRecordset;
};
