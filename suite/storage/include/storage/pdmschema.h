// The tables of the PDM database that the view and the suite libraries use, for SQLite and
// PostgreSQL. All columns are text; names compare ignoring ASCII letter case in both (SQLite
// COLLATE NOCASE, PostgreSQL citext in the "C" collation, so both sort by bytes after folding).
#pragma once

#include "platform/ado.h"

#include <functional>

class CPdmSchema
{
public:
    // Whether the view item table exists already.
    static bool Exists(const _ConnectionPtr& pConnection);
    // The tables of the schema that the database lacks, comma-separated; empty when all are there.
    static CString MissingTables(const _ConnectionPtr& pConnection);
    // Drops every table of the schema that exists, in one transaction. Throws _com_error.
    static void Drop(const _ConnectionPtr& pConnection);
    // Creates every table, key and index in one transaction. Throws _com_error, also when the
    // schema exists already ("schema already exists").
    static void Create(const _ConnectionPtr& pConnection);
    // Creates the tables (with their indexes) that later versions added and the database lacks;
    // the search index is filled from the rows, its progress told to pfnSearchProgress (rows done,
    // rows in all).
    static void AddMissing(const _ConnectionPtr& pConnection,
                           const std::function<void(long long, long long)>& pfnSearchProgress = {});
    // PostgreSQL: the installation's group role (made when missing), the rights functions, the
    // grants and row-level policies on every table, each replaced when there; Create and AddMissing
    // run it. Whoever runs it owns the functions and policies and, owning the tables, is not bound
    // by them. Nothing on SQLite. Throws _com_error.
    static void SecureOnServer(const _ConnectionPtr& pConnection);
    // What the last SecureOnServer could not do and who must act, empty when it did everything.
    static const CString& SecurityNote();
    // The group role every user's role is a member of, named after the database.
    static CString GroupRole(const _ConnectionPtr& pConnection);
    // Makes the login's role (LOGIN, no password) when the server has none and puts it in the
    // group. PostgreSQL only. Throws _com_error.
    static void AddUserRole(const _ConnectionPtr& pConnection, const CString& strLogin);
    // A name as a quoted SQL identifier.
    static CString QuoteIdentifier(const CString& strName);

    // Names of the tables Create makes, in creation order.
    static const char* const* TableNames(int* pnCount);
};
