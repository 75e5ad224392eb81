#include "storage/versionstatements.h"
#include "storage/viewpaths.h"

namespace
{
constexpr const char* kNotHeld = "(CheckedOutBy IS NULL OR CheckedOutBy = '')";
} // namespace

CString CVersionStatements::VersionText(int nVersion)
{
    return CString::Formatted("%06d", nVersion);
}

CString CVersionStatements::ArchivedName(int nVersion, const CString& strFileName)
{
    return CString(VersionsFolder()) + "/" + CString::Formatted("%d_", nVersion) + strFileName;
}

CSqlStatement CVersionStatements::SelectVersions(const CString& strDocId, const CString& strItemCode)
{
    return {"SELECT Version, CreatedBy, CreatedAt, Comment, Size, Sha256, Pending FROM QvDocVersion "
            "WHERE DocId = ? AND ItemCode = ? ORDER BY Version",
            {strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::SelectNewestVersion(const CString& strDocId, const CString& strItemCode)
{
    return {"SELECT max(Version) FROM QvDocVersion WHERE DocId = ? AND ItemCode = ?",
            {strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::InsertVersion(const CVersionRecord& r)
{
    return {
        "INSERT INTO QvDocVersion (DocId, ItemCode, Version, CreatedBy, CreatedAt, Comment, Size, Sha256, "
        "Pending) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.strDocId, r.strItemCode, VersionText(r.nVersion), r.strCreatedBy, r.strCreatedAt, r.strComment,
         r.nSize < 0 ? CString() : CString::Formatted("%lld", r.nSize), r.strSha256, r.strPending}};
}

CSqlStatement CVersionStatements::ClearPending(const CString& strDocId, int nVersion,
                                               const CString& strPending)
{
    return {"UPDATE QvDocVersion SET Pending = '' WHERE DocId = ? AND Version = ? AND Pending = ?",
            {strDocId, VersionText(nVersion), strPending}};
}

CSqlStatement CVersionStatements::DeleteVersion(const CString& strDocId, int nVersion)
{
    return {"DELETE FROM QvDocVersion WHERE DocId = ? AND Version = ?", {strDocId, VersionText(nVersion)}};
}

CSqlStatement CVersionStatements::SelectPendingVersions()
{
    return {
        "SELECT DocId, ItemCode, Version, Pending FROM QvDocVersion WHERE Pending <> '' ORDER BY ItemCode, "
        "DocId"};
}

CSqlStatement CVersionStatements::SelectPendingVersionsOfItem(const CString& strItemCode)
{
    return {"SELECT DocId, ItemCode, Version, Pending FROM QvDocVersion WHERE ItemCode = ? AND Pending <> '' "
            "ORDER BY DocId",
            {strItemCode}};
}

CSqlStatement CVersionStatements::DeleteVersionsOfDocument(const CString& strDocId,
                                                           const CString& strItemCode)
{
    return {"DELETE FROM QvDocVersion WHERE DocId = ? AND ItemCode = ?", {strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::DeleteVersionsOfItem(const CString& strItemCode)
{
    return {"DELETE FROM QvDocVersion WHERE ItemCode = ?", {strItemCode}};
}

CSqlStatement CVersionStatements::SelectOrphanVersions()
{
    return {
        "SELECT v.DocId, v.ItemCode, v.Version FROM QvDocVersion v WHERE NOT EXISTS (SELECT 1 FROM "
        "EngineerViewDoc d WHERE d.DocId = v.DocId) AND NOT EXISTS (SELECT 1 FROM QvBinDoc b WHERE b.DocId "
        "= v.DocId) ORDER BY v.ItemCode, v.DocId, v.Version"};
}

CSqlStatement CVersionStatements::SelectAllVersions()
{
    return {"SELECT v.DocId, v.ItemCode, d.FileName, v.Version, v.Size, v.Sha256, v.Pending, "
            "(SELECT max(n.Version) FROM QvDocVersion n WHERE n.DocId = v.DocId) FROM QvDocVersion v "
            "JOIN EngineerViewDoc d ON d.DocId = v.DocId AND d.ItemCode = v.ItemCode ORDER BY v.ItemCode, "
            "v.DocId, "
            "v.Version"};
}

CSqlStatement CVersionStatements::InsertFirstVersionsMissing()
{
    return {
        "INSERT INTO QvDocVersion (DocId, ItemCode, Version, CreatedBy, CreatedAt, Comment, Size, Sha256, "
        "Pending) SELECT d.DocId, d.ItemCode, '000001', d.CreateUser, d.CreateDate, '', '', '', '' FROM "
        "EngineerViewDoc d WHERE NOT EXISTS (SELECT 1 FROM QvDocVersion v WHERE v.DocId = d.DocId)"};
}

CSqlStatement CVersionStatements::SelectCheckOut(const CString& strDocId, const CString& strItemCode)
{
    return {"SELECT CheckedOutBy, CheckedOutAt, CheckedOutOn FROM EngineerViewDoc WHERE DocId = ? AND "
            "ItemCode = ?",
            {strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::TakeCheckOut(const CString& strDocId, const CString& strItemCode,
                                               const CCheckOut& out)
{
    return {CString("UPDATE EngineerViewDoc SET CheckedOutBy = ?, CheckedOutAt = ?, CheckedOutOn = ? WHERE "
                    "DocId = ? AND ItemCode = ? AND ") +
                kNotHeld,
            {out.strBy, out.strAt, out.strOn, strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::ReleaseCheckOut(const CString& strDocId, const CString& strItemCode,
                                                  const CCheckOut& held)
{
    return {
        "UPDATE EngineerViewDoc SET CheckedOutBy = '', CheckedOutAt = '', CheckedOutOn = '' WHERE DocId = ? "
        "AND ItemCode = ? AND CheckedOutBy = ? AND CheckedOutAt = ?",
        {strDocId, strItemCode, held.strBy, held.strAt}};
}

CSqlStatement CVersionStatements::BreakCheckOut(const CString& strDocId, const CString& strItemCode)
{
    return {
        "UPDATE EngineerViewDoc SET CheckedOutBy = '', CheckedOutAt = '', CheckedOutOn = '' WHERE DocId = ? "
        "AND ItemCode = ? AND CheckedOutBy <> ''",
        {strDocId, strItemCode}};
}

CSqlStatement CVersionStatements::ClaimUnlessHeldByOther(const CString& strDocId, const CString& strItemCode,
                                                         const CString& strUser)
{
    return {
        CString(
            "UPDATE EngineerViewDoc SET CheckedOutOn = CheckedOutOn WHERE DocId = ? AND ItemCode = ? AND (") +
            kNotHeld + " OR CheckedOutBy = ?)",
        {strDocId, strItemCode, strUser}};
}

CSqlStatement CVersionStatements::SelectCheckedOutOfItem(const CString& strItemCode)
{
    return {"SELECT DocId, DocName, CheckedOutBy, CheckedOutAt, CheckedOutOn FROM EngineerViewDoc WHERE "
            "ItemCode = ? "
            "AND CheckedOutBy <> '' ORDER BY DocId",
            {strItemCode}};
}

CSqlStatement CVersionStatements::SelectCheckedOut()
{
    return {"SELECT DocId, ItemCode, DocName, CheckedOutBy, CheckedOutAt, CheckedOutOn FROM EngineerViewDoc "
            "WHERE "
            "CheckedOutBy <> '' ORDER BY ItemCode, DocId"};
}

CSqlStatement CVersionStatements::SelectDocumentById(const CString& strDocId)
{
    return {"SELECT DocId, ItemCode, DocName, FileName FROM EngineerViewDoc WHERE DocId = ?", {strDocId}};
}

CSqlStatement CVersionStatements::SelectCheckedOutOfSubTree(const CString& strView, const CString& strPath,
                                                            const CString& strCode,
                                                            const CString& strChildPrefix)
{
    return {"SELECT i.Code, d.DocName, d.CheckedOutBy, d.CheckedOutAt, d.CheckedOutOn FROM EngineerViewDoc d "
            "JOIN "
            "QvresAll_View i ON i.UpCode = d.ItemCode WHERE i.ViewName = ? AND ((i.PathName = ? AND i.Code = "
            "?) OR "
            "i.PathName LIKE ? ESCAPE '!') AND d.CheckedOutBy <> '' ORDER BY i.PathName, i.Code, d.DocId",
            {strView, strPath, strCode, CViewPaths::EscapeLikePrefix(strChildPrefix)}};
}
