#include "storage/pdmschema.h"

#include <string>
#include <vector>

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
                        "CONSTRAINT EngineerViewDoc_DocId UNIQUE (DocId)"},
    {"QvUser", "LogName %T NOT NULL, UserName %T, Department %T, CONSTRAINT QvUser_LogName UNIQUE (LogName)"},
    {"QvUserRight", "LogName %T NOT NULL, RightName %T NOT NULL, "
                    "CONSTRAINT QvUserRight_Grant UNIQUE (LogName, RightName)"},
    {"QvOperationLog", "LogTime %T NOT NULL, LogName %T, Module %T, Operation %T, ObjectCode %T, Remark %T"},
    {"QvPart", "PartCode %T NOT NULL, ProductCode %T, PartName %T, "
               "CONSTRAINT QvPart_Code UNIQUE (PartCode, ProductCode)"},
    // Item folders a committed deletion still has to remove from the file server.
    {"QvPendingRemoval",
     "Folder %T NOT NULL, UpCode %T NOT NULL, Code %T, ViewName %T, RequestedAt %T, "
     "RequestedBy %T, Batch %T",
     true},
    // What each write changed in a view, in commit order per view (Seq), so that open views
    // apply other clients' changes; records older than a week are pruned by the writers.
    // A record carries what the view shows of the item afterwards (its number and page values),
    // so that it is applied without reading the row as it is by then.
    {"QvViewChange",
     "Seq %S, ViewName %T NOT NULL, Kind %T NOT NULL, PathName %T, Code %T, NewPathName %T, "
     "NewCode %T, Client %T, WrittenAt %T, UpCode %T, ProductDwgCode %T, PartCode %T, CreateWay %T",
     true},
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
        texts.push_back(
            "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') THEN "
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
    const CSqlStatement statement(
        bSqlite ? "SELECT count(*) FROM pragma_table_info(?) WHERE lower(name) = lower(?)"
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
// sub-plan), not once per row, so a rename of many rows pays for it once. Their search path (%S)
// is the schema's, with the session's temporary tables last: a user's own temporary table named
// like a rights table must not answer for it.
const char* const kRightsFunctions[] = {
    "CREATE OR REPLACE FUNCTION qv_holds(p_right text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER "
    "SET search_path = %S AS $$ SELECT EXISTS (SELECT 1 FROM QvUserRight r WHERE r.LogName = "
    "session_user::text AND r.RightName = p_right AND r.LogName IN (SELECT LogName FROM QvUser)) $$",
    "CREATE OR REPLACE FUNCTION qv_is_admin() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER "
    "SET search_path = %S AS $$ SELECT lower(session_user::text COLLATE \"C\") = 'admin' AND "
    "EXISTS (SELECT 1 FROM QvUser WHERE LogName = session_user::text) $$",
    "CREATE OR REPLACE FUNCTION qv_manages_rights() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER "
    "SET search_path = %S AS $$ SELECT qv_is_admin() OR qv_holds('视图管理') $$",
    "CREATE OR REPLACE FUNCTION qv_maintains_every_view() RETURNS boolean LANGUAGE sql STABLE SECURITY "
    "DEFINER "
    "SET search_path = %S AS $$ SELECT qv_is_admin() OR (qv_holds('视图管理') AND "
    "qv_holds('数据超级查看')) $$",
    "CREATE OR REPLACE FUNCTION qv_maintained_views() RETURNS SETOF text LANGUAGE sql STABLE SECURITY "
    "DEFINER "
    "SET search_path = %S AS $$ SELECT g.ViewName::text FROM ViewRightManage g WHERE "
    "qv_holds('视图管理') AND g.UserName = session_user::text AND g.RightType = '维护' AND "
    "(g.EndDate IS NULL OR g.EndDate = '' OR NOT g.EndDate < to_char(current_date, 'YYYYMMDD')) $$",
};

std::string MaintainsView(const std::string& strView)
{
    return "((SELECT qv_maintains_every_view()) OR (" + strView +
           ") IN (SELECT v::citext COLLATE \"C\" FROM qv_maintained_views() v))";
}

// One table under the policies: what a role of the group may insert, and which rows it may
// change (as they become) or delete, as SQL on one row. The column a view's rule reads is not the
// group's to update, so a changed row keeps its view and is judged by it as it was.
struct CSecuredTable
{
    std::string strTable;
    std::string strInsertRule;
    std::string strChangeRule;
    std::string strFixedColumn;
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
        {"EngineerViewDoc", "SELECT i.ViewName FROM QvresAll_View i WHERE i.UpCode = ItemCode", "ItemCode"},
        {"QvPendingRemoval", "ViewName", "ViewName"},
        {"QvViewChange", "ViewName", "ViewName"},
    };
    std::vector<CSecuredTable> tables;
    for (const auto& view : kViewTables)
        tables.push_back(
            {view.pszTable, MaintainsView(view.pszView), MaintainsView(view.pszView), view.pszColumn});
    const std::string strAdmin = "(SELECT qv_is_admin())";
    // The rights dialog's grants; users, their rights, views and parts are the administrator's.
    tables.push_back({"ViewRightManage", "(SELECT qv_manages_rights())", "(SELECT qv_manages_rights())", ""});
    for (const char* pszTable : {"ViewManage", "QvUser", "QvUserRight", "QvPart"})
        tables.push_back({pszTable, strAdmin, strAdmin, ""});
    // Everyone logs their own operations; nobody but the administrator rewrites the log.
    tables.push_back({"QvOperationLog", "LogName = session_user::text", strAdmin, ""});
    return tables;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::vector<CString> Column(const _ConnectionPtr& pConnection, const CSqlStatement& statement)
{
    std::vector<CString> values;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        values.push_back(pRecordset->GetText(0));
    return values;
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
                 const std::string& strPath)
{
    const std::string strName = table.strTable;
    Run(pConnection, "REVOKE ALL ON " + strName + " FROM " + strGroup);
    if (table.strFixedColumn.empty())
        Run(pConnection, "GRANT SELECT, INSERT, UPDATE, DELETE ON " + strName + " TO " + strGroup);
    else
    {
        std::string strUpdatable;
        for (const CString& strColumn :
             Column(pConnection, {"SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = lower(?) ORDER BY ordinal_position",
                                  {CString(strName)}}))
            if (Lower(strColumn.ToStdString()) != Lower(table.strFixedColumn))
                strUpdatable += (strUpdatable.empty() ? "" : ", ") + strColumn.ToStdString();
        Run(pConnection, "GRANT SELECT, INSERT, DELETE ON " + strName + " TO " + strGroup);
        Run(pConnection, "GRANT UPDATE (" + strUpdatable + ") ON " + strName + " TO " + strGroup);
    }
    Run(pConnection, "ALTER TABLE " + strName + " ENABLE ROW LEVEL SECURITY");
    for (const CString& strPolicy :
         Column(pConnection, {"SELECT policyname FROM pg_policies WHERE schemaname = current_schema() AND "
                              "tablename = lower(?) AND policyname LIKE 'qv!_%' ESCAPE '!'",
                              {CString(strName)}}))
        Run(pConnection,
            "DROP POLICY " + CPdmSchema::QuoteIdentifier(strPolicy).ToStdString() + " ON " + strName);
    Run(pConnection, "CREATE POLICY qv_read ON " + strName + " FOR SELECT TO " + strGroup + " USING (true)");
    Run(pConnection, "CREATE POLICY qv_insert ON " + strName + " FOR INSERT TO " + strGroup +
                         " WITH CHECK (" + table.strInsertRule + ")");
    Run(pConnection, "CREATE POLICY qv_update ON " + strName + " FOR UPDATE TO " + strGroup +
                         " USING (true) WITH CHECK (" + table.strChangeRule + ")");
    Run(pConnection,
        "CREATE POLICY qv_delete ON " + strName + " FOR DELETE TO " + strGroup + " USING (true)");
    // Bound by the policies is bound by the check: the owner (and a superuser) is neither.
    const std::string strCheck = "qv_check_delete_" + Lower(strName);
    Run(pConnection,
        "CREATE OR REPLACE FUNCTION " + strCheck +
            "() RETURNS trigger LANGUAGE plpgsql SET search_path = " + strPath +
            " AS $$ BEGIN "
            "IF row_security_active(TG_RELID) AND EXISTS (SELECT 1 FROM old_rows WHERE NOT coalesce(" +
            table.strChangeRule +
            ", false)) THEN RAISE EXCEPTION 'permission denied to delete these rows of %', "
            "TG_TABLE_NAME USING ERRCODE = 'insufficient_privilege'; END IF; RETURN NULL; END $$");
    Run(pConnection, "DROP TRIGGER IF EXISTS qv_check_delete ON " + strName);
    Run(pConnection, "CREATE TRIGGER qv_check_delete AFTER DELETE ON " + strName +
                         " REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION " +
                         strCheck + "()");
}
} // namespace

namespace
{
CString g_strSecurityNote;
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
            g_strSecurityNote =
                CString("数据库服务器上没有用户组角色 ") + strGroup + ", 角色 " +
                Column(pConnection, {"SELECT current_user"})[0] +
                " 又不能建立角色: 表的权限与行级策略没有设置。请由服务器管理员执行 CREATE ROLE " +
                QuoteIdentifier(strGroup) + " NOLOGIN 并授予本角色 CREATEROLE, 再运行 qvpdm-admin init";
            return;
        }
        Run(pConnection, "CREATE ROLE " + QuoteIdentifier(strGroup).ToStdString() + " NOLOGIN");
    }
    const std::string strPath =
        QuoteIdentifier(Column(pConnection, {"SELECT current_schema()"})[0]).ToStdString() + ", pg_temp";
    for (std::string strFunction : kRightsFunctions)
        Run(pConnection, strFunction.replace(strFunction.find("%S"), 2, strPath));
    for (const CSecuredTable& table : SecuredTables())
        if (TableExists(pConnection, table.strTable.c_str()))
            SecureTable(pConnection, table, QuoteIdentifier(strGroup).ToStdString(), strPath);
    // The numbers of the change records come from a sequence that every writer draws on.
    const CString strSchema = QuoteIdentifier(Column(pConnection, {"SELECT current_schema()"})[0]);
    Run(pConnection, "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA " + strSchema.ToStdString() + " TO " +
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
        SecureOnServer(pConnection);
        pConnection->CommitTrans();
    }
    catch (...)
    {
        pConnection->RollbackTrans();
        throw;
    }
}

void CPdmSchema::AddMissing(const _ConnectionPtr& pConnection)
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
                pConnection->Execute(
                    CSqlStatement(CString(std::string("ALTER TABLE ") + column.pszTable + " ADD COLUMN " +
                                          column.pszColumn + " " + TextType(pConnection->GetDriver()))));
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
