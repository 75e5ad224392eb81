#include "admin/pdmschema.h"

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
    {"QvPendingRemoval", "Folder %T NOT NULL, UpCode %T NOT NULL, Code %T, ViewName %T, RequestedAt %T, "
                         "RequestedBy %T, Batch %T",
     true},
    // What each write changed in a view, in commit order per view (Seq), so that open views
    // apply other clients' changes; records older than a week are pruned by the writers.
    {"QvViewChange", "Seq %S, ViewName %T NOT NULL, Kind %T NOT NULL, PathName %T, Code %T, NewPathName %T, "
                     "NewCode %T, Client %T, WrittenAt %T",
     true},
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
} // namespace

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
    static const char* const kNames[] = {"QvresAll_View", "ViewManage",  "ViewRightManage", "EngineerViewDoc",
                                         "QvUser",        "QvUserRight", "QvOperationLog",  "QvPart",
                                         "QvPendingRemoval", "QvViewChange"};
    if (pnCount)
        *pnCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
