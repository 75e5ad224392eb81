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

    QSqlDatabase& OpenDatabase(const CString& strSource); // throws when closed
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
// Counts one statement run for AdoStatementsRun.
void AdoCountStatement();
