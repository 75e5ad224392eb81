#include "storage/binstatements.h"

#include "storage/viewpaths.h"

namespace
{
constexpr const char* kItemColumns =
    "ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, "
    "CreateWay, Other1, Other2, Other3, Other4";
constexpr const char* kDocColumns =
    "DocId, ItemCode, DocName, FileName, FilePath, CreateUser, CreateDate, Other1, Other2, Other3, Other4";
constexpr const char* kEntryColumns =
    "EntryId, ViewName, PathName, Code, UpCode, DeletedBy, DeletedAt, Items, Documents";

// PostgreSQL's substr counts characters of UTF-8, not the GBK bytes held here.
int DatabaseCharacters(const CString& strText)
{
    const std::string utf8 = gbk::ToUtf8(strText.View());
    int nCharacters = 0;
    for (size_t i = 0; i < utf8.size(); ++nCharacters)
        if (static_cast<unsigned char>(utf8[i++]) >= 0xC0)
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
                ++i;
    return nCharacters;
}
} // namespace

CSqlStatement CBinStatements::SelectSetting(const CString& strName)
{
    return {"SELECT Value FROM QvSetting WHERE Name = ?", {strName}};
}

CSqlStatement CBinStatements::WriteSetting(const CString& strName, const CString& strValue)
{
    return {"INSERT INTO QvSetting (Name, Value) VALUES (?, ?) ON CONFLICT (Name) DO UPDATE SET Value = "
            "excluded.Value",
            {strName, strValue}};
}

CSqlStatement CBinStatements::SelectTimeDaysAgo(int nDays, CAdoDriver driver)
{
    if (driver == CAdoDriver::Sqlite)
        return {"SELECT strftime('%Y%m%d %H:%M:%S', 'now', 'localtime', ?)",
                {CString::Formatted("-%d days", nDays)}};
    return {CString::Formatted("SELECT to_char(localtimestamp - interval '%d days', 'YYYYMMDD HH24:MI:SS')",
                               nDays)};
}

CSqlStatement CBinStatements::CopyItemsToBin(const CString& strEntry, const CString& strView,
                                             const CString& strPath, const CString& strCode,
                                             const CString& strChildPrefix)
{
    return {CString("INSERT INTO QvBinItem (EntryId, ") + kItemColumns + ") SELECT ?, " + kItemColumns +
                " FROM QvresAll_View WHERE ViewName = ? AND ((PathName = ? AND Code = ?) OR PathName LIKE ? "
                "ESCAPE '!')",
            {strEntry, strView, strPath, strCode, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CBinStatements::CopyDocumentsToBin(const CString& strEntry)
{
    return {CString("INSERT INTO QvBinDoc (EntryId, ") + kDocColumns + ") SELECT ?, " + kDocColumns +
                " FROM EngineerViewDoc WHERE ItemCode IN (SELECT UpCode FROM QvBinItem WHERE EntryId = ? AND "
                "UpCode <> '')",
            {strEntry, strEntry}};
}

CSqlStatement CBinStatements::DropBinDocumentsOfItem(const CString& strEntry, const CString& strUpCode)
{
    return {"DELETE FROM QvBinDoc WHERE EntryId = ? AND ItemCode = ?", {strEntry, strUpCode}};
}

CSqlStatement CBinStatements::InsertEntry(const CString& strEntry, const CString& strView,
                                          const CString& strPath, const CString& strCode,
                                          const CString& strUpCode, const CString& strBy,
                                          const CString& strAt)
{
    return {CString("INSERT INTO QvBinEntry (") + kEntryColumns +
                ") VALUES (?, ?, ?, ?, ?, ?, ?, CAST((SELECT count(*) FROM QvBinItem WHERE EntryId = ?) AS "
                "TEXT), "
                "CAST((SELECT count(*) FROM QvBinDoc WHERE EntryId = ?) AS TEXT))",
            {strEntry, strView, strPath, strCode, strUpCode, strBy, strAt, strEntry, strEntry}};
}

CSqlStatement CBinStatements::DeleteDocumentsCopied(const CString& strEntry)
{
    return {"DELETE FROM EngineerViewDoc WHERE DocId IN (SELECT DocId FROM QvBinDoc WHERE EntryId = ?)",
            {strEntry}};
}

CSqlStatement CBinStatements::SelectEntries(const CString& strView)
{
    if (strView.IsEmpty())
        return {CString("SELECT ") + kEntryColumns + " FROM QvBinEntry ORDER BY DeletedAt, EntryId"};
    return {CString("SELECT ") + kEntryColumns +
                " FROM QvBinEntry WHERE ViewName = ? ORDER BY DeletedAt, EntryId",
            {strView}};
}

CSqlStatement CBinStatements::LockEntry(const CString& strEntry, CAdoDriver driver)
{
    return {CString("SELECT ") + kEntryColumns + " FROM QvBinEntry WHERE EntryId = ?" +
                (driver == CAdoDriver::Postgres ? " FOR UPDATE" : ""),
            {strEntry}};
}

CSqlStatement CBinStatements::SelectEntriesBefore(const CString& strTime)
{
    return {"SELECT EntryId FROM QvBinEntry WHERE DeletedAt < ? ORDER BY DeletedAt, EntryId", {strTime}};
}

CSqlStatement CBinStatements::SelectEntryItems(const CString& strEntry)
{
    return {"SELECT UpCode, PathName, Code FROM QvBinItem WHERE EntryId = ?", {strEntry}};
}

CSqlStatement CBinStatements::RelabelTop(const CString& strEntry, const CString& strPath,
                                         const CString& strCode, const CString& strNewPath,
                                         const CString& strNewCode)
{
    return {"UPDATE QvBinItem SET PathName = ?, Code = ? WHERE EntryId = ? AND PathName = ? AND Code = ?",
            {strNewPath, strNewCode, strEntry, strPath, strCode}};
}

CSqlStatement CBinStatements::MoveSubTree(const CString& strEntry, const CString& strOldPrefix,
                                          const CString& strNewPrefix, CAdoDriver driver)
{
    if (driver == CAdoDriver::Postgres)
        return {
            "UPDATE QvBinItem SET PathName = ? || substr(PathName, ?) WHERE EntryId = ? AND PathName LIKE ? "
            "ESCAPE '!'",
            {strNewPrefix, CString::Formatted("%d", DatabaseCharacters(strOldPrefix) + 1), strEntry,
             CViewPaths::EscapeLikePrefix(strOldPrefix)}};
    // Bytes, not characters, and every one kept (see CViewStatements::UpdateSubTreePaths).
    const size_t nOldBytes = gbk::ToUtf8(strOldPrefix.View()).size();
    return {"UPDATE QvBinItem SET PathName = ? || substr(CAST(PathName AS BLOB), ?) WHERE EntryId = ? AND "
            "PathName LIKE ? ESCAPE '!'",
            {strNewPrefix, CString::Formatted("%zu", nOldBytes + 1), strEntry,
             CViewPaths::EscapeLikePrefix(strOldPrefix)}};
}

CSqlStatement CBinStatements::RestoreItems(const CString& strEntry)
{
    return {CString("INSERT INTO QvresAll_View (") + kItemColumns + ") SELECT " + kItemColumns +
                " FROM QvBinItem WHERE EntryId = ?",
            {strEntry}};
}

CSqlStatement CBinStatements::RestoreDocuments(const CString& strEntry)
{
    return {CString("INSERT INTO EngineerViewDoc (") + kDocColumns +
                ", CheckedOutBy, CheckedOutAt, CheckedOutOn) SELECT " + kDocColumns +
                ", '', '', '' FROM QvBinDoc WHERE EntryId = ?",
            {strEntry}};
}

CSqlStatement CBinStatements::DeleteEntryVersions(const CString& strEntry)
{
    return {"DELETE FROM QvDocVersion WHERE DocId IN (SELECT DocId FROM QvBinDoc WHERE EntryId = ?)",
            {strEntry}};
}

CSqlStatement CBinStatements::DeleteEntryDocuments(const CString& strEntry)
{
    return {"DELETE FROM QvBinDoc WHERE EntryId = ?", {strEntry}};
}

CSqlStatement CBinStatements::DeleteEntryItems(const CString& strEntry)
{
    return {"DELETE FROM QvBinItem WHERE EntryId = ?", {strEntry}};
}

CSqlStatement CBinStatements::DeleteEntry(const CString& strEntry)
{
    return {"DELETE FROM QvBinEntry WHERE EntryId = ?", {strEntry}};
}

CSqlStatement CBinStatements::InsertMovesOfEntry(const CString& strEntry, const char* pszTarget,
                                                 const CString& strAt)
{
    return {
        "INSERT INTO QvPendingMove (UpCode, EntryId, ViewName, Target, RequestedAt) SELECT UpCode, EntryId, "
        "ViewName, ?, ? FROM QvBinItem WHERE EntryId = ? AND UpCode <> ''",
        {pszTarget, strAt, strEntry}};
}

CSqlStatement CBinStatements::DeleteMovesOfEntry(const CString& strEntry)
{
    return {"DELETE FROM QvPendingMove WHERE EntryId = ?", {strEntry}};
}

CSqlStatement CBinStatements::DeleteMove(const CString& strUpCode, const char* pszTarget)
{
    return {"DELETE FROM QvPendingMove WHERE UpCode = ? AND Target = ?", {strUpCode, pszTarget}};
}

CSqlStatement CBinStatements::SelectMoves()
{
    return {"SELECT UpCode, EntryId, ViewName, Target FROM QvPendingMove ORDER BY ViewName, UpCode"};
}

CSqlStatement CBinStatements::SelectMovesOfEntry(const CString& strEntry)
{
    return {"SELECT UpCode, EntryId, ViewName, Target FROM QvPendingMove WHERE EntryId = ? ORDER BY UpCode",
            {strEntry}};
}

CSqlStatement CBinStatements::DeleteMoves(const std::vector<CString>& upCodes, const char* pszTarget)
{
    CSqlStatement statement{"DELETE FROM QvPendingMove WHERE Target = ? AND UpCode IN (", {pszTarget}};
    for (size_t i = 0; i < upCodes.size(); ++i)
    {
        statement.strText += i ? ", ?" : "?";
        statement.values.push_back(upCodes[i]);
    }
    statement.strText += upCodes.empty() ? "NULL)" : ")";
    return statement;
}

CSqlStatement CBinStatements::SelectMoveViews(const CString& strEntry)
{
    if (strEntry.IsEmpty())
        return {"SELECT DISTINCT ViewName FROM QvPendingMove ORDER BY ViewName"};
    return {"SELECT DISTINCT ViewName FROM QvPendingMove WHERE EntryId = ? ORDER BY ViewName", {strEntry}};
}

CSqlStatement CBinStatements::LockMovesBatch(const CString& strEntry, const CString& strView,
                                             const CString& strAfter, int nLimit, CAdoDriver driver)
{
    CSqlStatement statement{"SELECT UpCode, Target FROM QvPendingMove WHERE ViewName = ? AND UpCode > ?",
                            {strView, strAfter}};
    if (!strEntry.IsEmpty())
    {
        statement.strText += " AND EntryId = ?";
        statement.values.push_back(strEntry);
    }
    statement.strText += CString::Formatted(" ORDER BY UpCode LIMIT %d", nLimit);
    if (driver == CAdoDriver::Postgres)
        statement.strText += " FOR UPDATE";
    return statement;
}

CSqlStatement CBinStatements::SelectBinNumbers()
{
    return {"SELECT UpCode FROM QvBinItem UNION ALL SELECT UpCode FROM QvPendingMove"};
}

CSqlStatement CBinStatements::CountBinNumber(const CString& strUpCode)
{
    return {"SELECT (SELECT count(*) FROM QvBinItem WHERE UpCode = ?) + (SELECT count(*) FROM QvPendingMove "
            "WHERE "
            "UpCode = ?)",
            {strUpCode, strUpCode}};
}

CSqlStatement CBinStatements::SelectBinItemsWithDocuments()
{
    return {"SELECT DISTINCT e.EntryId, e.ViewName, e.PathName, e.Code, d.ItemCode FROM QvBinDoc d JOIN "
            "QvBinEntry e "
            "ON e.EntryId = d.EntryId ORDER BY e.EntryId, d.ItemCode"};
}
