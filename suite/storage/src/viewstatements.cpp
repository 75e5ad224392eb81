#include "storage/viewstatements.h"

#include "storage/viewpaths.h"

#include <stdexcept>

namespace
{
const char* const kMaintain = "维护";

// PostgreSQL holds UTF-8 and its substr counts characters, not the GBK bytes held here: a lead
// byte with the continuation bytes after it is one.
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

CSqlStatement CViewStatements::SelectViews()
{
    return {"SELECT ViewName, ViewPrompt FROM ViewManage"};
}

CSqlStatement CViewStatements::CountViews()
{
    return {"SELECT count(*) FROM ViewManage"};
}

CSqlStatement CViewStatements::CountViews(const CString& strView)
{
    return {"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {strView}};
}

CSqlStatement CViewStatements::InsertView(const CString& strView, const CString& strPrompt)
{
    return {"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {strView, strPrompt}};
}

CSqlStatement CViewStatements::CountMaintainRights(const CString& strView, const CString& strUser)
{
    return {"SELECT count(*) FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
            {strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::SelectMaintainRightEndDate(const CString& strView, const CString& strUser)
{
    return {
        "SELECT EndDate FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ? LIMIT 1",
        {strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::SelectMaintainGrants(const CString& strView)
{
    return {"SELECT r.UserName, u.UserName, r.EndDate FROM ViewRightManage r "
            "LEFT JOIN QvUser u ON u.LogName = r.UserName "
            "WHERE r.ViewName = ? AND r.RightType = ? ORDER BY r.UserName",
            {strView, kMaintain}};
}

CSqlStatement CViewStatements::GrantMaintain(const CString& strView, const CString& strUser,
                                             const CString& strEndDate)
{
    return {"INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) "
            "VALUES (?, ?, ?, ?) ON CONFLICT (ViewName, UserName, RightType) "
            "DO UPDATE SET EndDate = excluded.EndDate",
            {strView, strUser, kMaintain, strEndDate}};
}

CSqlStatement CViewStatements::InsertMaintainGrant(const CString& strView, const CString& strUser,
                                                   const CString& strEndDate)
{
    return {"INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES (?, ?, ?, ?)",
            {strView, strUser, kMaintain, strEndDate}};
}

CSqlStatement CViewStatements::UpdateMaintainEndDate(const CString& strView, const CString& strUser,
                                                     const CString& strEndDate)
{
    return {"UPDATE ViewRightManage SET EndDate = ? WHERE ViewName = ? AND UserName = ? AND RightType = ?",
            {strEndDate, strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::DeleteMaintainGrant(const CString& strView, const CString& strUser)
{
    return {"DELETE FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
            {strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::SelectViewRows(const CString& strView, CAdoDriver driver)
{
    if (driver == CAdoDriver::Postgres)
        return {"SELECT PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE ViewName = ?",
                {strView}};
    return SelectViewRows(strView);
}

CSqlStatement CViewStatements::SelectViewRows(const CString& strView)
{
    return {"SELECT PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View "
            "WHERE ViewName = ? ORDER BY PathName, Code",
            {strView}};
}

CSqlStatement CViewStatements::SelectTopLevelItems(const CString& strView)
{
    return {"SELECT Code, CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? ORDER BY Code",
            {strView, strView}};
}

CSqlStatement CViewStatements::SelectItemOther(const CString& strView, const CString& strPath,
                                               const CString& strCode, int n)
{
    static const char* const kTexts[] = {
        "SELECT Other1 FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
        "SELECT Other2 FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
        "SELECT Other3 FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
        "SELECT Other4 FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
    };
    if (n < 1 || n > 4)
        throw std::invalid_argument("SelectItemOther: column number must be 1 to 4");
    return {kTexts[n - 1], {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectItemDetails(const CString& strView, const CString& strPath,
                                                 const CString& strCode)
{
    return {"SELECT ProductDwgCode, PartCode, CodeRemark, Other1, Other2, Other3, Other4 FROM QvresAll_View "
            "WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::CountItems(const CString& strView, const CString& strPath,
                                          const CString& strCode)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectUpCodesWithPrefix(const CString& strPrefix)
{
    const CString strPattern = CViewPaths::EscapeLikePrefix(strPrefix);
    return {"SELECT UpCode FROM QvresAll_View WHERE UpCode LIKE ? ESCAPE '!' "
            "UNION ALL SELECT UpCode FROM QvPendingRemoval WHERE UpCode LIKE ? ESCAPE '!' "
            "UNION ALL SELECT UpCode FROM QvBinItem WHERE UpCode LIKE ? ESCAPE '!' "
            "UNION ALL SELECT UpCode FROM QvPendingMove WHERE UpCode LIKE ? ESCAPE '!'",
            {strPattern, strPattern, strPattern, strPattern}};
}

CSqlStatement CViewStatements::CountItemsWithUpCode(const CString& strUpCode)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {strUpCode}};
}

CSqlStatement CViewStatements::SelectItemUpCode(const CString& strView, const CString& strPath,
                                                const CString& strCode)
{
    return {"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectItemCreateWay(const CString& strView, const CString& strPath,
                                                   const CString& strCode)
{
    return {"SELECT CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectItem(const CString& strView, const CString& strPath,
                                          const CString& strCode)
{
    return {
        "SELECT Code, UpCode, PathName FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
        {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectSubTreeRows(const CString& strView, const CString& strChildPrefix)
{
    return {
        "SELECT Code, UpCode, PathName FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
        {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::CountSubTreeRows(const CString& strView, const CString& strChildPrefix)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
            {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::InsertItem(const CViewItemRow& row)
{
    return {
        "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, "
        "CreateWay, Other1, Other2, Other3, Other4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.strViewName, row.strPathName, row.strUpCode, row.strCode, row.strProductDwgCode, row.strPartCode,
         row.strCodeRemark, row.strCreateWay, row.strOther[0], row.strOther[1], row.strOther[2],
         row.strOther[3]}};
}

CSqlStatement CViewStatements::UpdateItem(const CViewItemRow& row, const CString& strOldCode)
{
    return {
        "UPDATE QvresAll_View SET Code = ?, ProductDwgCode = ?, PartCode = ?, CodeRemark = ?, CreateWay = ?, "
        "Other1 = ?, Other2 = ?, Other3 = ?, Other4 = ? WHERE ViewName = ? AND PathName = ? AND Code = ?",
        {row.strCode, row.strProductDwgCode, row.strPartCode, row.strCodeRemark, row.strCreateWay,
         row.strOther[0], row.strOther[1], row.strOther[2], row.strOther[3], row.strViewName, row.strPathName,
         strOldCode}};
}

CSqlStatement CViewStatements::UpdateItemPath(const CString& strView, const CString& strPath,
                                              const CString& strCode, const CString& strNewPath)
{
    return {"UPDATE QvresAll_View SET PathName = ? WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strNewPath, strView, strPath, strCode}};
}

CSqlStatement CViewStatements::UpdateSubTreePaths(const CString& strView, const CString& strOldPrefix,
                                                  const CString& strNewPrefix, CAdoDriver driver)
{
    if (driver == CAdoDriver::Postgres)
        return {"UPDATE QvresAll_View SET PathName = ? || substr(PathName, ?) "
                "WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
                {strNewPrefix, CString::Formatted("%d", DatabaseCharacters(strOldPrefix) + 1), strView,
                 CViewPaths::EscapeLikePrefix(strOldPrefix)}};
    // SQLite's substr of a text ends at a NUL byte another program may have stored; of a blob it
    // counts bytes and keeps every one. The matched prefix has the old one's bytes (LIKE folds
    // ASCII letters only), and || makes text of the whole again.
    const size_t nOldBytes = gbk::ToUtf8(strOldPrefix.View()).size();
    return {"UPDATE QvresAll_View SET PathName = ? || substr(CAST(PathName AS BLOB), ?) "
            "WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
            {strNewPrefix, CString::Formatted("%zu", nOldBytes + 1), strView,
             CViewPaths::EscapeLikePrefix(strOldPrefix)}};
}

CSqlStatement CViewStatements::DeleteItem(const CString& strView, const CString& strPath,
                                          const CString& strCode)
{
    return {"DELETE FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::DeleteSubTree(const CString& strView, const CString& strChildPrefix)
{
    return {"DELETE FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
            {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::CountDocumentsOfItem(const CString& strView, const CString& strPath,
                                                    const CString& strCode)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode IN "
            "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?)",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::CountDocumentsOfSubTree(const CString& strView, const CString& strChildPrefix)
{
    return {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode IN "
            "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!')",
            {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::DeleteDocumentsOfItem(const CString& strUpCode)
{
    return {"DELETE FROM EngineerViewDoc WHERE ItemCode = ?", {strUpCode}};
}

CSqlStatement CViewStatements::UpdateDocumentOthers(const CString& strUpCode, const CString& strOther1,
                                                    const CString& strOther2, const CString& strOther3,
                                                    const CString& strOther4)
{
    return {"UPDATE EngineerViewDoc SET Other1 = ?, Other2 = ?, Other3 = ?, Other4 = ? WHERE ItemCode = ?",
            {strOther1, strOther2, strOther3, strOther4, strUpCode}};
}

CSqlStatement CViewStatements::InsertPendingRemoval(const CString& strFolder, const CString& strUpCode,
                                                    const CString& strCode, const CString& strView,
                                                    const CString& strRequestedAt, const CString& strRequestedBy)
{
    return {"INSERT INTO QvPendingRemoval (Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {strFolder, strUpCode, strCode, strView, strRequestedAt, strRequestedBy}};
}

CSqlStatement CViewStatements::DeletePendingRemoval(const CString& strUpCode)
{
    return {"DELETE FROM QvPendingRemoval WHERE UpCode = ?", {strUpCode}};
}

CSqlStatement CViewStatements::SelectPendingRemovals()
{
    return {"SELECT UpCode, Code, ViewName FROM QvPendingRemoval ORDER BY ViewName, UpCode"};
}

CSqlStatement CViewStatements::SelectPendingRemovalsOfMaintainer(const CString& strUser,
                                                                 const CString& strDate)
{
    return {"SELECT UpCode, Code, ViewName FROM QvPendingRemoval WHERE ViewName IN (SELECT ViewName FROM "
            "ViewRightManage WHERE UserName = ? AND RightType = ? AND (EndDate IS NULL OR EndDate = '' OR "
            "NOT EndDate < ?)) ORDER BY ViewName, UpCode",
            {strUser, kMaintain, strDate}};
}

CSqlStatement CViewStatements::LockPendingRemoval(const CString& strUpCode, CAdoDriver driver)
{
    if (driver == CAdoDriver::Postgres)
        return {"SELECT UpCode FROM QvPendingRemoval WHERE UpCode = ? FOR UPDATE SKIP LOCKED", {strUpCode}};
    return {"SELECT UpCode FROM QvPendingRemoval WHERE UpCode = ?", {strUpCode}};
}

CSqlStatement CViewStatements::InsertPendingRemovalsOfItem(const CString& strView, const CString& strPath,
                                                           const CString& strCode, const CString& strChildPrefix,
                                                           const CString& strFolderPrefix,
                                                           const CString& strRequestedAt,
                                                           const CString& strRequestedBy, const CString& strBatch)
{
    return {"INSERT INTO QvPendingRemoval (Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy, Batch) "
            "SELECT ? || UpCode, UpCode, Code, ViewName, ?, ?, ? FROM QvresAll_View WHERE ViewName = ? AND "
            "((PathName = ? AND Code = ?) OR PathName LIKE ? ESCAPE '!') AND UpCode <> ''",
            {strFolderPrefix, strRequestedAt, strRequestedBy, strBatch, strView, strPath, strCode,
             CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::DeletePendingRemovalsOfBatch(const CString& strBatch)
{
    return {"DELETE FROM QvPendingRemoval WHERE Batch = ?", {strBatch}};
}

CSqlStatement CViewStatements::SelectLatestChange(const CString& strView)
{
    return {"SELECT (SELECT max(Seq) FROM QvViewChange WHERE ViewName = ?), (SELECT max(Seq) FROM QvViewChange)",
            {strView}};
}

CSqlStatement CViewStatements::SelectLatestChange()
{
    return {"SELECT max(Seq) FROM QvViewChange"};
}

CSqlStatement CViewStatements::SelectChangesAfter(const CString& strView, long long nSeq, int nLimit)
{
    return {CString::Formatted("SELECT Seq, Kind, PathName, Code, NewPathName, NewCode, Client, ProductDwgCode, "
                               "PartCode, CreateWay, UpCode FROM QvViewChange WHERE ViewName = ? AND Seq > %lld "
                               "ORDER BY Seq LIMIT %d",
                               nSeq, nLimit),
            {strView}};
}

CSqlStatement CViewStatements::SelectItemValues(const CString& strView, const CString& strPath,
                                                const CString& strCode)
{
    return {"SELECT ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND "
            "Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::CountViewRows(const CString& strView)
{
    return {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {strView}};
}
