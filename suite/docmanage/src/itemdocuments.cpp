#include "docmanage/itemdocuments.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/streamhash.h"
#include "storage/versionstatements.h"
#include "storage/viewwritetransaction.h"
#include "savefile/plainname.h"
#include "storage/itemrules.h"

#include <cstdlib>
#include <set>

namespace
{
constexpr const char* kItemGone =
    "该视图项已不存在(可能已被其他用户删除), 文档没有保存, 已上传的文件已删除。请刷新视图后重试...";
constexpr const char* kNotUploaded =
    "该视图项已不存在(可能已被其他用户删除), 文档没有保存。请刷新视图后重试...";
constexpr const char* kRemovedWithItem =
    "该视图项已不存在(可能已被其他用户删除), 它的文档已随之删除。请刷新视图后重试...";

// Position just behind the last "/" of a GBK path, found only where a character starts.
int NameStart(const CString& strPath)
{
    const std::string_view text = strPath.View();
    int nStart = 0;
    for (int i = 0; i < static_cast<int>(text.size());)
    {
        const int nLength = gbk::CharLength(text.data(), i, static_cast<int>(text.size()));
        if (nLength == 1 && text[i] == '/')
            nStart = i + 1;
        i += nLength;
    }
    return nStart;
}

CString Lower(CString str)
{
    str.MakeLower();
    return str;
}
} // namespace

CItemDocuments::CItemDocuments(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot,
                               const CString& strUpCode)
    : m_pDBConnect(pDBConnect), m_pFtp(pFtp), m_strFtpRoot(strFtpRoot), m_strUpCode(strUpCode)
{
}

CString CItemDocuments::StoredNameOf(const CString& strLocalPath)
{
    const CString strName = strLocalPath.Mid(NameStart(strLocalPath));
    CString strStored;
    const std::string_view text = strName.View();
    for (int i = 0; i < static_cast<int>(text.size());)
    {
        const int nLength = gbk::CharLength(text.data(), i, static_cast<int>(text.size()));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (nLength == 1 && (c == '\\' || c < 0x20 || c == 0x7F))
            strStored += '_';
        else
            strStored.Append(text.data() + i, nLength);
        i += nLength;
    }
    return IsPlainServerName(strStored) ? strStored : CString();
}

CString CItemDocuments::FolderText() const
{
    return CItemRules::ItemFolder(m_strUpCode);
}

CString CItemDocuments::FolderPath() const
{
    return CItemRules::ItemFolderBelow(m_strFtpRoot, m_strUpCode);
}

CString CItemDocuments::FilePathOf(const CString& strFileName) const
{
    return FolderPath() + "/" + strFileName;
}

BOOL CItemDocuments::Fail(const CString& strError)
{
    m_strLastError = strError;
    return FALSE;
}

// A deletion of the item commits before it removes the folder: a file server that refused the
// folder or the upload while no row bears the number any more refused it because of that.
BOOL CItemDocuments::FailUnlessItemGone(const CString& strError)
{
    if (m_pDBConnect->GetRecordCount(CDocStatements::CountItemsWithNumber(m_strUpCode), "PDM") == 0)
    {
        m_bItemGone = true;
        return Fail(kNotUploaded);
    }
    return Fail(strError);
}

BOOL CItemDocuments::Read(std::vector<CDocRecord>& docs)
{
    docs.clear();
    m_strLastError.Empty();
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CDocStatements::SelectDocuments(m_strUpCode), m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CDocRecord doc;
            doc.strDocId = pRecordset->GetText(0);
            doc.strItemCode = m_strUpCode;
            doc.strDocName = pRecordset->GetText(1);
            doc.strFileName = pRecordset->GetText(2);
            doc.strFilePath = pRecordset->GetText(3);
            doc.strCreateUser = pRecordset->GetText(4);
            doc.strCreateDate = pRecordset->GetText(5);
            doc.strCheckedOutBy = pRecordset->GetText(6);
            doc.strCheckedOutAt = pRecordset->GetText(7);
            doc.strCheckedOutOn = pRecordset->GetText(8);
            docs.push_back(doc);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        return Fail(e.Description());
    }
    return TRUE;
}

// Qv, Resource and the item's folder, each made when missing.
BOOL CItemDocuments::EnsureFolder()
{
    const CString strRoot = m_strFtpRoot.IsEmpty() ? CString("/") : m_strFtpRoot;
    if (!m_pFtp->SetCurrentDirectory(strRoot))
        return Fail(CString("文件服务器的根目录不能进入: ") + m_pFtp->GetLastErrorText());
    for (const CString& strName : {CString("Qv"), CString("Resource"), m_strUpCode})
    {
        if (m_pFtp->SetCurrentDirectory(strName))
            continue;
        // Another client may have made it meanwhile: entering it again decides.
        m_pFtp->CreateDirectory(strName);
        if (!m_pFtp->SetCurrentDirectory(strName))
            return Fail(CString("不能在文件服务器上建立目录 ") + strName + ": " + m_pFtp->GetLastErrorText());
    }
    return TRUE;
}

// Free among the item's rows and the files in its folder: a file without a row may be another
// client's upload whose row is on its way.
CString CItemDocuments::UniqueFileName(const CString& strName, const std::vector<CDocRecord>& docs)
{
    // Compared ignoring letter case: a server on another system may not tell them apart.
    std::set<std::string> taken;
    for (const CDocRecord& doc : docs)
        taken.insert(Lower(doc.strFileName).ToStdString());
    std::vector<CFtpListingEntry> entries;
    if (m_pFtp->ReadFolder(FolderPath(), entries))
        for (const CFtpListingEntry& entry : entries)
            taken.insert(Lower(CString::FromUtf8(entry.strName)).ToStdString());
    if (!taken.count(Lower(strName).ToStdString()))
        return strName;
    // The extension starts at the last dot that is not the first character.
    int nDot = -1;
    const std::string_view text = strName.View();
    for (int i = 0; i < static_cast<int>(text.size());)
    {
        const int nLength = gbk::CharLength(text.data(), i, static_cast<int>(text.size()));
        if (nLength == 1 && text[i] == '.' && i > 0)
            nDot = i;
        i += nLength;
    }
    const CString strStem = nDot > 0 ? strName.Left(nDot) : strName;
    const CString strExt = nDot > 0 ? strName.Mid(nDot) : CString();
    for (int n = 2;; ++n)
    {
        const CString strTry = strStem + CString::Formatted("(%d)", n) + strExt;
        if (!taken.count(Lower(strTry).ToStdString()))
            return strTry;
    }
}

// "<UpCode>-0001" and on: the number after the highest the item's documents hold.
CString CItemDocuments::NextDocId(const std::vector<CDocRecord>& docs, int nAfter) const
{
    const CString strPrefix = m_strUpCode + "-";
    int nHighest = nAfter;
    for (const CDocRecord& doc : docs)
        if (doc.strDocId.Left(strPrefix.GetLength()) == strPrefix)
            nHighest = std::max(nHighest, std::atoi(doc.strDocId.Mid(strPrefix.GetLength())));
    return strPrefix + CString::Formatted("%04d", nHighest + 1);
}

BOOL CItemDocuments::FileIsOnServer(const CString& strFileName)
{
    std::vector<CFtpListingEntry> entries;
    if (!m_pFtp->ReadFolder(FolderPath(), entries))
        return m_pFtp->SetCurrentDirectory(FolderPath()) ? TRUE
                                                         : FALSE; // unknown inside a folder that exists
    const std::string strUtf8 = strFileName.ToUtf8();
    for (const CFtpListingEntry& entry : entries)
        if (entry.strName == strUtf8)
            return TRUE;
    return FALSE;
}

BOOL CItemDocuments::Attach(const CString& strLocalPath, const CString& strUser, const CString& strDate,
                            const CString (&others)[4], const FtpProgress& progress, CDocRecord* pAdded)
{
    m_strLastError.Empty();
    m_bItemGone = false;
    if (!IsPlainServerName(m_strUpCode))
        return Fail(CString("视图项编号不能用作文件服务器上的目录名: ") + m_strUpCode);
    const CString strStored = StoredNameOf(strLocalPath);
    if (strStored.IsEmpty())
        return Fail(CString("文件名不能使用: ") + strLocalPath);
    std::vector<CDocRecord> docs;
    if (!Read(docs))
        return FALSE;
    if (!EnsureFolder())
        return FailUnlessItemGone(m_strLastError);

    CDocRecord record;
    record.strItemCode = m_strUpCode;
    record.strFileName = UniqueFileName(strStored, docs);
    record.strDocName = strStored;
    record.strFilePath = FolderText();
    record.strCreateUser = strUser;
    record.strCreateDate = strDate;
    for (int i = 0; i < 4; ++i)
        record.strOther[i] = others[i];

    const CString strRemote = FilePathOf(record.strFileName);
    CStreamHash hash;
    if (!m_pFtp->PutFile(strLocalPath, strRemote, progress,
                         [&hash](const char* pData, size_t nLength) { hash.Add(pData, nLength); }))
    {
        const CString strError = CString("上传失败: ") + m_pFtp->GetLastErrorText();
        // The folder was entered just before: gone now, a deletion of the item took it, even when
        // a new item bears the number again already (a new item takes the lowest free one).
        if (!m_pFtp->HasLostContact() && !m_pFtp->SetCurrentDirectory(FolderPath()) &&
            !m_pFtp->HasLostContact())
        {
            m_bItemGone = true;
            return Fail(kNotUploaded);
        }
        return FailUnlessItemGone(strError);
    }

    m_nUploadedSize = hash.Size();
    m_strUploadedSha256 = hash.Hex();
    // A DocId taken meanwhile by another client: the next number is tried.
    int nAfter = 0;
    for (int nTry = 0; nTry < 5; ++nTry)
    {
        record.strDocId = NextDocId(docs, nAfter);
        const EInsert inserted = InsertForItem(record);
        if (inserted == INSERTED)
        {
            if (pAdded)
                *pAdded = record;
            return TRUE;
        }
        if (inserted == ITEM_GONE)
            break;
        const CString strError = m_strLastError;
        if (m_pDBConnect->GetRecordCount(CDocStatements::CountDocId(record.strDocId), "PDM") < 1)
        {
            m_strLastError = strError;
            break;
        }
        nAfter = std::atoi(record.strDocId.Mid(m_strUpCode.GetLength() + 1));
        m_strLastError = strError;
    }
    // No row: the file goes again, and the folder too when it was made for an item that is gone.
    const CString strError = m_strLastError;
    // A deletion of the item may have taken the file with its folder already.
    if (!m_pFtp->Remove(strRemote) && FileIsOnServer(record.strFileName))
        return Fail(strError + "; 已上传的文件未能删除: " + strRemote);
    if (m_bItemGone)
        RemoveFolderOfGoneItem();
    return Fail(strError);
}

// The folder of an item deleted while its document was uploaded: it goes when nothing else is in
// it, and with it the deletion's record of it, which our file may have kept from going.
void CItemDocuments::RemoveFolderOfGoneItem()
{
    // A new item bearing the number again owns the folder.
    if (m_pDBConnect->GetRecordCount(CDocStatements::CountItemsWithNumber(m_strUpCode), "PDM") != 0)
        return;
    const CString strFolder = FolderPath();
    if (m_pFtp->SetCurrentDirectory(strFolder.Left(strFolder.GetLength() - m_strUpCode.GetLength())))
        m_pFtp->RemoveDirectory(m_strUpCode); // fails while other files are in it, as it should
    if (!m_pFtp->SetCurrentDirectory(strFolder) && !m_pFtp->HasLostContact())
        m_pDBConnect->ExecuteSQLStatement(CDocStatements::DeletePendingRemoval(m_strUpCode), "PDM");
}

// The document's row is written only while its item is held: a deletion of the item, or of a row
// above it, comes wholly before (and the document is refused) or after (and removes it too).
CItemDocuments::EInsert CItemDocuments::InsertForItem(const CDocRecord& record)
{
    m_bItemGone = false;
    // A rename above the item between reading its place and holding it shows as gone: read again.
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        CViewWriteTransaction transaction(m_pDBConnect);
        if (!transaction.Begin())
        {
            m_strLastError = CString("文档记录不能保存: ") + transaction.GetError();
            return INSERT_FAILED;
        }
        CString strView, strPath, strCode;
        switch (transaction.HoldItemByNumber(m_strUpCode, &strView, &strPath, &strCode))
        {
        case CViewWriteTransaction::HOLD_OK:
            break;
        case CViewWriteTransaction::HOLD_GONE:
            m_bItemGone = true;
            m_strLastError = kItemGone;
            continue;
        case CViewWriteTransaction::HOLD_FAILED:
            m_strLastError = CString("文档记录不能保存: ") + transaction.GetError();
            return INSERT_FAILED;
        }
        m_bItemGone = false;
        // No deletion of the item runs while it is held: a file one took before is not recorded
        // as saved, whatever item bears the number now.
        if (!FileIsOnServer(record.strFileName))
        {
            if (m_pFtp->HasLostContact())
            {
                m_strLastError = CString("文档记录不能保存: ") + m_pFtp->GetLastErrorText();
                return INSERT_FAILED;
            }
            m_bItemGone = true;
            m_strLastError = kItemGone;
            return ITEM_GONE;
        }
        if (!m_pDBConnect->ExecuteSQLStatement(CDocStatements::InsertDocument(record), "PDM"))
        {
            m_strLastError = CString("文档记录不能保存: ") + m_pDBConnect->GetLastError();
            return INSERT_FAILED;
        }
        CVersionRecord first;
        first.strDocId = record.strDocId;
        first.strItemCode = record.strItemCode;
        first.nVersion = 1;
        first.strCreatedBy = record.strCreateUser;
        first.strCreatedAt = m_pDBConnect->FetchServerTime(QVDS_PDM);
        first.nSize = m_nUploadedSize;
        first.strSha256 = m_strUploadedSha256;
        if (!m_pDBConnect->ExecuteSQLStatement(CVersionStatements::InsertVersion(first), "PDM"))
        {
            m_strLastError = CString("文档记录不能保存: ") + m_pDBConnect->GetLastError();
            return INSERT_FAILED;
        }
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DOCUMENTS, strView, strPath, strCode,
                                      strPath, strCode) ||
            !transaction.Commit())
        {
            m_strLastError = CString("文档记录不能保存: ") + transaction.GetError();
            return INSERT_FAILED;
        }
        return INSERTED;
    }
    return ITEM_GONE;
}

BOOL CItemDocuments::Remove(const CDocRecord& doc)
{
    m_strLastError.Empty();
    m_bItemGone = false;
    // The item is held before its document row is touched, as every write on the item holds it
    // first: a deletion or rename of the item comes wholly before or after, never across.
    CViewWriteTransaction::EHold hold = CViewWriteTransaction::HOLD_GONE;
    // A rename above the item between reading its place and holding it shows as gone: read again.
    for (int nTry = 0; nTry < 3 && hold == CViewWriteTransaction::HOLD_GONE; ++nTry)
    {
        // With its record for the views open elsewhere, in one transaction.
        CViewWriteTransaction transaction(m_pDBConnect);
        if (!transaction.Begin())
            return Fail(CString("文档记录不能删除: ") + transaction.GetError());
        CString strView, strPath, strCode;
        hold = transaction.HoldItemByNumber(m_strUpCode, &strView, &strPath, &strCode);
        if (hold == CViewWriteTransaction::HOLD_FAILED)
            return Fail(CString("文档记录不能删除: ") + transaction.GetError());
        if (hold == CViewWriteTransaction::HOLD_GONE)
            continue;
        // A check-out is taken under the same hold: one seen here cannot be taken meanwhile.
        const CString strHolder = m_pDBConnect->GetSelectItemData(
            CVersionStatements::SelectCheckOut(doc.strDocId, m_strUpCode), "PDM");
        if (!strHolder.IsEmpty())
            return Fail(CString("文档已由 ") + strHolder + " 签出, 请先签入或撤销签出");
        if (!m_pDBConnect->ExecuteSQLStatement(CDocStatements::DeleteDocument(doc.strDocId, m_strUpCode),
                                               "PDM") ||
            !m_pDBConnect->ExecuteSQLStatement(
                CVersionStatements::DeleteVersionsOfDocument(doc.strDocId, m_strUpCode), "PDM"))
            return Fail(CString("文档记录不能删除: ") + m_pDBConnect->GetLastError());
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DOCUMENTS, strView, strPath, strCode,
                                      strPath, strCode) ||
            !transaction.Commit())
            return Fail(CString("文档记录不能删除: ") + transaction.GetError());
    }
    if (hold == CViewWriteTransaction::HOLD_GONE)
    {
        // Its deletion took the documents and the folder with it.
        m_bItemGone = true;
        return Fail(kRemovedWithItem);
    }
    // A statement can succeed and delete nothing (a rule, a trigger): the file goes only with its row.
    const int nLeft =
        m_pDBConnect->GetRecordCount(CDocStatements::CountDocument(doc.strDocId, m_strUpCode), "PDM");
    if (nLeft != 0)
        return Fail(nLeft < 0 ? CString("文档记录是否已删除不能确认: ") + m_pDBConnect->GetLastError()
                              : CString("文档记录未被数据库删除"));
    if (!IsPlainServerName(m_strUpCode) || !IsPlainServerName(doc.strFileName))
    {
        if (!doc.strFileName.IsEmpty())
            m_strLastError = CString("文件名不是单一的文件名, 文件服务器上未删除: ") + doc.strFileName;
        return TRUE;
    }
    RemoveOlderVersions(doc);
    if (m_pFtp->Remove(FilePathOf(doc.strFileName)))
        return TRUE;
    const CString strError = m_pFtp->GetLastErrorText();
    if (FileIsOnServer(doc.strFileName))
        m_strLastError =
            CString("文件服务器上的文件未能删除: ") + FilePathOf(doc.strFileName) + " (" + strError + ")";
    return TRUE;
}

BOOL CItemDocuments::Fetch(const CDocRecord& doc, const CString& strLocalPath, const FtpProgress& progress)
{
    m_strLastError.Empty();
    if (!IsPlainServerName(m_strUpCode) || !IsPlainServerName(doc.strFileName))
        return Fail(CString("文件名不是单一的文件名: ") + doc.strFileName);
    if (!m_pFtp->GetFile(FilePathOf(doc.strFileName), strLocalPath, progress))
        return Fail(CString("下载失败: ") + m_pFtp->GetLastErrorText());
    return TRUE;
}

// The files of the document's older versions, "versions/<n>_<file name>", go with it.
void CItemDocuments::RemoveOlderVersions(const CDocRecord& doc)
{
    const CString strFolder = FolderPath() + "/" + CVersionStatements::VersionsFolder();
    std::vector<CFtpListingEntry> entries;
    if (!m_pFtp->ReadFolder(strFolder, entries))
        return;
    const std::string strSuffix = "_" + doc.strFileName.ToUtf8();
    for (const CFtpListingEntry& entry : entries)
    {
        const std::string& strName = entry.strName;
        if (entry.bDirectory || strName.size() <= strSuffix.size() ||
            strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
            continue;
        const std::string strNumber = strName.substr(0, strName.size() - strSuffix.size());
        if (strNumber.find_first_not_of("0123456789") == std::string::npos)
            m_pFtp->Remove(strFolder + "/" + CString::FromUtf8(strName));
    }
}
