// Reads the rows of one statement forward only, as every read of the view does. Failing calls
// throw _com_error; the recordset is closed (when the connection's flag asks for it) and released
// in every case.
#pragma once

#include "platform/ado.h"
#include "ui/reportcomerror.h"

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

    // ReadAll that shows a failure (the error, then the statement) instead of throwing; what was
    // read before it stays. FALSE when the read failed.
    template <class OnRow> BOOL ReadAllOrReport(const CSqlStatement& statement, OnRow onRow)
    {
        try
        {
            ReadAll(statement, onRow);
        }
        catch (const _com_error& e)
        {
            ReportStatementError(e, statement);
            return FALSE;
        }
        return TRUE;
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
