#include "storage/pdmschema.h"

#include "firstcolumn.h"
#include "storage/versionstatements.h"

#include "storage/searchstatements.h"

#include <string>
#include <vector>

using storage_detail::Column;

namespace
{
// One table: its name and its column list, each column written as "%T" for the text type.
struct CTableDef
{
    const char* pszName;
    const char* pszColumns;
    bool bAddedLater = false; // init adds it to an installation made before it existed
};

const CTableDef kTables[] = {
    {"QvresAll_View", "ViewName %T NOT NULL, PathName %T NOT NULL, UpCode %T, Code %T NOT NULL, "
                      "ProductDwgCode %T, PartCode %T, CodeRemark %T, CreateWay %T, "
                      "Other1 %T, Other2 %T, Other3 %T, Other4 %T, "
                      "CONSTRAINT QvresAll_View_Item UNIQUE (ViewName, PathName, Code), "
                      "CONSTRAINT QvresAll_View_UpCode UNIQUE (UpCode)"},
    // Two views may share a name; the system lists both.
    {"ViewManage", "ViewName %T NOT NULL, ViewPrompt %T"},
    // One grant per user, view and kind: granting again changes the end date.
    {"ViewRightManage", "ViewName %T NOT NULL, UserName %T NOT NULL, RightType %T NOT NULL, EndDate %T, "
                        "CONSTRAINT ViewRightManage_Grant UNIQUE (ViewName, UserName, RightType)"},
    {"EngineerViewDoc", "DocId %T NOT NULL, ItemCode %T NOT NULL, DocName %T, FileName %T, FilePath %T, "
                        "CreateUser %T, CreateDate %T, Other1 %T, Other2 %T, Other3 %T, Other4 %T, "
                        "CheckedOutBy %T DEFAULT '', CheckedOutAt %T DEFAULT '', CheckedOutOn %T DEFAULT '', "
                        "CONSTRAINT EngineerViewDoc_DocId UNIQUE (DocId)"},
    {"QvUser", "LogName %T NOT NULL, UserName %T, Department %T, CONSTRAINT QvUser_LogName UNIQUE (LogName)"},
    {"QvUserRight", "LogName %T NOT NULL, RightName %T NOT NULL, "
                    "CONSTRAINT QvUserRight_Grant UNIQUE (LogName, RightName)"},
    {"QvOperationLog", "LogTime %T NOT NULL, LogName %T, Module %T, Operation %T, ObjectCode %T, Remark %T"},
    {"QvPart", "PartCode %T NOT NULL, ProductCode %T, PartName %T, "
               "CONSTRAINT QvPart_Code UNIQUE (PartCode, ProductCode)"},
    // Item folders a committed deletion still has to remove from the file server.
    {"QvPendingRemoval", "Folder %T NOT NULL, UpCode %T NOT NULL, Code %T, ViewName %T, RequestedAt %T, "
                         "RequestedBy %T, Batch %T",
     true},
    // What each write changed in a view, in commit order per view (Seq), so that open views
    // apply other clients' changes; records older than a week are pruned by the writers.
    // A record carries what the view shows of the item afterwards (its number and page values),
    // so that it is applied without reading the row as it is by then.
    {"QvViewChange", "Seq %S, ViewName %T NOT NULL, Kind %T NOT NULL, PathName %T, Code %T, NewPathName %T, "
                     "NewCode %T, Client %T, WrittenAt %T, UpCode %T, ProductDwgCode %T, PartCode %T, CreateWay %T",
     true},
    // One row per view, locked by its writers (an update of it) just before they number a change
    // record, so that the numbers of a view follow the commits; only who may write the view may lock it.
    {"QvViewLock", "ViewName %T NOT NULL, CONSTRAINT QvViewLock_View UNIQUE (ViewName)", true},
    // The versions of each document, 1..n; the newest is the current one. Pending names the
    // uploaded file of a committed version whose files are not in place yet.
    {"QvDocVersion", "DocId %T NOT NULL, ItemCode %T NOT NULL, Version %T NOT NULL, CreatedBy %T, CreatedAt %T, "
                     "Comment %T, Size %T, Sha256 %T, Pending %T DEFAULT '', "
                     "CONSTRAINT QvDocVersion_Version UNIQUE (DocId, Version)",
     true},
    // Settings of the whole installation, one row each, so that every client agrees.
    {"QvSetting", "Name %T NOT NULL, Value %T, CONSTRAINT QvSetting_Name UNIQUE (Name)", true},
    // The recycle bin: one entry per deletion, the item rows and document rows it took (as they
    // were, by item number), and the item folders still to be moved between /Qv/Resource and
    // /Qv/Bin, or out of the bin for good (Target 'bin', 'resource', 'gone').
    {"QvBinEntry", "EntryId %T NOT NULL, ViewName %T NOT NULL, PathName %T, Code %T, UpCode %T, DeletedBy %T, "
                   "DeletedAt %T, Items %T, Documents %T, CONSTRAINT QvBinEntry_Id UNIQUE (EntryId)",
     true},
    {"QvBinItem", "EntryId %T NOT NULL, ViewName %T NOT NULL, PathName %T NOT NULL, UpCode %T, Code %T NOT NULL, "
                  "ProductDwgCode %T, PartCode %T, CodeRemark %T, CreateWay %T, "
                  "Other1 %T, Other2 %T, Other3 %T, Other4 %T",
     true},
    {"QvBinDoc", "EntryId %T NOT NULL, DocId %T NOT NULL, ItemCode %T NOT NULL, DocName %T, FileName %T, "
                 "FilePath %T, CreateUser %T, CreateDate %T, Other1 %T, Other2 %T, Other3 %T, Other4 %T",
     true},
    {"QvPendingMove", "UpCode %T NOT NULL, EntryId %T, ViewName %T, Target %T NOT NULL, RequestedAt %T", true},
};

// Columns init adds to a table of an installation made before them.
struct CColumnDef
{
    const char* pszTable;
    const char* pszColumn;
};
const CColumnDef kAddedColumns[] = {
    {"QvViewChange", "UpCode"},
    {"QvViewChange", "ProductDwgCode"},
    {"QvViewChange", "PartCode"},
    {"QvViewChange", "CreateWay"},
    {"EngineerViewDoc", "CheckedOutBy"},
    {"EngineerViewDoc", "CheckedOutAt"},
    {"EngineerViewDoc", "CheckedOutOn"},
};

// The unique keys above give the (ViewName, PathName, Code), UpCode and grant indexes.
const char* const kIndexes[] = {
    "CREATE INDEX QvresAll_View_Path ON QvresAll_View (ViewName, PathName)",
    "CREATE INDEX EngineerViewDoc_Item ON EngineerViewDoc (ItemCode)",
    "CREATE INDEX QvOperationLog_Time ON QvOperationLog (LogTime)",
    "CREATE INDEX QvPendingRemoval_UpCode ON QvPendingRemoval (UpCode)",
    "CREATE INDEX QvPendingRemoval_Batch ON QvPendingRemoval (Batch)",
    "CREATE INDEX QvViewChange_View ON QvViewChange (ViewName, Seq)",
    "CREATE INDEX QvViewChange_Time ON QvViewChange (WrittenAt)",
    "CREATE INDEX QvDocVersion_Item ON QvDocVersion (ItemCode)",
    "CREATE INDEX QvBinItem_Entry ON QvBinItem (EntryId)",
    "CREATE INDEX QvBinItem_UpCode ON QvBinItem (UpCode)",
    "CREATE INDEX QvBinDoc_Entry ON QvBinDoc (EntryId)",
    "CREATE INDEX QvPendingMove_UpCode ON QvPendingMove (UpCode)",
    "CREATE INDEX QvPendingMove_Entry ON QvPendingMove (EntryId)",
};

const char* TextType(CAdoDriver driver)
{
    return driver == CAdoDriver::Sqlite ? "TEXT COLLATE NOCASE" : "citext COLLATE \"C\"";
}

// "%S": an increasing key that is never used twice, also after the newest rows were deleted.
const char* SequenceType(CAdoDriver driver)
{
    return driver == CAdoDriver::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
}

std::string TableText(const CTableDef& table, CAdoDriver driver)
{
    std::string text = std::string("CREATE TABLE ") + table.pszName + " (";
    for (const char* p = table.pszColumns; *p; ++p)
    {
        if (p[0] == '%' && (p[1] == 'T' || p[1] == 'S'))
        {
            text += p[1] == 'T' ? TextType(driver) : SequenceType(driver);
            ++p;
            continue;
        }
        text += *p;
    }
    return text + ")";
}

std::vector<std::string> CreateStatements(CAdoDriver driver)
{
    const bool bSqlite = driver == CAdoDriver::Sqlite;
    std::vector<std::string> texts;
    if (!bSqlite)
        // Asked first: CREATE EXTENSION IF NOT EXISTS would print a NOTICE on every reset.
        texts.push_back("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN "
                        "CREATE EXTENSION citext; END IF; END $$");
    for (const CTableDef& table : kTables)
        texts.push_back(TableText(table, driver));
    for (const char* pszIndex : kIndexes)
        texts.push_back(pszIndex);
    return texts;
}
} // namespace

namespace
{
bool TableExists(const _ConnectionPtr& pConnection, const char* pszTable)
{
    const bool bSqlite = pConnection->GetDriver() == CAdoDriver::Sqlite;
    const CSqlStatement statement(bSqlite ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                            "lower(name) = lower(?)"
                                          : "SELECT count(*) FROM pg_catalog.pg_tables WHERE "
                                            "schemaname = current_schema() AND tablename = lower(?)",
                                  {pszTable});
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    return !pRecordset->IsEOF() && pRecordset->GetCollect(0).ToInt64() > 0;
}

bool ColumnExists(const _ConnectionPtr& pConnection, const char* pszTable, const char* pszColumn)
{
    const bool bSqlite = pConnection->GetDriver() == CAdoDriver::Sqlite;
    const CSqlStatement statement(bSqlite ? "SELECT count(*) FROM pragma_table_info(?) WHERE lower(name) = lower(?)"
                                          : "SELECT count(*) FROM information_schema.columns WHERE "
                                            "table_schema = current_schema() AND table_name = lower(?) AND "
                                            "column_name = lower(?)",
                                  {pszTable, pszColumn});
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    return !pRecordset->IsEOF() && pRecordset->GetCollect(0).ToInt64() > 0;
}
} // namespace

namespace
{
// Who may maintain a view, as the window decides it when it loads a tree: a registered login
// "admin" in any letter case; else a holder of "视图管理" who holds "数据超级查看" too, or a
// "维护" grant on the view whose end date is empty or not before the server's date. The login is
// the session's role. Each function is asked once per statement (an InitPlan or a hashed
// sub-plan), not once per row, so a rename of many rows pays for it once.
// Nobody can redirect them: their search path (%P) is pg_catalog, then the installation's schema
// (%S), with the session's temporary tables last, and every operator, function and table they use
// is named with its schema, so an operator or a table a user made (=(citext, text) in public, a
// temporary table named like a rights table) answers for nothing. %E is citext's own equality.
const char* const kRightsFunctions[] = {
    "CREATE OR REPLACE FUNCTION %S.qv_holds(p_right text) RETURNS boolean LANGUAGE sql STABLE SECURITY "
    "DEFINER SET search_path = %P AS $$ SELECT EXISTS (SELECT 1 FROM %S.QvUserRight r WHERE "
    "r.LogName::text OPERATOR(pg_catalog.=) session_user::text AND r.RightName::text "
    "OPERATOR(pg_catalog.=) p_right AND EXISTS (SELECT 1 FROM %S.QvUser u WHERE u.LogName %E r.LogName)) "
    "$$",
    "CREATE OR REPLACE FUNCTION %S.qv_is_admin() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER "
    "SET search_path = %P AS $$ SELECT pg_catalog.lower(session_user::text COLLATE \"C\") "
    "OPERATOR(pg_catalog.=) 'admin'::text AND EXISTS (SELECT 1 FROM %S.QvUser u WHERE u.LogName::text "
    "OPERATOR(pg_catalog.=) session_user::text) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_manages_rights() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER "
    "SET search_path = %P AS $$ SELECT %S.qv_is_admin() OR %S.qv_holds('视图管理'::text) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_maintains_every_view() RETURNS boolean LANGUAGE sql STABLE SECURITY "
    "DEFINER SET search_path = %P AS $$ SELECT %S.qv_is_admin() OR (%S.qv_holds('视图管理'::text) AND "
    "%S.qv_holds('数据超级查看'::text)) $$",
    // The recycle bin's rules: an entry past the retention (every one with none), a bin row
    // whose item or document is back in its table (restored), the view of a bin document, and an
    // entry whose rows are gone.
    "CREATE OR REPLACE FUNCTION %S.qv_bin_expired(p_entry text) RETURNS boolean LANGUAGE sql STABLE SECURITY "
    "DEFINER SET search_path = %P AS $$ SELECT EXISTS (SELECT 1 FROM %S.QvBinEntry e WHERE e.EntryId::text "
    "OPERATOR(pg_catalog.=) p_entry AND e.DeletedAt::text OPERATOR(pg_catalog.<) pg_catalog.to_char("
    "LOCALTIMESTAMP OPERATOR(pg_catalog.-) pg_catalog.make_interval(days => COALESCE((SELECT "
    "pg_catalog.max(s.Value::text) FROM %S.QvSetting s WHERE s.Name::text OPERATOR(pg_catalog.=) "
    "'BinRetentionDays'::text), '0'::text)::integer), 'YYYYMMDD HH24:MI:SS'::text)) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_bin_item_live(p_view text, p_path text, p_code text) RETURNS boolean "
    "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = %P AS $$ SELECT EXISTS (SELECT 1 FROM "
    "%S.QvresAll_View i WHERE i.ViewName %E p_view::citext AND i.PathName %E p_path::citext AND i.Code %E "
    "p_code::citext) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_bin_doc_live(p_doc text) RETURNS boolean LANGUAGE sql STABLE SECURITY "
    "DEFINER SET search_path = %P AS $$ SELECT EXISTS (SELECT 1 FROM %S.EngineerViewDoc d WHERE d.DocId %E "
    "p_doc::citext) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_bin_doc_view(p_entry text, p_item text) RETURNS text LANGUAGE sql STABLE "
    "SECURITY DEFINER SET search_path = %P AS $$ SELECT i.ViewName::text FROM %S.QvBinItem i WHERE "
    "i.EntryId::text OPERATOR(pg_catalog.=) p_entry AND i.UpCode %E p_item::citext LIMIT 1 $$",
    "CREATE OR REPLACE FUNCTION %S.qv_bin_entry_empty(p_entry text) RETURNS boolean LANGUAGE sql STABLE "
    "SECURITY DEFINER SET search_path = %P AS $$ SELECT NOT EXISTS (SELECT 1 FROM %S.QvBinItem i WHERE "
    "i.EntryId::text OPERATOR(pg_catalog.=) p_entry) AND NOT EXISTS (SELECT 1 FROM %S.QvBinDoc d WHERE "
    "d.EntryId::text OPERATOR(pg_catalog.=) p_entry) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_maintained_views() RETURNS SETOF text LANGUAGE sql STABLE SECURITY "
    "DEFINER SET search_path = %P AS $$ SELECT g.ViewName::text FROM %S.ViewRightManage g WHERE "
    "%S.qv_holds('视图管理'::text) AND g.UserName::text OPERATOR(pg_catalog.=) session_user::text AND "
    "g.RightType::text OPERATOR(pg_catalog.=) '维护'::text AND (g.EndDate IS NULL OR g.EndDate::text "
    "OPERATOR(pg_catalog.=) ''::text OR NOT g.EndDate::text OPERATOR(pg_catalog.<) "
    "pg_catalog.to_char(CURRENT_DATE, 'YYYYMMDD'::text)) $$",
    // A writer's pruning of its view's old change records, as the owner: the group may not delete
    // there, so that none of it can lock the table whole. The newest record due stays as the
    // view's "pruned" mark, naming nothing. The number of records removed or made the mark.
    "CREATE OR REPLACE FUNCTION %S.qv_prune_changes(p_view text, p_before text) RETURNS bigint LANGUAGE sql "
    "VOLATILE SECURITY DEFINER SET search_path = %P AS $$ WITH due AS (SELECT pg_catalog.max(c.Seq) AS Seq "
    "FROM %S.QvViewChange c WHERE c.ViewName %E p_view::citext AND c.WrittenAt::text OPERATOR(pg_catalog.<) "
    "p_before AND ((SELECT %S.qv_maintains_every_view()) OR p_view::citext %E ANY (SELECT v::citext FROM "
    "%S.qv_maintained_views() v))), mark AS (UPDATE %S.QvViewChange c SET Kind = 'pruned', PathName = '', "
    "Code = '', NewPathName = '', NewCode = '', UpCode = '', ProductDwgCode = '', PartCode = '', "
    "CreateWay = '' WHERE c.Seq OPERATOR(pg_catalog.=) (SELECT d.Seq FROM due d) RETURNING 1), gone AS "
    "(DELETE FROM %S.QvViewChange c WHERE c.ViewName %E p_view::citext AND c.Seq OPERATOR(pg_catalog.<) "
    "(SELECT d.Seq FROM due d) RETURNING 1) SELECT (SELECT pg_catalog.count(*) FROM gone) OPERATOR(pg_catalog.+) "
    "(SELECT pg_catalog.count(*) FROM mark) $$",
    // Who holds more than a reader's lock on the installation's tables, or the key a new item's
    // number is held by, oldest transaction first: what a write that waited too long names. As the
    // owner, so that the transaction's start of every session shows (when the owner may read all
    // statistics).
    "CREATE OR REPLACE FUNCTION %S.qv_lock_holders() RETURNS TABLE (pid integer, login text, since text, "
    "held text) LANGUAGE sql STABLE SECURITY DEFINER SET search_path = %P AS $$ SELECT l.pid, "
    "a.usename::text, pg_catalog.to_char(pg_catalog.timezone('UTC'::text, a.xact_start), 'YYYY-MM-DD "
    "HH24:MI:SS'::text), pg_catalog.string_agg(DISTINCT pg_catalog.concat(COALESCE(c.relname::text, "
    "l.locktype), ' ', l.mode), ', ') FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON "
    "a.pid OPERATOR(pg_catalog.=) l.pid LEFT JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) "
    "l.relation WHERE l.granted AND l.pid OPERATOR(pg_catalog.<>) pg_catalog.pg_backend_pid() AND l.mode "
    "OPERATOR(pg_catalog.<>) 'AccessShareLock'::text AND a.datname OPERATOR(pg_catalog.=) "
    "pg_catalog.current_database() AND ((l.locktype OPERATOR(pg_catalog.=) 'advisory'::text AND l.classid "
    "OPERATOR(pg_catalog.=) 1364550::oid) OR (c.relkind OPERATOR(pg_catalog.=) 'r'::\"char\" AND "
    "c.relnamespace OPERATOR(pg_catalog.=) (SELECT n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname "
    "OPERATOR(pg_catalog.=) %N))) GROUP BY l.pid, a.usename, a.xact_start ORDER BY a.xact_start NULLS "
    "LAST, l.pid LIMIT 3 $$",
};

// The names the rules are written with: the installation's schema, the functions' search path and
// citext's equality operator, each quoted.
struct CSchemaNames
{
    std::string strSchema;
    std::string strPath;
    std::string strCitextEq;
    std::string strSchemaLiteral;
};

std::string Fill(std::string text, const CSchemaNames& names)
{
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at))
    {
        const char c = text[at + 1];
        const std::string* pValue = c == 'S'   ? &names.strSchema
                                    : c == 'P' ? &names.strPath
                                    : c == 'E' ? &names.strCitextEq
                                    : c == 'N' ? &names.strSchemaLiteral
                                               : nullptr;
        if (!pValue)
        {
            ++at;
            continue;
        }
        text.replace(at, 2, *pValue);
        at += pValue->size();
    }
    return text;
}

std::string MaintainsView(const std::string& strView)
{
    return "((SELECT %S.qv_maintains_every_view()) OR (" + strView +
           ") %E ANY (SELECT v::citext COLLATE \"C\" FROM %S.qv_maintained_views() v))";
}

// One table under the policies: what a role of the group may insert, and which rows it may
// change (as they become) or delete, as SQL on one row. The columns a view's rule reads are not the
// group's to update, so a changed row keeps its view and is judged by it as it was; the server's
// columns (a change record's number) the group may neither insert nor update. The rows a role may
// lock are those it may update (the lock rule, every row unless named).
struct CSecuredTable
{
    std::string strTable;
    std::string strInsertRule;
    std::string strChangeRule;
    std::vector<std::string> fixedColumns;
    std::vector<std::string> serverColumns;
    std::string strLockRule = "true";
    bool bDeletes = true;
    std::string strDeleteRule; // which rows it may delete, when not those it may change
    std::string strReadRule = "true";
};

std::vector<CSecuredTable> SecuredTables()
{
    // The tables a view's maintenance writes, each with how a row names its view. A table the
    // database does not have yet is left out until init runs again.
    const struct
    {
        const char* pszTable;
        const char* pszView;
        const char* pszColumn;
    } kViewTables[] = {
        {"QvresAll_View", "ViewName", "ViewName"},
        {"EngineerViewDoc", "SELECT i.ViewName FROM %S.QvresAll_View i WHERE i.UpCode %E ItemCode",
         "ItemCode"},
        {"QvPendingRemoval", "ViewName", "ViewName"},
        {"QvViewChange", "ViewName", "ViewName"},
        {"QvDocVersion", "SELECT i.ViewName FROM %S.QvresAll_View i WHERE i.UpCode %E ItemCode", "ItemCode"},
    };
    std::vector<CSecuredTable> tables;
    for (const auto& view : kViewTables)
        tables.push_back(
            {view.pszTable, MaintainsView(view.pszView), MaintainsView(view.pszView), {view.pszColumn}});
    // A document's number is its item's number, "-" and digits: no item claims another's.
    tables[1].strInsertRule +=
        " AND pg_catalog.lower(pg_catalog.left(DocId::text, pg_catalog.length(ItemCode::text) "
        "OPERATOR(pg_catalog.+) 1)) OPERATOR(pg_catalog.=) (pg_catalog.lower(ItemCode::text) "
        "OPERATOR(pg_catalog.||) '-'::text) AND pg_catalog.substr(DocId::text, "
        "pg_catalog.length(ItemCode::text) OPERATOR(pg_catalog.+) 2) OPERATOR(pg_catalog.~) "
        "'^[0-9]+$'::text";
    tables[1].fixedColumns.push_back("DocId");
    tables[3].serverColumns.push_back("Seq");
    tables[3].bDeletes = false; // qv_prune_changes
    tables[4].fixedColumns.push_back("DocId");
    // A binned document's versions go with its purge: by whoever may purge its bin row then, so
    // before that row goes.
    tables[4].strDeleteRule =
        MaintainsView(kViewTables[4].pszView) +
        " OR EXISTS (SELECT 1 FROM %S.QvBinDoc b WHERE b.DocId %E old_rows.DocId AND ((SELECT "
        "%S.qv_is_admin()) OR (" +
        MaintainsView("%S.qv_bin_doc_view(b.EntryId::text, b.ItemCode::text)::citext") +
        " AND %S.qv_bin_expired(b.EntryId::text))))";
    // Only who may write a view locks its row; no role of the group may lock the whole table.
    CSecuredTable lock{"QvViewLock", MaintainsView("ViewName"), MaintainsView("ViewName")};
    lock.strLockRule = MaintainsView("ViewName");
    lock.bDeletes = false;
    tables.push_back(lock);
    const std::string strAdmin = "(SELECT %S.qv_is_admin())";
    // The rights dialog's grants: who may maintain the view (the window offers it to them only).
    tables.push_back({"ViewRightManage", MaintainsView("ViewName"), MaintainsView("ViewName"), {"ViewName"}});
    // Users, their rights, views and parts are the administrator's.
    for (const char* pszTable : {"ViewManage", "QvUser", "QvUserRight", "QvPart"})
        tables.push_back({pszTable, strAdmin, strAdmin});
    // The recycle bin: who maintains the view fills it and restores from it; its rows go early
    // only by the administrator, else once restored or past the retention, the entry last.
    tables.push_back({"QvSetting", strAdmin, strAdmin});
    const std::string strDocView = "%S.qv_bin_doc_view(EntryId::text, ItemCode::text)::citext";
    CSecuredTable entry{"QvBinEntry", MaintainsView("ViewName"), MaintainsView("ViewName"), {"ViewName"}};
    entry.strDeleteRule = strAdmin + " OR (" + MaintainsView("ViewName") + " AND %S.qv_bin_entry_empty(EntryId::text))";
    tables.push_back(entry);
    CSecuredTable item{"QvBinItem", MaintainsView("ViewName"), MaintainsView("ViewName"), {"ViewName"}};
    item.strDeleteRule = strAdmin + " OR (" + MaintainsView("ViewName") +
                         " AND (%S.qv_bin_expired(EntryId::text) OR %S.qv_bin_item_live(ViewName::text, "
                         "PathName::text, Code::text)))";
    tables.push_back(item);
    CSecuredTable doc{"QvBinDoc", MaintainsView(strDocView), MaintainsView(strDocView), {"EntryId", "ItemCode"}};
    doc.strDeleteRule = strAdmin + " OR (" + MaintainsView(strDocView) +
                        " AND (%S.qv_bin_expired(EntryId::text) OR %S.qv_bin_doc_live(DocId::text)))";
    tables.push_back(doc);
    tables.push_back({"QvPendingMove", MaintainsView("ViewName"), MaintainsView("ViewName"), {"ViewName"}});
    // Everyone logs their own operations; nobody but the administrator rewrites the log.
    tables.push_back({"QvOperationLog", "LogName::text OPERATOR(pg_catalog.=) session_user::text", strAdmin});
    // The search index is written by its triggers as the owner and read by who may see the view.
    CSecuredTable search{"QvSearchText", "false", "false", {"ViewName"}};
    search.strReadRule = MaintainsView("ViewName::citext");
    tables.push_back(search);
    return tables;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

void Run(const _ConnectionPtr& pConnection, const std::string& strText)
{
    pConnection->Execute(CSqlStatement(CString(strText)));
}

// The grants, policies and delete check of one table. A new row, and a changed row as it becomes,
// is checked by the policies; the rows a statement deletes are checked once at its end, which
// refuses the whole statement. A policy condition on the rows as they are would hide them instead
// (the statement deletes nothing and says nothing) and, citext comparisons not being leakproof,
// keep the planner off the indexes in every statement it guards.
void SecureTable(const _ConnectionPtr& pConnection, const CSecuredTable& table, const std::string& strGroup,
                 const CSchemaNames& names)
{
    const std::string strName = table.strTable;
    Run(pConnection, "REVOKE ALL ON " + strName + " FROM " + strGroup);
    const auto Listed = [](const std::vector<std::string>& columns, const CString& strColumn)
    {
        for (const std::string& strListed : columns)
            if (Lower(strListed) == Lower(strColumn.ToStdString()))
                return true;
        return false;
    };
    std::string strInsertable, strUpdatable;
    for (const CString& strColumn :
         Column(pConnection, {"SELECT column_name FROM information_schema.columns WHERE table_schema = "
                              "current_schema() AND table_name = lower(?) ORDER BY ordinal_position",
                              {CString(strName)}}))
    {
        if (Listed(table.serverColumns, strColumn))
            continue;
        strInsertable += (strInsertable.empty() ? "" : ", ") + strColumn.ToStdString();
        if (!Listed(table.fixedColumns, strColumn))
            strUpdatable += (strUpdatable.empty() ? "" : ", ") + strColumn.ToStdString();
    }
    // Privileges on columns only where some are held back: LOCK TABLE asks for the table's UPDATE,
    // DELETE or TRUNCATE, so a table with neither cannot be locked whole by the group.
    Run(pConnection, "GRANT SELECT" + std::string(table.bDeletes ? ", DELETE" : "") + " ON " + strName +
                         " TO " + strGroup);
    if (table.serverColumns.empty())
        Run(pConnection, "GRANT INSERT ON " + strName + " TO " + strGroup);
    else
        Run(pConnection, "GRANT INSERT (" + strInsertable + ") ON " + strName + " TO " + strGroup);
    if (table.fixedColumns.empty() && table.serverColumns.empty() && table.bDeletes)
        Run(pConnection, "GRANT UPDATE ON " + strName + " TO " + strGroup);
    else
        Run(pConnection, "GRANT UPDATE (" + strUpdatable + ") ON " + strName + " TO " + strGroup);
    Run(pConnection, "ALTER TABLE " + strName + " ENABLE ROW LEVEL SECURITY");
    for (const CString& strPolicy :
         Column(pConnection, {"SELECT policyname FROM pg_policies WHERE schemaname = current_schema() AND "
                              "tablename = lower(?) AND policyname LIKE 'qv!_%' ESCAPE '!'",
                              {CString(strName)}}))
        Run(pConnection, "DROP POLICY " + CPdmSchema::QuoteIdentifier(strPolicy).ToStdString() + " ON " + strName);
    Run(pConnection, "CREATE POLICY qv_read ON " + strName + " FOR SELECT TO " + strGroup + " USING (" +
                         Fill(table.strReadRule, names) + ")");
    Run(pConnection, "CREATE POLICY qv_insert ON " + strName + " FOR INSERT TO " + strGroup +
                         " WITH CHECK (" + Fill(table.strInsertRule, names) + ")");
    Run(pConnection, "CREATE POLICY qv_update ON " + strName + " FOR UPDATE TO " + strGroup + " USING (" +
                         Fill(table.strLockRule, names) + ") WITH CHECK (" +
                         Fill(table.strChangeRule, names) + ")");
    Run(pConnection,
        "CREATE POLICY qv_delete ON " + strName + " FOR DELETE TO " + strGroup + " USING (true)");
    // Bound by the policies is bound by the check: the owner (and a superuser) is neither.
    const std::string strCheck = "qv_check_delete_" + Lower(strName);
    Run(pConnection,
        "CREATE OR REPLACE FUNCTION " + names.strSchema + "." + strCheck +
            "() RETURNS trigger LANGUAGE plpgsql SET search_path = " + names.strPath +
            " AS $$ BEGIN "
            "IF row_security_active(TG_RELID) AND EXISTS (SELECT 1 FROM old_rows WHERE NOT coalesce(" +
            Fill(table.strDeleteRule.empty() ? table.strChangeRule : table.strDeleteRule, names) +
            ", false)) THEN RAISE EXCEPTION 'permission denied to delete these rows of %', "
            "TG_TABLE_NAME USING ERRCODE = 'insufficient_privilege'; END IF; RETURN NULL; END $$");
    Run(pConnection, "DROP TRIGGER IF EXISTS qv_check_delete ON " + strName);
    Run(pConnection, "CREATE TRIGGER qv_check_delete AFTER DELETE ON " + strName +
                         " REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION " +
                         names.strSchema + "." + strCheck + "()");
}
} // namespace

namespace
{
CString g_strSecurityNote;

void AddNote(const CString& strNote)
{
    g_strSecurityNote += (g_strSecurityNote.IsEmpty() ? CString() : CString("\n注意: ")) + strNote;
}

bool PublicCreates(const _ConnectionPtr& pConnection, const CString& strSchema)
{
    return !Column(pConnection,
                   {"SELECT 1 FROM pg_catalog.pg_namespace n, pg_catalog.aclexplode(n.nspacl) a WHERE "
                    "n.nspname = ? AND a.grantee = 0 AND a.privilege_type = 'CREATE'",
                    {strSchema}})
                .empty();
}

// Whoever may create in the installation's schema could put operators and functions beside the
// installation's own (public before PostgreSQL 15 lets everybody): the right goes, and when init
// may not take it, the administrator is told.
void TakeCreateFromPublic(const _ConnectionPtr& pConnection, const CString& strSchema)
{
    if (!PublicCreates(pConnection, strSchema))
        return;
    const std::string strQuoted = CPdmSchema::QuoteIdentifier(strSchema).ToStdString();
    if (!Column(pConnection, {"SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ? AND "
                              "pg_catalog.pg_has_role(nspowner, 'USAGE')",
                              {strSchema}})
             .empty())
        Run(pConnection, "REVOKE CREATE ON SCHEMA " + strQuoted + " FROM PUBLIC");
    if (PublicCreates(pConnection, strSchema))
        AddNote(CString("所有角色 (PUBLIC) 都能在模式 ") + strSchema +
                " 中建立对象, 本角色不能收回: 请由模式的所有者执行 REVOKE CREATE ON SCHEMA " +
                CString(strQuoted) + " FROM PUBLIC, 否则别的角色能改变服务器上权限检查的结果");
    else
        AddNote(CString("已收回所有角色 (PUBLIC) 在模式 ") + strSchema +
                " 中建立对象的权限 (CREATE): 别的角色不能再改变服务器上权限检查的结果");
}

// Operators and functions another role put into the schema stay after the right to create goes,
// and statements that do not name their operators' schema may still pick them.
void NoteForeignObjects(const _ConnectionPtr& pConnection, const CString& strSchema)
{
    const std::vector<CString> objects = Column(
        pConnection,
        {"SELECT string_agg(o.what || ' (' || pg_catalog.pg_get_userbyid(o.owner) || ')', ', ' "
         "ORDER BY o.what) FROM (SELECT p.oid::regoperator::text AS what, p.oprowner AS owner, p.oid, "
         "'pg_catalog.pg_operator'::regclass AS cls FROM pg_catalog.pg_operator p WHERE p.oprnamespace = "
         "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = ?) UNION ALL "
         "SELECT f.oid::regprocedure::text, f.proowner, f.oid, 'pg_catalog.pg_proc'::regclass "
         "FROM pg_catalog.pg_proc f WHERE f.pronamespace = "
         "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = ?)) o "
         "WHERE o.owner NOT IN (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname = current_user "
         "OR r.rolsuper) AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = o.cls "
         "AND d.objid = o.oid AND d.deptype = 'e')",
         {strSchema, strSchema}});
    if (!objects.empty() && !objects[0].IsEmpty())
        AddNote(CString("模式 ") + strSchema + " 中有别的角色建立的运算符或函数: " + objects[0] +
                "。请检查并删除它们 (DROP OPERATOR / DROP FUNCTION)");
}
} // namespace

const CString& CPdmSchema::SecurityNote()
{
    return g_strSecurityNote;
}

CString CPdmSchema::QuoteIdentifier(const CString& strName)
{
    std::string quoted = "\"";
    for (char c : strName.ToStdString())
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return CString(quoted + "\"");
}

CString CPdmSchema::GroupRole(const _ConnectionPtr& pConnection)
{
    const std::vector<CString> names = Column(pConnection, {"SELECT current_database()"});
    return (names.empty() ? CString() : names[0]) + "_qvusers";
}

void CPdmSchema::SecureOnServer(const _ConnectionPtr& pConnection)
{
    if (pConnection->GetDriver() != CAdoDriver::Postgres)
        return;
    // A second run drops and makes again what the first made; the server's notices about that are noise.
    Run(pConnection, "SET LOCAL client_min_messages = warning");
    const CString strGroup = GroupRole(pConnection);
    g_strSecurityNote.Empty();
    if (Column(pConnection, {"SELECT rolname FROM pg_roles WHERE rolname = ?", {strGroup}}).empty())
    {
        // A database owner without CREATEROLE still gets its tables; the server's administrator
        // makes the group, and the next init puts the policies on.
        if (Column(pConnection, {"SELECT rolname FROM pg_roles WHERE rolname = current_user AND "
                                 "(rolcreaterole OR rolsuper)"})
                .empty())
        {
            g_strSecurityNote = CString("数据库服务器上没有用户组角色 ") + strGroup + ", 角色 " +
                                Column(pConnection, {"SELECT current_user"})[0] +
                                " 又不能建立角色: 表的权限与行级策略没有设置。请由服务器管理员执行 CREATE ROLE " +
                                QuoteIdentifier(strGroup) + " NOLOGIN 并授予本角色 CREATEROLE, 再运行 qvpdm-admin init";
            return;
        }
        Run(pConnection, "CREATE ROLE " + QuoteIdentifier(strGroup).ToStdString() + " NOLOGIN");
    }
    const CString strSchemaName = Column(pConnection, {"SELECT current_schema()"})[0];
    CSchemaNames names;
    names.strSchema = QuoteIdentifier(strSchemaName).ToStdString();
    names.strPath = "pg_catalog, " + names.strSchema + ", pg_temp";
    names.strSchemaLiteral = "'";
    for (char c : strSchemaName.ToStdString())
        names.strSchemaLiteral += c == '\'' ? std::string("''") : std::string(1, c);
    names.strSchemaLiteral += "'::name";
    const std::vector<CString> citext =
        Column(pConnection,
               {"SELECT n.nspname FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = "
                "e.extnamespace WHERE e.extname = 'citext'"});
    names.strCitextEq =
        "OPERATOR(" + QuoteIdentifier(citext.empty() ? strSchemaName : citext[0]).ToStdString() + ".=)";
    TakeCreateFromPublic(pConnection, strSchemaName);
    NoteForeignObjects(pConnection, strSchemaName);
    for (const char* pszFunction : kRightsFunctions)
        Run(pConnection, Fill(pszFunction, names));
    for (const CSecuredTable& table : SecuredTables())
        if (TableExists(pConnection, table.strTable.c_str()))
            SecureTable(pConnection, table, QuoteIdentifier(strGroup).ToStdString(), names);
    // The numbers of the change records come from a sequence that every writer draws on.
    Run(pConnection, "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA " + names.strSchema + " TO " +
                         QuoteIdentifier(strGroup).ToStdString());
}

void CPdmSchema::AddUserRole(const _ConnectionPtr& pConnection, const CString& strLogin)
{
    const CString strGroup = GroupRole(pConnection);
    if (Column(pConnection, {"SELECT rolname FROM pg_roles WHERE rolname = ?", {strGroup}}).empty())
        throw _com_error(CString("数据库中没有用户组角色 ") + strGroup + ", 请先再运行一次 qvpdm-admin init");
    if (Column(pConnection, {"SELECT rolname FROM pg_roles WHERE rolname = ?", {strLogin}}).empty())
        Run(pConnection, "CREATE ROLE " + QuoteIdentifier(strLogin).ToStdString() + " LOGIN");
    if (Column(pConnection, {"SELECT u.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                             "JOIN pg_roles u ON u.oid = m.member WHERE g.rolname = ? AND u.rolname = ?",
                             {strGroup, strLogin}})
            .empty())
        Run(pConnection, "GRANT " + QuoteIdentifier(strGroup).ToStdString() + " TO " +
                             QuoteIdentifier(strLogin).ToStdString());
}

bool CPdmSchema::Exists(const _ConnectionPtr& pConnection)
{
    return TableExists(pConnection, "QvresAll_View");
}

CString CPdmSchema::MissingTables(const _ConnectionPtr& pConnection)
{
    CString strMissing;
    int nCount = 0;
    const char* const* ppszNames = TableNames(&nCount);
    for (int i = 0; i < nCount; ++i)
    {
        if (TableExists(pConnection, ppszNames[i]))
            continue;
        if (!strMissing.IsEmpty())
            strMissing += ", ";
        strMissing += ppszNames[i];
    }
    return strMissing;
}

void CPdmSchema::Drop(const _ConnectionPtr& pConnection)
{
    int nCount = 0;
    const char* const* ppszNames = TableNames(&nCount);
    pConnection->BeginTrans();
    try
    {
        CSearchIndex::Drop(pConnection);
        for (int i = 0; i < nCount; ++i)
            pConnection->Execute(CSqlStatement(CString("DROP TABLE IF EXISTS ") + ppszNames[i]));
        pConnection->CommitTrans();
    }
    catch (...)
    {
        pConnection->RollbackTrans();
        throw;
    }
}

void CPdmSchema::Create(const _ConnectionPtr& pConnection)
{
    if (Exists(pConnection))
        throw _com_error("The PDM schema already exists in this database");
    pConnection->BeginTrans();
    try
    {
        for (const std::string& text : CreateStatements(pConnection->GetDriver()))
            pConnection->Execute(CSqlStatement(CString(text)));
        CSearchIndex::Create(pConnection);
        SecureOnServer(pConnection);
        pConnection->CommitTrans();
    }
    catch (...)
    {
        pConnection->RollbackTrans();
        throw;
    }
}

void CPdmSchema::AddMissing(const _ConnectionPtr& pConnection,
                            const std::function<void(long long, long long)>& pfnSearchProgress)
{
    pConnection->BeginTrans();
    try
    {
        for (const CTableDef& table : kTables)
        {
            if (!table.bAddedLater || TableExists(pConnection, table.pszName))
                continue;
            pConnection->Execute(CSqlStatement(CString(TableText(table, pConnection->GetDriver()))));
            const std::string strOn = std::string(" ON ") + table.pszName + " ";
            for (const char* pszIndex : kIndexes)
                if (std::string(pszIndex).find(strOn) != std::string::npos)
                    pConnection->Execute(CSqlStatement(pszIndex));
        }
        for (const CColumnDef& column : kAddedColumns)
            if (!ColumnExists(pConnection, column.pszTable, column.pszColumn))
                pConnection->Execute(CSqlStatement(CString(std::string("ALTER TABLE ") + column.pszTable +
                                                           " ADD COLUMN " + column.pszColumn + " " +
                                                           TextType(pConnection->GetDriver()))));
        // Documents attached before versions were kept become version 1 (size and hash unknown).
        pConnection->Execute(CVersionStatements::InsertFirstVersionsMissing());
        CSearchIndex::AddAndFill(pConnection, pfnSearchProgress);
        SecureOnServer(pConnection);
        pConnection->CommitTrans();
    }
    catch (...)
    {
        pConnection->RollbackTrans();
        throw;
    }
}

const char* const* CPdmSchema::TableNames(int* pnCount)
{
    // Taken from the table definitions, so the two lists cannot differ.
    static const std::vector<const char*> names = []
    {
        std::vector<const char*> list;
        for (const CTableDef& table : kTables)
            list.push_back(table.pszName);
        return list;
    }();
    if (pnCount)
        *pnCount = static_cast<int>(names.size());
    return names.data();
}
