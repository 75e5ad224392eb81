#include "resdata/viewstatements.h"

#include "resdata/viewpaths.h"

#include <stdexcept>

namespace
{
// Bound as RightType by both rights queries, so the count and the end date speak of the same rows.
const char* const kMaintain = "维护";

// Both databases hold UTF-8 and their substr counts characters, not the GBK bytes held here. As
// SQLite counts them: a lead byte takes the continuation bytes after it, and any other byte, a
// stray continuation byte of text another program stored included, is a character of its own.
// For valid UTF-8, all that PostgreSQL holds, that is the plain count.
int DatabaseCharacters(const CString& strText)
{
    const std::string utf8 = gbk::ToUtf8(strText.View());
    int nCharacters = 0;
    // Each pass counts one character: the lead byte is consumed in the condition, then its
    // continuation bytes (10xxxxxx) are skipped. "维\" is four bytes in UTF-8 and counts as 2. A
    // stray continuation byte is below 0xC0 and counts on its own.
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

CSqlStatement CViewStatements::CountMaintainRights(const CString& strView, const CString& strUser)
{
    return {"SELECT count(*) FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
            {strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::SelectMaintainRightEndDate(const CString& strView, const CString& strUser)
{
    // LIMIT 1 keeps the answer to a single row even when the user holds several such rights on the
    // view.
    return {
        "SELECT EndDate FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ? LIMIT 1",
        {strView, strUser, kMaintain}};
}

CSqlStatement CViewStatements::SelectViewRows(const CString& strView, CAdoDriver driver)
{
    // Only this text lacks ORDER BY, so a caller that passes the driver must not rely on the order
    // of the rows. Every other driver gets the sorted text of the overload below.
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
    // The view name is bound twice, once as the view and once as the path, because top-level items
    // are stored with the view name as their PathName. A row stored with an empty path is not
    // found here.
    return {"SELECT Code, CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? ORDER BY Code",
            {strView, strView}};
}

CSqlStatement CViewStatements::SelectItemOther(const CString& strView, const CString& strPath,
                                               const CString& strCode, int n)
{
    // A placeholder can stand for a value but not for a column name, so each column has its own
    // complete text. The range check has to come before the array access; n = 3 then picks
    // kTexts[2].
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
    return {"SELECT UpCode FROM QvresAll_View WHERE UpCode LIKE ? ESCAPE '!'",
            {CViewPaths::EscapeLikePrefix(strPrefix)}};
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

CSqlStatement CViewStatements::SelectItem(const CString& strView, const CString& strPath,
                                          const CString& strCode)
{
    return {
        "SELECT Code, UpCode, PathName FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
        {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::SelectSubTreeRows(const CString& strView, const CString& strChildPrefix)
{
    // The prefix "A\" matches the direct children at "A\" and deeper rows at "A\B\", but not rows
    // at "AB\", thanks to the closing backslash. The item itself is not included, as its own
    // PathName is that of its parent. An empty prefix would become "%" and match the whole view.
    return {
        "SELECT Code, UpCode, PathName FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
        {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::InsertItem(const CViewItemRow& row)
{
    // The values follow the column list, in which UpCode stands before Code.
    return {
        "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, "
        "CreateWay, Other1, Other2, Other3, Other4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.strViewName, row.strPathName, row.strUpCode, row.strCode, row.strProductDwgCode, row.strPartCode,
         row.strCodeRemark, row.strCreateWay, row.strOther[0], row.strOther[1], row.strOther[2],
         row.strOther[3]}};
}

CSqlStatement CViewStatements::UpdateItem(const CViewItemRow& row, const CString& strOldCode)
{
    // The new code is the first value and the old code the last, since the SET placeholders
    // precede those of WHERE. UpCode and PathName stay as they are. Renaming "A" to "B" leaves the
    // children at "A\", so they must be moved with UpdateSubTreePaths.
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
    // Moves only the item's own row; rows below it keep their old paths until UpdateSubTreePaths
    // moves them. The new path is bound first because SET comes before WHERE.
    return {"UPDATE QvresAll_View SET PathName = ? WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strNewPath, strView, strPath, strCode}};
}

CSqlStatement CViewStatements::UpdateSubTreePaths(const CString& strView, const CString& strOldPrefix,
                                                  const CString& strNewPrefix)
{
    const CString strRestFrom = CString::Formatted("%d", DatabaseCharacters(strOldPrefix) + 1);
    return {"UPDATE QvresAll_View SET PathName = ? || substr(PathName, ?) "
            "WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!'",
            {strNewPrefix, strRestFrom, strView, CViewPaths::EscapeLikePrefix(strOldPrefix)}};
}

CSqlStatement CViewStatements::DeleteItem(const CString& strView, const CString& strPath,
                                          const CString& strCode)
{
    // Rows below the item are untouched; DeleteSubTree removes those.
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
    // The item's UpCode is looked up when the statement runs, so the count is 0 once the item's
    // row has been deleted. Run it before DeleteItem.
    return {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode IN "
            "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?)",
            {strView, strPath, strCode}};
}

CSqlStatement CViewStatements::CountDocumentsOfSubTree(const CString& strView, const CString& strChildPrefix)
{
    // With IN, a document counts once even if several rows share its UpCode. Documents of the item
    // itself are left out; CountDocumentsOfItem gives those.
    return {"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode IN "
            "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName LIKE ? ESCAPE '!')",
            {strView, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}

CSqlStatement CViewStatements::DeleteDocumentsOfItem(const CString& strUpCode)
{
    // Takes the UpCode itself instead of looking it up, so it also works after the item's row is
    // gone, provided the caller read the UpCode first.
    return {"DELETE FROM EngineerViewDoc WHERE ItemCode = ?", {strUpCode}};
}

CSqlStatement CViewStatements::UpdateDocumentOthers(const CString& strUpCode, const CString& strOther1,
                                                    const CString& strOther2, const CString& strOther3,
                                                    const CString& strOther4)
{
    // Every document of the item receives the same four values. UpdateItem writes the item's own
    // Other columns and leaves those of the documents alone.
    return {"UPDATE EngineerViewDoc SET Other1 = ?, Other2 = ?, Other3 = ?, Other4 = ? WHERE ItemCode = ?",
            {strOther1, strOther2, strOther3, strOther4, strUpCode}};
}
