// The tables of the PDM database that the view and the suite libraries use, for SQLite and
// PostgreSQL. All columns are text; names compare ignoring ASCII letter case in both (SQLite
// COLLATE NOCASE, PostgreSQL citext in the "C" collation, so both sort by bytes after folding).
#pragma once

#include "platform/ado.h"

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
    // Creates the tables (with their indexes) that later versions added and the database lacks.
    static void AddMissing(const _ConnectionPtr& pConnection);
    // Names of the tables Create makes, in creation order.
    static const char* const* TableNames(int* pnCount);
};
