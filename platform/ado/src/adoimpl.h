// Private state of the ADO classes.
#pragma once

#include "platform/ado.h"

#include "adosqlite.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSqlError;

struct ADOConnection::Impl
{
    QString strName; // Qt connection name; empty while closed
    QSqlDatabase db;
    CAdoDriver driver = CAdoDriver::Sqlite;
    bool bInTransaction = false;
    std::chrono::steady_clock::time_point slowReopenFailed;
    CString strReopenError;
    sqlite3* pSqlite = nullptr; // the SQLite handle under db, used directly for statements with texts
    std::unique_ptr<adosqlite::CStatement> pDataVersion; // prepared once: it runs a few times a second
    QString strChannel;         // listened to on PostgreSQL; empty: none
    std::map<int, std::function<void()>> listeners;
    int nLastListener = 0;
    QMetaObject::Connection notifyConnection;
    bool Subscribe();

    // Throws when closed. A connection the server dropped is opened again, but never inside a
    // transaction: the statements after the drop would then commit on their own. After an attempt
    // that waited in vain (a server that does not answer) the next waits a few seconds, so that it
    // costs one connection timeout, not one per statement.
    QSqlDatabase& OpenDatabase(const CString& strSource);
};

struct ADORecordset::Impl
{
    _ConnectionPtr pConnection; // keeps the Qt connection alive while the query lives
    QSqlQuery* pQuery = nullptr;
    adosqlite::CStatement* pSqlite = nullptr; // instead of pQuery on SQLite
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
