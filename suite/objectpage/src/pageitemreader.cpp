/*
 * Fills one CPageItem from the PDM database for a view name, path and code. Read looks up the
 * item's row, then its UpCode, and only with both of these the documents filed under that UpCode.
 * A failure does not leave Read as a _com_error from the recordset blocks: its text goes to
 * m_strError and the item comes back with whatever was read until then.
 */
#include "objectpage/pageitemreader.h"

#include "dbconnect/qvdbconnect.h"

namespace
{
// The page keeps its own statements: it is a plug-in of its own and reads only these.
CSqlStatement SelectItemDetails(const CString& strView, const CString& strPath, const CString& strCode)
{
    // ReadDetails fetches these columns by position, so their order here must match the indexes
    // there.
    return {"SELECT ProductDwgCode, PartCode, CodeRemark, Other1, Other2, Other3, Other4 FROM QvresAll_View "
            "WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

CSqlStatement SelectItemUpCode(const CString& strView, const CString& strPath, const CString& strCode)
{
    return {"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
            {strView, strPath, strCode}};
}

// A top-level item's path is the view name; an empty path stands for it.
CString EffectivePath(const CString& strView, const CString& strPath)
{
    // For view "A" an empty path gives "A", so the query asks for PathName = "A".
    return strPath.IsEmpty() ? strView : strPath;
}

CSqlStatement SelectDocumentsOfItem(const CString& strUpCode)
{
    return CSqlStatement("SELECT DocId, DocName, FileName, CreateUser, CreateDate FROM EngineerViewDoc "
                         "WHERE ItemCode = ? ORDER BY DocId",
                         {strUpCode});
}
} // namespace

CPageItem CPageItemReader::Read(const CString& strViewName, const CString& strPathName,
                                const CString& strCode)
{
    // The reader can be used again: an error from an earlier item must not stick to this one.
    m_strError.Empty();
    CPageItem item;
    item.strViewName = strViewName;
    item.strPathName = EffectivePath(strViewName, strPathName);
    item.strCode = strCode;

    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    if (!pConnect)
    {
        m_strError = "没有数据库连接";
        return item;
    }
    ReadDetails(pConnect, item);
    // Documents hang on the UpCode, not on the view's own code, so without one there is nothing to
    // ask for.
    if (item.bFound && !item.strUpCode.IsEmpty())
        ReadDocuments(pConnect, item);
    return item;
}

void CPageItemReader::ReadDetails(CQVDBConnect* pConnect, CPageItem& item)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(SelectItemDetails(item.strViewName, item.strPathName, item.strCode),
                         pConnect->GetPtrPDM());
        // Only the first matching row is used; with no row bFound is not set and the texts are
        // left alone.
        if (!pRecordset->IsEOF())
        {
            item.bFound = true;
            item.strProductDwgCode = pRecordset->GetText(0);
            item.strPartCode = pRecordset->GetText(1);
            item.strCodeRemark = pRecordset->GetText(2);
            // Other1 to Other4 are columns 3 to 6: i = 0 reads column 3, i = 3 reads column 6.
            for (int i = 0; i < 4; ++i)
                item.strOther[i] = pRecordset->GetText(3 + i);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strError = e.Description();
        // Leaving here skips the UpCode lookup, so Read does not go on to the documents and this
        // error text is kept.
        return;
    }
    if (item.bFound)
        item.strUpCode = pConnect->GetSelectItemData(
            SelectItemUpCode(item.strViewName, item.strPathName, item.strCode), "PDM");
}

void CPageItemReader::ReadDocuments(CQVDBConnect* pConnect, CPageItem& item)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(SelectDocumentsOfItem(item.strUpCode), pConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CPageDocument doc;
            doc.strDocId = pRecordset->GetText(0);
            doc.strDocName = pRecordset->GetText(1);
            doc.strFileName = pRecordset->GetText(2);
            doc.strCreateUser = pRecordset->GetText(3);
            doc.strCreateDate = pRecordset->GetText(4);
            item.documents.push_back(doc);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        // Documents appended before the error stay in the item, so a list can be partial when
        // m_strError is set.
        m_strError = e.Description();
    }
}
