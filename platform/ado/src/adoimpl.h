// Private state of the ADO classes.
#pragma once

#include "platform/ado.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <vector>

class QSqlError;

struct ADOConnection::Impl
{
    QString strName; // Qt connection name; empty while closed
    QSqlDatabase db;
    CAdoDriver driver = CAdoDriver::Sqlite;
    bool bInTransaction = false;

    // Throws when closed. A connection the server dropped is opened again once, but never inside
    // a transaction: the statements after the drop would then commit on their own.
    QSqlDatabase& OpenDatabase(const CString& strSource);
};

struct ADORecordset::Impl
{
    _ConnectionPtr pConnection; // keeps the Qt connection alive while the query lives
    QSqlQuery* pQuery = nullptr;
    bool bOpen = false;
    bool bEOF = true;
    CString strSource;
    std::vector<CString> fieldNames;
    size_t nNextGuess = 0;
};

_com_error AdoError(const QSqlError& error, const CString& strSource);
// Runs the statement, binding its values; false when the driver fails (see query.lastError()).
bool AdoExec(QSqlQuery& query, const CSqlStatement& statement);
