#include "recyclebin/recyclebin.h"

#include "platform/ftpconnection.h"
#include "savefile/itemfolderremover.h"
#include "savefile/plainname.h"
#include "storage/binstatements.h"
#include "storage/itemrules.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "storage/viewwritetransaction.h"
#include "user/user.h"

#include <cstdlib>
#include <map>
#include <random>

#include <unistd.h>

namespace
{
// Records per transaction of the folder moves: on SQLite the transaction is the database's one
// write lock, which others wait for only a few seconds.
constexpr int kBatch = 200;
constexpr const char* kNoFileServer = "没有连接文件服务器";

CString Text(ADORecordset& rs, int n)
{
    return rs.GetText(n);
}

// Days since 1970-01-01 of "YYYYMMDD", then seconds of "HH:MM:SS" after it.
long long Seconds(const CString& strTime)
{
    const std::string text = strTime.ToStdString();
    if (text.size() < 8)
        return 0;
    int y = std::atoi(text.substr(0, 4).c_str());
    const unsigned m = static_cast<unsigned>(std::atoi(text.substr(4, 2).c_str()));
    const unsigned d = static_cast<unsigned>(std::atoi(text.substr(6, 2).c_str()));
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long nSeconds = (static_cast<long long>(era) * 146097 + doe - 719468) * 86400;
    if (text.size() >= 17)
        nSeconds += std::atoi(text.substr(9, 2).c_str()) * 3600 + std::atoi(text.substr(12, 2).c_str()) * 60 +
                    std::atoi(text.substr(15, 2).c_str());
    return nSeconds;
}

// The first column of the statement's rows; false with the driver's reason.
bool FirstColumn(const _ConnectionPtr& pConnection, const CSqlStatement& statement,
                 std::vector<CString>& values, CString& strError)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, pConnection);
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            values.push_back(pRecordset->GetText(0));
        pRecordset->Close();
        return true;
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return false;
    }
}

CString Below(const CString& strRoot, const char* pszFolder)
{
    const CString strBase = strRoot.IsEmpty() || strRoot == "\\" ? CString("/") : strRoot;
    return strBase + (strBase.Right(1) == "/" ? "" : "/") + CString(pszFolder).Mid(1);
}
} // namespace

int CRecycleBin::ReadRetention(CQVDBConnect* pDBConnect)
{
    if (!pDBConnect)
        return 0;
    const CString strValue = pDBConnect->GetSelectItemData(
        CBinStatements::SelectSetting(CBinStatements::RetentionSetting()), "PDM");
    const int nDays = std::atoi(strValue);
    return nDays > 0 ? nDays : 0;
}

void CRecycleBin::WriteRetention(const _ConnectionPtr& pConnection, int nDays)
{
    pConnection->Execute(
        CBinStatements::WriteSetting(CBinStatements::RetentionSetting(), CString::Formatted("%d", nDays)));
}

int CRecycleBin::DaysLeft(const CEntry& entry, int nRetention, const CString& strNow)
{
    const long long nLeft =
        Seconds(entry.strAt) + static_cast<long long>(nRetention) * 86400 - Seconds(strNow);
    return nLeft <= 0 ? 0 : static_cast<int>((nLeft + 86399) / 86400);
}

bool CRecycleBin::IsAdmin(CUser* pUser)
{
    return pUser && gbk::CompareNoCase(pUser->GetLogName().View(), "admin") == 0;
}

bool CRecycleBin::MayRestore(CQVDBConnect* pDBConnect, CUser* pUser, const CString& strView)
{
    if (!pUser || !pDBConnect)
        return false;
    if (IsAdmin(pUser))
        return true;
    if (!pUser->HasedRight("视图管理"))
        return false;
    if (pUser->HasedRight("数据超级查看"))
        return true;
    if (pDBConnect->GetRecordCount(CViewStatements::CountMaintainRights(strView, pUser->GetLogName()),
                                   "PDM") < 1)
        return false;
    const CString strEnd = pDBConnect->GetSelectItemData(
        CViewStatements::SelectMaintainRightEndDate(strView, pUser->GetLogName()), "PDM");
    if (strEnd.IsEmpty())
        return pDBConnect->GetLastError().IsEmpty();
    const CString strToday = pDBConnect->FetchServerDate(0);
    return !strToday.IsEmpty() && gbk::CompareNoCase(strEnd.View(), strToday.View()) >= 0;
}

CRecycleBin::CRecycleBin(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot)
    : m_pDBConnect(pDBConnect), m_pFtp(pFtp), m_strFtpRoot(strFtpRoot)
{
}

CRecycleBin::~CRecycleBin() = default;

BOOL CRecycleBin::MoveRowsToBin(const CString& strView, const CString& strPath, const CString& strCode,
                                const std::vector<CString>& notPlainUpCodes, const CString& strBy,
                                const CString& strAt, CString& strEntry, CString& strError)
{
    static std::mt19937 random{std::random_device{}()};
    CString strDigits;
    for (const char c : strAt.ToStdString())
        if (c >= '0' && c <= '9')
            strDigits += c;
    strEntry = CString::Formatted("%s-%d-%08x", strDigits.GetString(), static_cast<int>(getpid()),
                                  static_cast<unsigned>(random()));
    const CString strPrefix = CViewPaths::ChildPrefix(strView, strPath, strCode);
    const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
    try
    {
        pConnection->Execute(CBinStatements::CopyItemsToBin(strEntry, strView, strPath, strCode, strPrefix));
        pConnection->Execute(CBinStatements::CopyDocumentsToBin(strEntry));
        for (const CString& strUpCode : notPlainUpCodes)
            pConnection->Execute(CBinStatements::DropBinDocumentsOfItem(strEntry, strUpCode));
        CString strTopUpCode;
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CViewStatements::SelectItemUpCode(strView, strPath, strCode), pConnection);
            if (!pRecordset->IsEOF())
                strTopUpCode = pRecordset->GetText(0);
            pRecordset->Close();
        }
        pConnection->Execute(
            CBinStatements::InsertEntry(strEntry, strView, strPath, strCode, strTopUpCode, strBy, strAt));
        pConnection->Execute(CBinStatements::DeleteDocumentsCopied(strEntry));
        pConnection->Execute(CBinStatements::InsertMovesOfEntry(strEntry, CBinStatements::ToBin(), strAt));
        pConnection->Execute(CViewStatements::DeleteItem(strView, strPath, strCode));
        pConnection->Execute(CViewStatements::DeleteSubTree(strView, strPrefix));
    }
    catch (const _com_error& e)
    {
        strError = CQVDBConnect::WriteFailureText(e);
        return FALSE;
    }
    return TRUE;
}

BOOL CRecycleBin::ReadEntries(const CString& strView, std::vector<CEntry>& entries, CString& strError)
{
    entries.clear();
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CBinStatements::SelectEntries(strView), m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            ADORecordset& rs = *pRecordset.GetInterfacePtr();
            entries.push_back({Text(rs, 0), Text(rs, 1), Text(rs, 2), Text(rs, 3), Text(rs, 4), Text(rs, 5),
                               Text(rs, 6), std::atoi(Text(rs, 7)), std::atoi(Text(rs, 8))});
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
        return FALSE;
    }
    return TRUE;
}

// FALSE with strError empty when the entry is gone.
BOOL CRecycleBin::LockEntry(const CString& strEntry, CEntry& entry, CString& strError, bool bLock)
{
    strError.Empty();
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CBinStatements::LockEntry(strEntry, bLock ? m_pDBConnect->GetPtrPDM()->GetDriver()
                                                                   : CAdoDriver::Sqlite),
                         m_pDBConnect->GetPtrPDM());
        const bool bThere = !pRecordset->IsEOF();
        if (bThere)
        {
            ADORecordset& rs = *pRecordset.GetInterfacePtr();
            entry = {Text(rs, 0),           Text(rs, 1), Text(rs, 2), Text(rs, 3),
                     Text(rs, 4),           Text(rs, 5), Text(rs, 6), std::atoi(Text(rs, 7)),
                     std::atoi(Text(rs, 8))};
        }
        pRecordset->Close();
        return bThere ? TRUE : FALSE;
    }
    catch (const _com_error& e)
    {
        strError = CQVDBConnect::WriteFailureText(e);
        return FALSE;
    }
}

CRecycleBin::EResult CRecycleBin::Restore(const CString& strEntry, const CString& strPath,
                                          const CString& strCode, CString& strError)
{
    m_lastLeft.clear();
    CEntry entry;
    {
        CViewWriteTransaction transaction(m_pDBConnect);
        if (!transaction.Begin())
        {
            strError = transaction.GetError();
            return BIN_FAILED;
        }
        // Read first to learn the place, which is held before the entry is locked (the lock order:
        // the item chain, then what hangs on it); then read again under the lock.
        if (!LockEntry(strEntry, entry, strError, false))
            return strError.IsEmpty() ? BIN_ENTRY_GONE : BIN_FAILED;
        const CString strToPath =
            strPath.IsEmpty() ? entry.strPath : CViewPaths::EffectivePath(entry.strView, strPath);
        const CString strToCode = strCode.IsEmpty() ? entry.strCode : strCode;
        switch (transaction.HoldPlace(entry.strView, strToPath))
        {
        case CViewWriteTransaction::HOLD_OK:
            break;
        case CViewWriteTransaction::HOLD_GONE:
            return BIN_PLACE_GONE;
        case CViewWriteTransaction::HOLD_FAILED:
            strError = transaction.GetError();
            return BIN_FAILED;
        }
        if (!LockEntry(strEntry, entry, strError))
            return strError.IsEmpty() ? BIN_ENTRY_GONE : BIN_FAILED;
        const int nSame = m_pDBConnect->GetRecordCount(
            CViewStatements::CountItems(entry.strView, strToPath, strToCode), "PDM");
        if (nSame < 0)
        {
            strError = m_pDBConnect->GetLastError();
            return BIN_FAILED;
        }
        if (nSame > 0)
            return BIN_LABEL_TAKEN;
        const CString strAt = m_pDBConnect->FetchServerTime(0);
        const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
        try
        {
            if (strToPath != entry.strPath || strToCode != entry.strCode)
            {
                pConnection->Execute(CBinStatements::MoveSubTree(
                    strEntry, CViewPaths::ChildPrefix(entry.strView, entry.strPath, entry.strCode),
                    CViewPaths::ChildPrefix(entry.strView, strToPath, strToCode), pConnection->GetDriver()));
                pConnection->Execute(
                    CBinStatements::RelabelTop(strEntry, entry.strPath, entry.strCode, strToPath, strToCode));
            }
            pConnection->Execute(CBinStatements::RestoreItems(strEntry));
            pConnection->Execute(CBinStatements::RestoreDocuments(strEntry));
            pConnection->Execute(CBinStatements::DeleteMovesOfEntry(strEntry));
            pConnection->Execute(
                CBinStatements::InsertMovesOfEntry(strEntry, CBinStatements::ToResource(), strAt));
            pConnection->Execute(CBinStatements::DeleteEntryDocuments(strEntry));
            pConnection->Execute(CBinStatements::DeleteEntryItems(strEntry));
            pConnection->Execute(CBinStatements::DeleteEntry(strEntry));
        }
        catch (const _com_error& e)
        {
            strError = CQVDBConnect::WriteFailureText(e);
            return BIN_FAILED;
        }
        // A whole sub-tree came back: open views read the view again.
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_RELOAD, entry.strView, CString(),
                                      CString()) ||
            !transaction.Commit())
        {
            strError = transaction.GetError();
            return BIN_FAILED;
        }
    }
    m_lastLeft = CompleteMoves(strEntry);
    return BIN_DONE;
}

CRecycleBin::EResult CRecycleBin::Purge(const CString& strEntry, CString& strError)
{
    m_lastLeft.clear();
    {
        CViewWriteTransaction transaction(m_pDBConnect);
        if (!transaction.Begin())
        {
            strError = transaction.GetError();
            return BIN_FAILED;
        }
        CEntry entry;
        if (!LockEntry(strEntry, entry, strError))
            return strError.IsEmpty() ? BIN_ENTRY_GONE : BIN_FAILED;
        const CString strAt = m_pDBConnect->FetchServerTime(0);
        const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
        try
        {
            pConnection->Execute(CBinStatements::DeleteMovesOfEntry(strEntry));
            pConnection->Execute(CBinStatements::InsertMovesOfEntry(strEntry, CBinStatements::Gone(), strAt));
            pConnection->Execute(CBinStatements::DeleteEntryVersions(strEntry));
            pConnection->Execute(CBinStatements::DeleteEntryDocuments(strEntry));
            pConnection->Execute(CBinStatements::DeleteEntryItems(strEntry));
            pConnection->Execute(CBinStatements::DeleteEntry(strEntry));
        }
        catch (const _com_error& e)
        {
            strError = CQVDBConnect::WriteFailureText(e);
            return BIN_FAILED;
        }
        if (!transaction.Commit())
        {
            strError = transaction.GetError();
            return BIN_FAILED;
        }
    }
    m_lastLeft = CompleteMoves(strEntry);
    return BIN_DONE;
}

// With no retention (the bin turned off after it was used) every entry is past it.
int CRecycleBin::PurgeExpired(int nRetention, CString& strError)
{
    const CString strBefore = m_pDBConnect->GetSelectItemData(
        CBinStatements::SelectTimeDaysAgo(nRetention > 0 ? nRetention : 0,
                                          m_pDBConnect->GetPtrPDM()->GetDriver()),
        "PDM");
    if (strBefore.IsEmpty())
    {
        strError = m_pDBConnect->GetLastError();
        return 0;
    }
    std::vector<CString> due;
    if (!FirstColumn(m_pDBConnect->GetPtrPDM(), CBinStatements::SelectEntriesBefore(strBefore), due,
                     strError))
        return 0;
    int nPurged = 0;
    std::vector<CLeft> left;
    for (const CString& strEntry : due)
    {
        CString strWhy;
        const EResult result = Purge(strEntry, strWhy);
        nPurged += result == BIN_DONE ? 1 : 0;
        if (result == BIN_FAILED && strError.IsEmpty())
            strError = strWhy;
        left.insert(left.end(), m_lastLeft.begin(), m_lastLeft.end());
    }
    m_lastLeft = left;
    return nPurged;
}

std::vector<CRecycleBin::CLeft> CRecycleBin::CompleteMoves(const CString& strEntry)
{
    std::vector<CLeft> left;
    std::vector<CString> views;
    CString strError;
    if (!FirstColumn(m_pDBConnect->GetPtrPDM(), CBinStatements::SelectMoveViews(strEntry), views, strError))
    {
        left.push_back({CString(), strError});
        return left;
    }
    m_lastLeft.clear();
    m_listings.clear();
    for (const CString& strView : views)
    {
        CString strAfter;
        for (;;)
        {
            const int nRead = CompleteBatch(strEntry, strView, strAfter);
            if (nRead < kBatch)
                break;
        }
    }
    left.swap(m_lastLeft);
    return left;
}

// One transaction: the records locked and read, their folders moved, the records of those that
// went deleted. The number of records read; strAfter moves past them.
int CRecycleBin::CompleteBatch(const CString& strEntry, const CString& strView, CString& strAfter)
{
    CViewWriteTransaction transaction(m_pDBConnect);
    if (!transaction.Begin())
    {
        m_lastLeft.push_back({CString(), transaction.GetError()});
        return 0;
    }
    const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
    std::vector<std::pair<CString, CString>> records;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            CBinStatements::LockMovesBatch(strEntry, strView, strAfter, kBatch, pConnection->GetDriver()),
            pConnection);
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            records.emplace_back(pRecordset->GetText(0), pRecordset->GetText(1));
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_lastLeft.push_back({CString(), CQVDBConnect::WriteFailureText(e)});
        return 0;
    }
    if (records.empty())
        return 0;
    strAfter = records.back().first;
    std::map<CString, std::vector<CString>> done; // target: numbers whose folder is where it should be
    std::vector<CLeft> left;
    for (const auto& [strUpCode, strTarget] : records)
    {
        CString strWhy;
        if (!IsPlainServerName(strUpCode) || MoveFolder(strUpCode, strTarget, strWhy))
            done[strTarget].push_back(strUpCode);
        else
            left.push_back({strUpCode, strWhy});
    }
    try
    {
        for (const auto& [strTarget, upCodes] : done)
            pConnection->Execute(CBinStatements::DeleteMoves(upCodes, strTarget));
    }
    catch (const _com_error& e)
    {
        // The folders moved stay where they are; their records find them there next time.
        m_lastLeft.insert(m_lastLeft.end(), left.begin(), left.end());
        m_lastLeft.push_back({CString(), CQVDBConnect::WriteFailureText(e)});
        return static_cast<int>(records.size());
    }
    if (!transaction.Commit())
        left.push_back({CString(), transaction.GetError()});
    m_lastLeft.insert(m_lastLeft.end(), left.begin(), left.end());
    return static_cast<int>(records.size());
}

// The folder's entries from one listing per folder and call, kept up to date by the moves made.
bool CRecycleBin::FolderHas(const CString& strFolder, const CString& strName, CString& strWhy)
{
    auto it = m_listings.find(strFolder.ToStdString());
    if (it == m_listings.end())
    {
        std::vector<CFtpListingEntry> entries;
        if (!m_pFtp->ReadFolder(strFolder, entries))
        {
            // A missing folder holds nothing; one that could not be read proves nothing.
            if (m_pFtp->HasLostContact())
            {
                strWhy = m_pFtp->GetLastErrorText();
                return false;
            }
            entries.clear();
        }
        std::set<std::string> names;
        for (const CFtpListingEntry& entry : entries)
            names.insert(entry.strName);
        it = m_listings.emplace(strFolder.ToStdString(), std::move(names)).first;
    }
    return it->second.count(strName.ToUtf8()) > 0;
}

bool CRecycleBin::MoveFolder(const CString& strUpCode, const CString& strTarget, CString& strWhy)
{
    if (!m_pFtp)
    {
        strWhy = kNoFileServer;
        return false;
    }
    const CString strResource = Below(m_strFtpRoot, CItemRules::ItemsFolder());
    const CString strBin = Below(m_strFtpRoot, BinFolder());
    if (strTarget == CBinStatements::Gone())
    {
        if (!m_pBinRemover)
            m_pBinRemover = std::make_unique<CItemFolderRemover>(m_pFtp, m_strFtpRoot, BinFolder());
        if (m_pBinRemover->RemoveItemFolder(strUpCode))
            return true;
        strWhy = m_pBinRemover->WhyLeft(strUpCode);
        return false;
    }
    const bool bToBin = strTarget == CBinStatements::ToBin();
    const CString strFrom = bToBin ? strResource : strBin;
    const CString strTo = bToBin ? strBin : strResource;
    if (bToBin && !m_bBinMade)
    {
        // Made once; a failure shows in the rename that follows.
        if (!FolderHas(Below(m_strFtpRoot, "/Qv/"), "Bin", strWhy))
            m_pFtp->CreateDirectory(strBin.Left(strBin.GetLength() - 1));
        m_bBinMade = true;
    }
    if (m_pFtp->Rename(strFrom + strUpCode, strTo + strUpCode))
    {
        const auto from = m_listings.find(strFrom.ToStdString());
        if (from != m_listings.end())
            from->second.erase(strUpCode.ToUtf8());
        const auto to = m_listings.find(strTo.ToStdString());
        if (to != m_listings.end())
            to->second.insert(strUpCode.ToUtf8());
        return true;
    }
    const CString strRefused = m_pFtp->GetLastErrorText();
    strWhy.Empty();
    // There already (an earlier try got that far), or never there (an item without a folder).
    if (FolderHas(strTo, strUpCode, strWhy))
        return true;
    if (strWhy.IsEmpty() && !FolderHas(strFrom, strUpCode, strWhy) && strWhy.IsEmpty())
        return true;
    if (strWhy.IsEmpty())
        strWhy = strRefused;
    return false;
}
