#include "objectpage/pageitemreader.h"

#include "dbconnect/qvdbconnect.h"
#include "storage/docstatements.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"

CPageItem CPageItemReader::Read(const CString& strViewName, const CString& strPathName,
                                const CString& strCode)
{
    m_strError.Empty();
    CPageItem item;
    item.strViewName = strViewName;
    item.strPathName = CViewPaths::EffectivePath(strViewName, strPathName);
    item.strCode = strCode;

    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    if (!pConnect)
    {
        m_strError = "没有数据库连接";
        return item;
    }
    ReadDetails(pConnect, item);
    if (item.bFound && !item.strUpCode.IsEmpty())
        ReadDocuments(pConnect, item);
    return item;
}

void CPageItemReader::ReadDetails(CQVDBConnect* pConnect, CPageItem& item)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::SelectItemDetails(item.strViewName, item.strPathName, item.strCode),
                         pConnect->GetPtrPDM());
        if (!pRecordset->IsEOF())
        {
            item.bFound = true;
            item.strProductDwgCode = pRecordset->GetText(0);
            item.strPartCode = pRecordset->GetText(1);
            item.strCodeRemark = pRecordset->GetText(2);
            for (int i = 0; i < 4; ++i)
                item.strOther[i] = pRecordset->GetText(3 + i);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strError = e.Description();
        return;
    }
    if (item.bFound)
        item.strUpCode = pConnect->GetSelectItemData(
            CViewStatements::SelectItemUpCode(item.strViewName, item.strPathName, item.strCode), "PDM");
}

void CPageItemReader::ReadDocuments(CQVDBConnect* pConnect, CPageItem& item)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CDocStatements::SelectDocuments(item.strUpCode), pConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CPageDocument doc;
            doc.strDocId = pRecordset->GetText(0);
            doc.strDocName = pRecordset->GetText(1);
            doc.strFileName = pRecordset->GetText(2);
            doc.strCreateUser = pRecordset->GetText(4);
            doc.strCreateDate = pRecordset->GetText(5);
            doc.strCheckedOutBy = pRecordset->GetText(6);
            item.documents.push_back(doc);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strError = e.Description();
    }
}
