#include "storage/searchstatements.h"

#include "firstcolumn.h"

#include "storage/viewpaths.h"

#include <algorithm>
#include <string>

using storage_detail::Column;

namespace
{
bool IsSqlite(const _ConnectionPtr& pConnection)
{
    return pConnection->GetDriver() == CAdoDriver::Sqlite;
}

void Run(const _ConnectionPtr& pConnection, const std::string& strText)
{
    pConnection->Execute(CSqlStatement(CString(strText)));
}

long long Number(const _ConnectionPtr& pConnection, const CSqlStatement& statement)
{
    const std::vector<CString> values = Column(pConnection, statement);
    return values.empty() ? 0 : _variant_t(values[0]).ToInt64();
}

// --- SQLite ---
// Each field closed by char(1), so that a text of two characters at a field's end begins a trigram.
const char* const kSqliteSources[] = {
    "CREATE VIEW QvSearchItemSource AS SELECT rowid AS ItemRow, coalesce(Code, '') || char(1) AS Code, "
    "coalesce(UpCode, '') || char(1) AS UpCode, coalesce(PartCode, '') || char(1) AS PartCode, "
    "coalesce(ProductDwgCode, '') || char(1) AS ProductDwgCode, coalesce(CodeRemark, '') || char(1) AS "
    "CodeRemark FROM QvresAll_View",
    "CREATE VIEW QvSearchDocSource AS SELECT rowid AS DocRow, coalesce(DocName, '') || char(1) AS DocName, "
    "coalesce(FileName, '') || char(1) AS FileName FROM EngineerViewDoc",
    "CREATE VIRTUAL TABLE QvSearchItem USING fts5(Code, UpCode, PartCode, ProductDwgCode, CodeRemark, "
    "content='QvSearchItemSource', content_rowid='ItemRow', tokenize='trigram')",
    "CREATE VIRTUAL TABLE QvSearchDoc USING fts5(DocName, FileName, content='QvSearchDocSource', "
    "content_rowid='DocRow', tokenize='trigram')",
    "CREATE VIRTUAL TABLE QvSearchItemTerms USING fts5vocab(QvSearchItem, 'row')",
    "CREATE VIRTUAL TABLE QvSearchDocTerms USING fts5vocab(QvSearchDoc, 'row')",
    // The label's own index: equal and begins-with are ranked first, found without the trigrams.
    "CREATE INDEX IF NOT EXISTS QvresAll_View_Code ON QvresAll_View (Code)",
};

#define QV_ITEM_VALUES(row)                                                                                  \
    "coalesce(" row ".Code, '') || char(1), coalesce(" row ".UpCode, '') || char(1), coalesce(" row          \
    ".PartCode, '') || char(1), coalesce(" row ".ProductDwgCode, '') || char(1), coalesce(" row              \
    ".CodeRemark, '') || char(1)"
#define QV_DOC_VALUES(row)                                                                                   \
    "coalesce(" row ".DocName, '') || char(1), coalesce(" row ".FileName, '') || char(1)"

const char* const kSqliteTriggers[] = {
    "CREATE TRIGGER QvSearchItem_Added AFTER INSERT ON QvresAll_View BEGIN INSERT INTO QvSearchItem (rowid, "
    "Code, UpCode, PartCode, ProductDwgCode, CodeRemark) VALUES (new.rowid, " QV_ITEM_VALUES("new") "); END",
    "CREATE TRIGGER QvSearchItem_Removed AFTER DELETE ON QvresAll_View BEGIN INSERT INTO QvSearchItem "
    "(QvSearchItem, rowid, Code, UpCode, PartCode, ProductDwgCode, CodeRemark) VALUES ('delete', "
    "old.rowid, " QV_ITEM_VALUES("old") "); END",
    "CREATE TRIGGER QvSearchItem_Changed AFTER UPDATE OF Code, UpCode, PartCode, ProductDwgCode, CodeRemark "
    "ON "
    "QvresAll_View BEGIN INSERT INTO QvSearchItem (QvSearchItem, rowid, Code, UpCode, PartCode, "
    "ProductDwgCode, "
    "CodeRemark) VALUES ('delete', old.rowid, " QV_ITEM_VALUES(
        "old") "); INSERT INTO QvSearchItem (rowid, "
               "Code, UpCode, PartCode, ProductDwgCode, CodeRemark) VALUES (new.rowid, " QV_ITEM_VALUES(
                   "new") "); END",
    "CREATE TRIGGER QvSearchDoc_Added AFTER INSERT ON EngineerViewDoc BEGIN INSERT INTO QvSearchDoc (rowid, "
    "DocName, FileName) VALUES (new.rowid, " QV_DOC_VALUES("new") "); END",
    "CREATE TRIGGER QvSearchDoc_Removed AFTER DELETE ON EngineerViewDoc BEGIN INSERT INTO QvSearchDoc "
    "(QvSearchDoc, rowid, DocName, FileName) VALUES ('delete', old.rowid, " QV_DOC_VALUES("old") "); END",
    "CREATE TRIGGER QvSearchDoc_Changed AFTER UPDATE OF DocName, FileName ON EngineerViewDoc BEGIN INSERT "
    "INTO "
    "QvSearchDoc (QvSearchDoc, rowid, DocName, FileName) VALUES ('delete', old.rowid, " QV_DOC_VALUES(
        "old") "); "
               "INSERT INTO QvSearchDoc (rowid, DocName, FileName) VALUES (new.rowid, " QV_DOC_VALUES(
                   "new") "); END",
};

// --- PostgreSQL ---
// %S the schema, %P the functions' search path, %E citext's equality, %A the search's rights rule.
const char* const kServerFunctions[] = {
    // The pieces of two and three characters of a lower-case text, none across a field's end.
    "CREATE OR REPLACE FUNCTION %S.qv_search_grams(p_text text) RETURNS text[] LANGUAGE sql IMMUTABLE STRICT "
    "PARALLEL SAFE AS $$ SELECT ARRAY(SELECT DISTINCT s.g FROM (SELECT pg_catalog.substr(p_text, i, k.n) AS "
    "g "
    "FROM (VALUES (2), (3)) k(n), pg_catalog.generate_series(1, pg_catalog.length(p_text) "
    "OPERATOR(pg_catalog.-) "
    "k.n OPERATOR(pg_catalog.+) 1) i) s WHERE pg_catalog.strpos(s.g, pg_catalog.chr(1)) "
    "OPERATOR(pg_catalog.=) "
    "0) $$",
    // What a search asks the index for: the text itself when it has two characters, else its trigrams.
    "CREATE OR REPLACE FUNCTION %S.qv_search_query_grams(p_text text) RETURNS text[] LANGUAGE sql IMMUTABLE "
    "STRICT AS $$ SELECT CASE WHEN pg_catalog.length(p_text) OPERATOR(pg_catalog.=) 2 THEN "
    "ARRAY[pg_catalog.lower(p_text)] ELSE ARRAY(SELECT g FROM pg_catalog.unnest(%S.qv_search_grams("
    "pg_catalog.lower(p_text))) g WHERE pg_catalog.length(g) OPERATOR(pg_catalog.=) 3) END $$",
    // The label first, so that the label is the text before the first char(1).
    "CREATE OR REPLACE FUNCTION %S.qv_search_item_text(p_code text, p_number text, p_part text, p_drawing "
    "text, "
    "p_remark text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.lower(COALESCE(p_code, '') "
    "OPERATOR(pg_catalog.||) pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_number, '') "
    "OPERATOR(pg_catalog.||) pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_part, '') "
    "OPERATOR(pg_catalog.||) pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_drawing, '') "
    "OPERATOR(pg_catalog.||) pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_remark, '')) $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_doc_text(p_name text, p_file text) RETURNS text LANGUAGE sql "
    "IMMUTABLE AS $$ SELECT pg_catalog.lower(pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_name, '') "
    "OPERATOR(pg_catalog.||) pg_catalog.chr(1) OPERATOR(pg_catalog.||) COALESCE(p_file, '')) $$",
    // The triggers run as the owner: no role of the group writes the index itself.
    "CREATE OR REPLACE FUNCTION %S.qv_search_items_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path = %P AS $$ BEGIN INSERT INTO %S.QvSearchText AS t (ItemCode, DocId, ViewName, Txt) "
    "SELECT n.UpCode::text, '', n.ViewName::text, %S.qv_search_item_text(n.Code::text, n.UpCode::text, "
    "n.PartCode::text, n.ProductDwgCode::text, n.CodeRemark::text) FROM new_rows n WHERE n.UpCode::text <> "
    "'' "
    "ON CONFLICT (ItemCode, DocId) DO UPDATE SET ViewName = EXCLUDED.ViewName, Txt = EXCLUDED.Txt; "
    "RETURN NULL; END $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_items_removed() RETURNS trigger LANGUAGE plpgsql SECURITY "
    "DEFINER "
    "SET search_path = %P AS $$ BEGIN DELETE FROM %S.QvSearchText t USING old_rows o WHERE t.ItemCode = "
    "o.UpCode::text AND t.DocId = ''; RETURN NULL; END $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_item_changed() RETURNS trigger LANGUAGE plpgsql SECURITY "
    "DEFINER "
    "SET search_path = %P AS $$ BEGIN DELETE FROM %S.QvSearchText t WHERE t.ItemCode = OLD.UpCode::text AND "
    "t.DocId = ''; IF NEW.UpCode::text <> '' THEN INSERT INTO %S.QvSearchText AS t (ItemCode, DocId, "
    "ViewName, "
    "Txt) VALUES (NEW.UpCode::text, '', NEW.ViewName::text, %S.qv_search_item_text(NEW.Code::text, "
    "NEW.UpCode::text, NEW.PartCode::text, NEW.ProductDwgCode::text, NEW.CodeRemark::text)) ON CONFLICT "
    "(ItemCode, DocId) DO UPDATE SET ViewName = EXCLUDED.ViewName, Txt = EXCLUDED.Txt; END IF; IF "
    "OLD.UpCode::text IS DISTINCT FROM NEW.UpCode::text OR OLD.ViewName::text IS DISTINCT FROM "
    "NEW.ViewName::text THEN UPDATE %S.QvSearchText t SET ItemCode = COALESCE(NEW.UpCode::text, ''), "
    "ViewName "
    "= NEW.ViewName::text WHERE t.ItemCode = OLD.UpCode::text AND t.DocId <> ''; END IF; RETURN NULL; END $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_docs_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path = %P AS $$ BEGIN INSERT INTO %S.QvSearchText AS t (ItemCode, DocId, ViewName, Txt) "
    "SELECT "
    "n.ItemCode::text, n.DocId::text, i.ViewName::text, %S.qv_search_doc_text(n.DocName::text, "
    "n.FileName::text) FROM new_rows n JOIN %S.QvresAll_View i ON i.UpCode %E n.ItemCode ON CONFLICT "
    "(ItemCode, "
    "DocId) DO UPDATE SET ViewName = EXCLUDED.ViewName, Txt = EXCLUDED.Txt; RETURN NULL; END $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_docs_removed() RETURNS trigger LANGUAGE plpgsql SECURITY "
    "DEFINER "
    "SET search_path = %P AS $$ BEGIN DELETE FROM %S.QvSearchText t USING old_rows o WHERE t.ItemCode = "
    "o.ItemCode::text AND t.DocId = o.DocId::text; RETURN NULL; END $$",
    "CREATE OR REPLACE FUNCTION %S.qv_search_doc_changed() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path = %P AS $$ BEGIN DELETE FROM %S.QvSearchText t WHERE t.ItemCode = OLD.ItemCode::text "
    "AND "
    "t.DocId = OLD.DocId::text; INSERT INTO %S.QvSearchText AS t (ItemCode, DocId, ViewName, Txt) SELECT "
    "NEW.ItemCode::text, NEW.DocId::text, i.ViewName::text, %S.qv_search_doc_text(NEW.DocName::text, "
    "NEW.FileName::text) FROM %S.QvresAll_View i WHERE i.UpCode %E NEW.ItemCode ON CONFLICT (ItemCode, "
    "DocId) "
    "DO UPDATE SET ViewName = EXCLUDED.ViewName, Txt = EXCLUDED.Txt; RETURN NULL; END $$",
    // The search, ranked in four steps, each only for what the steps before left of the page: the
    // label equal, the label beginning with the text (both by the label's index), the label
    // containing it, another field containing it (both by the pieces). As the owner, so that the
    // index serves it; the rights rule (%A) is the tree load's. Both functions take the work memory
    // that keeps the bitmap of a common piece exact at ten million rows: a lossy one rechecks every
    // row of its pages, computing their pieces again (ten times as long for "00").
    "CREATE OR REPLACE FUNCTION %S.qv_search(p_text text, p_view text, p_limit integer) RETURNS TABLE "
    "(hit_rank "
    "integer, item_code text, doc_id text) LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = %P "
    "SET work_mem = '32MB' AS $$ "
    "DECLARE v_q text := pg_catalog.lower(p_text); v_top text := pg_catalog.lower(p_text) || pg_catalog.chr("
    "1114111); v_every boolean := %S.qv_maintains_every_view(); v_views text[] := ARRAY(SELECT "
    "pg_catalog.lower(v) FROM %S.qv_maintained_views() v); v_view text := pg_catalog.lower(COALESCE(p_view, "
    "'')); v_grams text[] := %S.qv_search_query_grams(p_text); v_left integer := p_limit; v_n integer; BEGIN "
    "IF pg_catalog.length(v_q) < 2 OR v_left <= 0 THEN RETURN; END IF; "
    "RETURN QUERY SELECT 0, t.ItemCode, t.DocId FROM %S.QvSearchText t WHERE pg_catalog.split_part(t.Txt, "
    "pg_catalog.chr(1), 1) COLLATE \"C\" = v_q AND %A LIMIT v_left; GET DIAGNOSTICS v_n = ROW_COUNT; v_left "
    ":= "
    "v_left - v_n; IF v_left <= 0 THEN RETURN; END IF; "
    "RETURN QUERY SELECT 1, t.ItemCode, t.DocId FROM %S.QvSearchText t WHERE pg_catalog.split_part(t.Txt, "
    "pg_catalog.chr(1), 1) COLLATE \"C\" > v_q AND pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1) "
    "COLLATE "
    "\"C\" < v_top AND %A LIMIT v_left; GET DIAGNOSTICS v_n = ROW_COUNT; v_left := v_left - v_n; IF v_left "
    "<= "
    "0 THEN RETURN; END IF; "
    // The pieces' steps look at the first rows of the table first: a text most rows hold fills
    // the page there, where the index would first read the whole list of its piece.
    "SELECT pg_catalog.count(*) INTO v_n FROM (SELECT 1 FROM (SELECT * FROM %S.QvSearchText LIMIT 10000) t "
    "WHERE pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1), v_q) > 1 AND %A LIMIT "
    "v_left) s; IF v_n >= v_left THEN RETURN QUERY SELECT 2, t.ItemCode, t.DocId FROM (SELECT * FROM "
    "%S.QvSearchText LIMIT 10000) t WHERE pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), "
    "1), v_q) > 1 AND %A LIMIT v_left; RETURN; END IF; "
    "RETURN QUERY SELECT 2, t.ItemCode, t.DocId FROM %S.QvSearchText t WHERE %S.qv_search_grams(t.Txt) @> "
    "v_grams AND pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1), v_q) > 1 AND %A LIMIT "
    "v_left; GET DIAGNOSTICS v_n = ROW_COUNT; v_left := v_left - v_n; IF v_left <= 0 THEN RETURN; END IF; "
    "SELECT pg_catalog.count(*) INTO v_n FROM (SELECT 1 FROM (SELECT * FROM %S.QvSearchText LIMIT 10000) t "
    "WHERE pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1), v_q) = 0 AND "
    "pg_catalog.strpos(t.Txt, v_q) > 0 AND %A LIMIT v_left) s; IF v_n >= v_left THEN RETURN QUERY SELECT 3, "
    "t.ItemCode, t.DocId FROM (SELECT * FROM %S.QvSearchText LIMIT 10000) t WHERE "
    "pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1), v_q) = 0 AND "
    "pg_catalog.strpos(t.Txt, v_q) > 0 AND %A LIMIT v_left; RETURN; END IF; "
    "RETURN QUERY SELECT 3, t.ItemCode, t.DocId FROM %S.QvSearchText t WHERE %S.qv_search_grams(t.Txt) @> "
    "v_grams AND pg_catalog.strpos(pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1), v_q) = 0 AND "
    "pg_catalog.strpos(t.Txt, v_q) > 0 AND %A LIMIT v_left; END $$",
    // How many entries match, counted up to one more than p_cap.
    "CREATE OR REPLACE FUNCTION %S.qv_search_count(p_text text, p_view text, p_cap integer) RETURNS bigint "
    "LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = %P SET work_mem = '32MB' AS $$ DECLARE v_q "
    "text := pg_catalog.lower(p_text); v_every boolean := %S.qv_maintains_every_view(); v_views text[] := "
    "ARRAY(SELECT "
    "pg_catalog.lower(v) FROM %S.qv_maintained_views() v); v_view text := pg_catalog.lower(COALESCE(p_view, "
    "'')); v_grams text[] := %S.qv_search_query_grams(p_text); v_n bigint; BEGIN IF pg_catalog.length(v_q) < "
    "2 "
    "THEN RETURN 0; END IF; "
    // More than the cap without the pieces' index when the labels' index or the first rows of the
    // table show it (a text most rows hold).
    "SELECT pg_catalog.count(*) INTO v_n FROM (SELECT 1 FROM %S.QvSearchText t WHERE "
    "pg_catalog.split_part(t.Txt, pg_catalog.chr(1), 1) COLLATE \"C\" >= v_q AND "
    "pg_catalog.split_part(t.Txt, "
    "pg_catalog.chr(1), 1) COLLATE \"C\" < v_q || pg_catalog.chr(1114111) AND %A LIMIT p_cap + 1) s; IF v_n "
    "> "
    "p_cap THEN RETURN v_n; END IF; "
    "SELECT pg_catalog.count(*) INTO v_n FROM (SELECT 1 FROM (SELECT * FROM %S.QvSearchText LIMIT 30000) t "
    "WHERE pg_catalog.strpos(t.Txt, v_q) > 0 AND %A LIMIT p_cap + 1) s; IF v_n > p_cap THEN RETURN v_n; END "
    "IF; "
    "SELECT pg_catalog.count(*) INTO v_n FROM (SELECT 1 FROM %S.QvSearchText t WHERE "
    "%S.qv_search_grams(t.Txt) @> v_grams AND pg_catalog.strpos(t.Txt, v_q) > 0 AND %A LIMIT p_cap + 1) s; "
    "RETURN v_n; END $$",
};

const char* const kServerRightsRule =
    "(v_every OR pg_catalog.lower(t.ViewName) = ANY (v_views)) AND (v_view = '' "
    "OR pg_catalog.lower(t.ViewName) = v_view)";

const char* const kServerTable = "CREATE TABLE QvSearchText (ItemCode text NOT NULL, DocId text NOT NULL, "
                                 "ViewName text NOT NULL, Txt text NOT NULL)";
const char* const kServerKeys[] = {
    "CREATE UNIQUE INDEX QvSearchText_Key ON QvSearchText (ItemCode, DocId)",
    "CREATE INDEX QvSearchText_Label ON QvSearchText ((pg_catalog.split_part(Txt, pg_catalog.chr(1), 1)) "
    "COLLATE \"C\")",
};
const char* const kServerGramIndex =
    "CREATE INDEX QvSearchText_Grams ON QvSearchText USING gin (%S.qv_search_grams(Txt))";
const char* const kServerTriggers[] = {
    "CREATE TRIGGER qv_search_items_added AFTER INSERT ON %S.QvresAll_View REFERENCING NEW TABLE AS new_rows "
    "FOR EACH STATEMENT EXECUTE FUNCTION %S.qv_search_items_added()",
    "CREATE TRIGGER qv_search_items_removed AFTER DELETE ON %S.QvresAll_View REFERENCING OLD TABLE AS "
    "old_rows "
    "FOR EACH STATEMENT EXECUTE FUNCTION %S.qv_search_items_removed()",
    // A sub-tree's new paths set PathName only: this one does not fire for them.
    "CREATE TRIGGER qv_search_item_changed AFTER UPDATE OF ViewName, UpCode, Code, PartCode, ProductDwgCode, "
    "CodeRemark ON %S.QvresAll_View FOR EACH ROW EXECUTE FUNCTION %S.qv_search_item_changed()",
    "CREATE TRIGGER qv_search_docs_added AFTER INSERT ON %S.EngineerViewDoc REFERENCING NEW TABLE AS "
    "new_rows "
    "FOR EACH STATEMENT EXECUTE FUNCTION %S.qv_search_docs_added()",
    "CREATE TRIGGER qv_search_docs_removed AFTER DELETE ON %S.EngineerViewDoc REFERENCING OLD TABLE AS "
    "old_rows "
    "FOR EACH STATEMENT EXECUTE FUNCTION %S.qv_search_docs_removed()",
    "CREATE TRIGGER qv_search_doc_changed AFTER UPDATE OF ItemCode, DocId, DocName, FileName ON "
    "%S.EngineerViewDoc FOR EACH ROW EXECUTE FUNCTION %S.qv_search_doc_changed()",
};

std::string Quoted(const std::string& strName)
{
    std::string quoted = "\"";
    for (char c : strName)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Fill(const _ConnectionPtr& pConnection, std::string text)
{
    const std::string strSchema = Quoted(Column(pConnection, {"SELECT current_schema()"})[0].ToStdString());
    const std::vector<CString> citext = Column(
        pConnection, {"SELECT n.nspname FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON "
                      "n.oid = e.extnamespace WHERE e.extname = 'citext'"});
    const std::string strCitextEq =
        "OPERATOR(" + (citext.empty() ? strSchema : Quoted(citext[0].ToStdString())) + ".=)";
    const std::string strPath = "pg_catalog, " + strSchema + ", pg_temp";
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at))
    {
        const char c = text[at + 1];
        const std::string value = c == 'S'   ? strSchema
                                  : c == 'P' ? strPath
                                  : c == 'E' ? strCitextEq
                                  : c == 'A' ? std::string(kServerRightsRule)
                                             : std::string();
        if (value.empty())
        {
            ++at;
            continue;
        }
        text.replace(at, 2, value);
        // The rights rule holds no placeholder of its own.
        at += value.size();
    }
    return text;
}

void CreateStructure(const _ConnectionPtr& pConnection, bool bGramIndex)
{
    if (IsSqlite(pConnection))
    {
        for (const char* pszText : kSqliteSources)
            Run(pConnection, pszText);
        for (const char* pszText : kSqliteTriggers)
            Run(pConnection, pszText);
        return;
    }
    for (const char* pszText : kServerFunctions)
        Run(pConnection, Fill(pConnection, pszText));
    Run(pConnection, kServerTable);
    for (const char* pszText : kServerKeys)
        Run(pConnection, pszText);
    if (bGramIndex)
        Run(pConnection, Fill(pConnection, kServerGramIndex));
    for (const char* pszText : kServerTriggers)
        Run(pConnection, Fill(pConnection, pszText));
}

const char* const kSqliteNames[] = {"QvSearchItem", "QvSearchDoc", "QvSearchItemTerms", "QvSearchDocTerms"};
const char* const kServerNames[] = {"QvSearchText"};
} // namespace

const char* const* CSearchIndex::TableNames(int* pnCount)
{
    static const char* const kAll[] = {"QvSearchItem", "QvSearchDoc", "QvSearchItemTerms", "QvSearchDocTerms",
                                       "QvSearchText"};
    if (pnCount)
        *pnCount = static_cast<int>(std::size(kAll));
    return kAll;
}

bool CSearchIndex::Exists(const _ConnectionPtr& pConnection)
{
    const bool bSqlite = IsSqlite(pConnection);
    return Number(pConnection,
                  {bSqlite
                       ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'QvSearchItem'"
                       : "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
                         "tablename = 'qvsearchtext'"}) > 0;
}

void CSearchIndex::Create(const _ConnectionPtr& pConnection)
{
    CreateStructure(pConnection, true);
}

void CSearchIndex::AddAndFill(const _ConnectionPtr& pConnection,
                              const std::function<void(long long, long long)>& pfnProgress)
{
    const bool bSqlite = IsSqlite(pConnection);
    if (Exists(pConnection))
    {
        // An index made by an earlier version gets the current functions; its rows stay.
        if (!bSqlite)
            for (const char* pszText : kServerFunctions)
                Run(pConnection, Fill(pConnection, pszText));
        return;
    }
    // On PostgreSQL the pieces' index is made after the rows are in: one build instead of an
    // insertion per row.
    CreateStructure(pConnection, bSqlite);
    const long long nTotal = Number(pConnection, {"SELECT count(*) FROM QvresAll_View"});
    const long long kBatch = 200000;
    long long nDone = 0;
    if (pfnProgress)
        pfnProgress(0, nTotal);
    if (bSqlite)
    {
        const long long nLast = Number(pConnection, {"SELECT coalesce(max(rowid), 0) FROM QvresAll_View"});
        for (long long nFrom = 0; nFrom < nLast; nFrom += kBatch)
        {
            const CString strFrom = CString::Formatted("%lld", nFrom);
            const CString strTo = CString::Formatted("%lld", nFrom + kBatch);
            nDone += pConnection->Execute(
                {"INSERT INTO QvSearchItem (rowid, Code, UpCode, PartCode, ProductDwgCode, CodeRemark) "
                 "SELECT "
                 "ItemRow, Code, UpCode, PartCode, ProductDwgCode, CodeRemark FROM QvSearchItemSource WHERE "
                 "ItemRow > ? AND ItemRow <= ?",
                 {strFrom, strTo}});
            if (pfnProgress)
                pfnProgress(std::min(nDone, nTotal), nTotal);
        }
        Run(pConnection,
            "INSERT INTO QvSearchDoc (rowid, DocName, FileName) SELECT DocRow, DocName, FileName "
            "FROM QvSearchDocSource");
        return;
    }
    CString strAfter;
    for (;;)
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            {"WITH b AS (SELECT UpCode, ViewName, Code, PartCode, ProductDwgCode, CodeRemark FROM "
             "QvresAll_View "
             "WHERE UpCode > ? ORDER BY UpCode LIMIT " +
                 CString::Formatted("%lld", kBatch) +
                 "), i AS (INSERT INTO QvSearchText (ItemCode, DocId, ViewName, Txt) SELECT b.UpCode::text, "
                 "'', "
                 "b.ViewName::text, qv_search_item_text(b.Code::text, b.UpCode::text, b.PartCode::text, "
                 "b.ProductDwgCode::text, b.CodeRemark::text) FROM b ON CONFLICT (ItemCode, DocId) DO "
                 "NOTHING) "
                 "SELECT max(UpCode), count(*) FROM b",
             {strAfter}},
            pConnection);
        const long long nRows = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(1).ToInt64();
        if (nRows == 0)
            break;
        strAfter = pRecordset->GetText(0);
        nDone += nRows;
        if (pfnProgress)
            pfnProgress(std::min(nDone, nTotal), nTotal);
    }
    Run(pConnection,
        "INSERT INTO QvSearchText (ItemCode, DocId, ViewName, Txt) SELECT d.ItemCode::text, "
        "d.DocId::text, i.ViewName::text, qv_search_doc_text(d.DocName::text, d.FileName::text) FROM "
        "EngineerViewDoc d JOIN QvresAll_View i ON i.UpCode = d.ItemCode ON CONFLICT (ItemCode, "
        "DocId) DO NOTHING");
    Run(pConnection, Fill(pConnection, kServerGramIndex));
}

void CSearchIndex::Drop(const _ConnectionPtr& pConnection)
{
    if (IsSqlite(pConnection))
    {
        for (const char* pszTrigger : {"QvSearchItem_Added", "QvSearchItem_Removed", "QvSearchItem_Changed",
                                       "QvSearchDoc_Added", "QvSearchDoc_Removed", "QvSearchDoc_Changed"})
            Run(pConnection, std::string("DROP TRIGGER IF EXISTS ") + pszTrigger);
        for (const char* pszName : kSqliteNames)
            Run(pConnection, std::string("DROP TABLE IF EXISTS ") + pszName);
        Run(pConnection, "DROP VIEW IF EXISTS QvSearchItemSource");
        Run(pConnection, "DROP VIEW IF EXISTS QvSearchDocSource");
        return;
    }
    const struct
    {
        const char* pszTrigger;
        const char* pszTable;
    } kTriggers[] = {
        {"qv_search_items_added", "qvresall_view"},    {"qv_search_items_removed", "qvresall_view"},
        {"qv_search_item_changed", "qvresall_view"},   {"qv_search_docs_added", "engineerviewdoc"},
        {"qv_search_docs_removed", "engineerviewdoc"}, {"qv_search_doc_changed", "engineerviewdoc"}};
    for (const auto& trigger : kTriggers)
        if (Number(pConnection,
                   {"SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                    "AND tablename = ?",
                    {trigger.pszTable}}) > 0)
            Run(pConnection,
                std::string("DROP TRIGGER IF EXISTS ") + trigger.pszTrigger + " ON " + trigger.pszTable);
    for (const char* pszName : kServerNames)
        Run(pConnection, std::string("DROP TABLE IF EXISTS ") + pszName);
}

// --- the search ---

const char* CSearchHit::FieldName(EField field)
{
    switch (field)
    {
    case FIELD_LABEL:
        return "名称";
    case FIELD_NUMBER:
        return "编号";
    case FIELD_PART:
        return "零件代号";
    case FIELD_DRAWING:
        return "图号";
    case FIELD_REMARK:
        return "备注";
    case FIELD_DOCNAME:
        return "文档名称";
    case FIELD_FILENAME:
        return "文件名";
    }
    return "";
}

CString CSearchHit::LocatePath() const
{
    return (CViewPaths::IsTopLevelPath(strView, strPath) ? CString() : strPath) + strCode + "\\";
}

int CItemSearch::CharacterCount(const CString& strText)
{
    int nCount = 0;
    const int nLength = strText.GetLength();
    for (int i = 0; i < nLength; i += gbk::CharLength(strText.GetString(), i, nLength))
        ++nCount;
    return nCount;
}

CItemSearch::CScope CItemSearch::ScopeOf(const _ConnectionPtr& pConnection, const CString& strLogin,
                                         bool bAdmin, bool bViewManage, bool bSuperView,
                                         const CString& strDate)
{
    CScope scope;
    if (bAdmin || (bViewManage && bSuperView))
    {
        scope.bEveryView = true;
        return scope;
    }
    if (!bViewManage)
        return scope;
    scope.views =
        Column(pConnection, {"SELECT ViewName FROM ViewRightManage WHERE UserName = ? AND RightType = "
                             "'维护' AND (EndDate IS NULL OR EndDate = '' OR NOT EndDate < ?)",
                             {strLogin, strDate}});
    return scope;
}

namespace
{
// The text as a phrase of the FTS5 query language.
CString Phrase(const CString& strText)
{
    std::string phrase = "\"";
    for (char c : strText.ToStdString())
        phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    return CString(phrase + "\"");
}

// What a SQLite search asks an FTS5 table with, without its column filter: the phrase itself, or
// for two characters the trigrams of the table that begin with them (read once per search: the
// vocabulary reads the whole list of each trigram); empty when no trigram begins with them.
class CSqliteQuery
{
public:
    CSqliteQuery(const _ConnectionPtr& pConnection, const char* pszTerms, const CString& strLower,
                 bool bShort)
        : m_pConnection(pConnection), m_pszTerms(pszTerms), m_strLower(strLower), m_bShort(bShort)
    {
    }
    // For a column filter (empty: every column).
    CString For(const char* pszColumns)
    {
        if (!m_bRead)
            Read();
        if (m_strQuery.IsEmpty())
            return m_strQuery;
        return *pszColumns ? CString("{") + pszColumns + "} : " + m_strQuery : m_strQuery;
    }

private:
    void Read()
    {
        m_bRead = true;
        if (!m_bShort)
        {
            m_strQuery = Phrase(m_strLower);
            return;
        }
        const std::vector<CString> terms =
            Column(m_pConnection, {CString("SELECT term FROM ") + m_pszTerms +
                                       " WHERE term >= ? AND term < ? || char(1114111)",
                                   {m_strLower, m_strLower}});
        for (const CString& strTerm : terms)
            m_strQuery += (m_strQuery.IsEmpty() ? CString() : CString(" OR ")) + Phrase(strTerm);
        if (!m_strQuery.IsEmpty())
            m_strQuery = "(" + m_strQuery + ")";
    }

    _ConnectionPtr m_pConnection;
    const char* m_pszTerms;
    CString m_strLower;
    bool m_bShort;
    bool m_bRead = false;
    CString m_strQuery;
};

struct CRowKey
{
    CString strItem;
    CString strDoc;
    bool operator==(const CRowKey& other) const { return strItem == other.strItem && strDoc == other.strDoc; }
};

// Which field holds the text (ignoring ASCII letter case), in the order of the ranking.
bool Classify(CSearchHit& hit, const CString fields[7], const CString& strUpper, bool bDocument)
{
    for (int i = bDocument ? 5 : 0; i < (bDocument ? 7 : 5); ++i)
    {
        CString strField = fields[i];
        const int nAt = gbk::Find(strField.MakeUpper().View(), strUpper.View());
        if (nAt < 0)
            continue;
        hit.field = static_cast<CSearchHit::EField>(i);
        hit.strMatched = fields[i];
        hit.nMatchAt = nAt;
        hit.nMatchLength = strUpper.GetLength();
        return true;
    }
    // Folded by the index beyond ASCII: still a result, its field unmarked.
    hit.field = bDocument ? CSearchHit::FIELD_DOCNAME : CSearchHit::FIELD_LABEL;
    hit.strMatched = fields[hit.field];
    return true;
}
} // namespace

CSearchResult CItemSearch::Run(const _ConnectionPtr& pConnection, const CString& strText, const CScope& scope,
                               const CString& strView, int nPage, int nCap)
{
    bool bStopped = false;
    return Run(pConnection, strText, scope, strView, nPage, nCap, {}, &bStopped);
}

CSearchResult CItemSearch::Run(const _ConnectionPtr& pConnection, const CString& strText, const CScope& scope,
                               const CString& strView, int nPage, int nCap,
                               const std::function<bool()>& pfnGoOn, bool* pbStopped)
{
    CSearchResult result;
    *pbStopped = false;
    if (CharacterCount(strText) < MinimumLength() || nPage <= 0)
        return result;
    const auto GoOn = [&]
    {
        if (!pfnGoOn || pfnGoOn())
            return true;
        *pbStopped = true;
        return false;
    };
    CString strLower = strText;
    strLower.MakeLower();
    CString strUpper = strText;
    strUpper.MakeUpper();
    std::vector<CRowKey> seen;
    // Columns of every step: rank, view, path, label, number, part, drawing, remark, document name,
    // file name, document key.
    const auto Collect = [&](const CSqlStatement& statement, int nRankOfStep)
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, pConnection);
        for (; !pRecordset->IsEOF() && static_cast<int>(result.hits.size()) < nPage; pRecordset->MoveNext())
        {
            const CRowKey key{pRecordset->GetText(4), pRecordset->GetText(10)};
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                continue;
            seen.push_back(key);
            CSearchHit hit;
            hit.nRank =
                nRankOfStep >= 0 ? nRankOfStep : static_cast<int>(pRecordset->GetCollect(0).ToInt64());
            hit.strView = pRecordset->GetText(1);
            hit.strPath = pRecordset->GetText(2);
            hit.strCode = pRecordset->GetText(3);
            hit.strUpCode = pRecordset->GetText(4);
            const CString fields[7] = {pRecordset->GetText(3), pRecordset->GetText(4), pRecordset->GetText(5),
                                       pRecordset->GetText(6), pRecordset->GetText(7), pRecordset->GetText(8),
                                       pRecordset->GetText(9)};
            Classify(hit, fields, strUpper, !key.strDoc.IsEmpty());
            result.hits.push_back(hit);
        }
    };
    const auto Left = [&] { return CString::Formatted("%d", nPage - static_cast<int>(result.hits.size())); };

    if (!IsSqlite(pConnection))
    {
        if (!GoOn())
            return result;
        Collect(
            {"SELECT h.hit_rank, v.ViewName, v.PathName, v.Code, v.UpCode, v.PartCode, v.ProductDwgCode, "
             "v.CodeRemark, d.DocName, d.FileName, h.doc_id FROM qv_search(?, ?, ?::integer) h JOIN "
             "QvresAll_View v ON v.UpCode = h.item_code::citext LEFT JOIN EngineerViewDoc d ON h.doc_id <> "
             "'' AND d.DocId = h.doc_id::citext",
             {strText, strView, CString::Formatted("%d", nPage)}},
            -1);
        if (!GoOn())
            return result;
        result.nTotal = Number(pConnection, {"SELECT qv_search_count(?, ?, ?::integer)",
                                             {strText, strView, CString::Formatted("%d", nCap)}});
    }
    else
    {
        if (!scope.bEveryView && scope.views.empty())
            return result;
        // The rows' filter: the view asked for, the views the user may see.
        CString strFilter;
        std::vector<CString> filterValues;
        if (!strView.IsEmpty())
        {
            strFilter += " AND v.ViewName = ?";
            filterValues.push_back(strView);
        }
        if (!scope.bEveryView)
        {
            strFilter += " AND v.ViewName IN (";
            for (size_t i = 0; i < scope.views.size(); ++i)
            {
                strFilter += i ? ", ?" : "?";
                filterValues.push_back(scope.views[i]);
            }
            strFilter += ")";
        }
        const auto With = [&](std::vector<CString> values, bool bLimit)
        {
            values.insert(values.end(), filterValues.begin(), filterValues.end());
            if (bLimit)
                values.push_back(Left());
            return values;
        };
        const CString strItemColumns = "SELECT 0, v.ViewName, v.PathName, v.Code, v.UpCode, v.PartCode, "
                                       "v.ProductDwgCode, v.CodeRemark, '', '', '' ";
        const bool bShort = CharacterCount(strText) < 3;
        if (!GoOn())
            return result;
        Collect({strItemColumns + "FROM QvresAll_View v WHERE v.Code = ?" + strFilter + " LIMIT ?",
                 With({strText}, true)},
                0);
        if (static_cast<int>(result.hits.size()) < nPage && GoOn())
            Collect({strItemColumns +
                         "FROM QvresAll_View v WHERE v.Code > ? AND v.Code < ? || char(1114111)" + strFilter +
                         " LIMIT ?",
                     With({strText, strText}, true)},
                    1);
        CSqliteQuery items(pConnection, "QvSearchItemTerms", strLower, bShort);
        CSqliteQuery docs(pConnection, "QvSearchDocTerms", strLower, bShort);
        const auto Short = [&] { return static_cast<int>(result.hits.size()) < nPage; };
        const CString strLabelQuery = Short() ? items.For("Code") : CString();
        if (static_cast<int>(result.hits.size()) < nPage && !strLabelQuery.IsEmpty() && GoOn())
            Collect({strItemColumns +
                         "FROM QvSearchItem JOIN QvresAll_View v ON v.rowid = QvSearchItem.rowid "
                         "WHERE QvSearchItem MATCH ? AND NOT (v.Code >= ? AND v.Code < ? || "
                         "char(1114111))" +
                         strFilter + " LIMIT ?",
                     With({strLabelQuery, strText, strText}, true)},
                    2);
        const CString strOtherQuery =
            Short() ? items.For("UpCode PartCode ProductDwgCode CodeRemark") : CString();
        if (Short() && !strOtherQuery.IsEmpty() && GoOn())
            Collect({strItemColumns +
                         "FROM QvSearchItem JOIN QvresAll_View v ON v.rowid = QvSearchItem.rowid "
                         "WHERE QvSearchItem MATCH ?" +
                         strFilter + " LIMIT ?",
                     With({strOtherQuery}, true)},
                    3);
        const CString strDocFrom =
            "FROM QvSearchDoc JOIN EngineerViewDoc d ON d.rowid = QvSearchDoc.rowid JOIN "
            "QvresAll_View v ON v.UpCode = d.ItemCode WHERE QvSearchDoc MATCH ?";
        const CString strDocQuery = docs.For("");
        if (Short() && !strDocQuery.IsEmpty() && GoOn())
            Collect({"SELECT 3, v.ViewName, v.PathName, v.Code, v.UpCode, v.PartCode, v.ProductDwgCode, "
                     "v.CodeRemark, d.DocName, d.FileName, d.DocId " +
                         strDocFrom + strFilter + " LIMIT ?",
                     With({strDocQuery}, true)},
                    3);
        if (!GoOn())
            return result;
        const CString strCap = CString::Formatted("%d", nCap + 1);
        const CString strAllQuery = items.For("");
        if (!strAllQuery.IsEmpty())
            result.nTotal += Number(
                pConnection,
                {filterValues.empty()
                     ? CString("SELECT count(*) FROM (SELECT 1 FROM QvSearchItem WHERE QvSearchItem MATCH ? "
                               "LIMIT ?)")
                     : "SELECT count(*) FROM (SELECT 1 FROM QvSearchItem JOIN QvresAll_View v ON v.rowid = "
                       "QvSearchItem.rowid WHERE QvSearchItem MATCH ?" +
                           strFilter + " LIMIT ?)",
                 [&]
                 {
                     std::vector<CString> values{strAllQuery};
                     values.insert(values.end(), filterValues.begin(), filterValues.end());
                     values.push_back(strCap);
                     return values;
                 }()});
        if (!strDocQuery.IsEmpty() && result.nTotal <= nCap)
            result.nTotal += Number(
                pConnection, {"SELECT count(*) FROM (SELECT 1 " + strDocFrom + strFilter + " LIMIT ?)", [&]
                              {
                                  std::vector<CString> values{strDocQuery};
                                  values.insert(values.end(), filterValues.begin(), filterValues.end());
                                  values.push_back(strCap);
                                  return values;
                              }()});
    }
    result.nTotal = std::max<long long>(result.nTotal, static_cast<long long>(result.hits.size()));
    result.bMore = result.nTotal > nCap;
    if (result.bMore)
        result.nTotal = nCap;
    std::stable_sort(result.hits.begin(), result.hits.end(),
                     [](const CSearchHit& a, const CSearchHit& b)
                     {
                         if (a.nRank != b.nRank)
                             return a.nRank < b.nRank;
                         if (a.strView != b.strView)
                             return a.strView < b.strView;
                         if (a.strPath != b.strPath)
                             return a.strPath < b.strPath;
                         return a.strCode < b.strCode;
                     });
    return result;
}
