#include "docmanage/docversions.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/streamhash.h"
#include "savefile/plainname.h"
#include "storage/itemrules.h"
#include "storage/viewwritetransaction.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

namespace
{
constexpr const char* kItemGone = "该视图项已不存在(可能已被其他用户删除)。请刷新视图后重试...";
constexpr const char* kDocGone = "该文档已不存在(可能已被其他用户删除)。请刷新后重试...";

using EOutcome = CDocVersions::EOutcome;

// One write on the item's documents: the item held first, as every write on it does, and the
// views open elsewhere told in the same transaction. A rename above the item between reading its
// place and holding it shows as gone: read again.
EOutcome InItem(CQVDBConnect* pDBConnect, const CString& strUpCode, CString& strError,
                const std::function<EOutcome()>& body)
{
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        CViewWriteTransaction transaction(pDBConnect);
        if (!transaction.Begin())
        {
            strError = CString("文档记录不能保存: ") + transaction.GetError();
            return CDocVersions::FAILED;
        }
        CString strView, strPath, strCode;
        switch (transaction.HoldItemByNumber(strUpCode, &strView, &strPath, &strCode))
        {
        case CViewWriteTransaction::HOLD_OK:
            break;
        case CViewWriteTransaction::HOLD_GONE:
            continue;
        case CViewWriteTransaction::HOLD_FAILED:
            strError = CString("文档记录不能保存: ") + transaction.GetError();
            return CDocVersions::FAILED;
        }
        const EOutcome outcome = body();
        if (outcome != CDocVersions::DONE)
            return outcome; // rolled back
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DOCUMENTS, strView, strPath, strCode,
                                      strPath, strCode) ||
            !transaction.Commit())
        {
            strError = CString("文档记录不能保存: ") + transaction.GetError();
            return CDocVersions::FAILED;
        }
        return CDocVersions::DONE;
    }
    strError = kItemGone;
    return CDocVersions::GONE;
}

CString LeafOf(const CString& strName)
{
    const std::string strText = strName.ToStdString();
    const size_t nSlash = strText.rfind('/');
    return nSlash == std::string::npos ? strName : CString(strText.substr(nSlash + 1));
}

bool Contains(const std::vector<CString>& names, const CString& strName)
{
    for (const CString& strListed : names)
        if (strListed == strName)
            return true;
    return false;
}
} // namespace

struct CStreamHash::CState
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pContext{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<char>> blocks; // waiting to be hashed
    std::vector<std::vector<char>> spare; // hashed, to be filled again
    bool bEnd = false;
    std::thread worker;

    void Hash()
    {
        for (;;)
        {
            std::vector<char> block;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return bEnd || !blocks.empty(); });
                if (blocks.empty())
                    return;
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            changed.notify_all();
            EVP_DigestUpdate(pContext.get(), block.data(), block.size());
            std::lock_guard<std::mutex> lock(mutex);
            spare.push_back(std::move(block));
        }
    }
};

CStreamHash::CStreamHash() : m_pState(std::make_unique<CState>())
{
    EVP_DigestInit_ex(m_pState->pContext.get(), EVP_sha256(), nullptr);
    m_pState->worker = std::thread([this] { m_pState->Hash(); });
}

CStreamHash::~CStreamHash()
{
    if (m_pState->worker.joinable())
        Hex();
}

void CStreamHash::Add(const char* pData, size_t nLength)
{
    constexpr size_t kWaiting = 16; // blocks copied ahead of the hash at most
    std::vector<char> block;
    {
        std::unique_lock<std::mutex> lock(m_pState->mutex);
        m_pState->changed.wait(lock, [this] { return m_pState->blocks.size() < kWaiting; });
        if (!m_pState->spare.empty())
        {
            block = std::move(m_pState->spare.back());
            m_pState->spare.pop_back();
        }
    }
    block.assign(pData, pData + nLength);
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->blocks.push_back(std::move(block));
    }
    m_pState->changed.notify_all();
    m_nSize += static_cast<long long>(nLength);
}

CString CStreamHash::Hex()
{
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->bEnd = true;
    }
    m_pState->changed.notify_all();
    if (m_pState->worker.joinable())
        m_pState->worker.join();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    EVP_DigestFinal_ex(m_pState->pContext.get(), digest, &nLength);
    CString strHex;
    for (unsigned int i = 0; i < nLength; ++i)
        strHex += CString::Formatted("%02x", digest[i]);
    return strHex;
}

CDocVersions::CDocVersions(CQVDBConnect* pDBConnect, CFtpConnection* pFtp, const CString& strFtpRoot,
                           const CString& strUpCode)
    : m_pDBConnect(pDBConnect), m_pFtp(pFtp), m_strFtpRoot(strFtpRoot), m_strUpCode(strUpCode)
{
}

CString CDocVersions::WorkingFolder(const CString& strUpCode)
{
    const char* pszWork = std::getenv("QVPDM_WORK_DIR");
    std::string strBase;
    if (pszWork && *pszWork)
        strBase = pszWork;
    else
        strBase = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/qvpdm-work";
    return CString::FromUtf8(strBase) + "/" + strUpCode;
}

CString CDocVersions::MachineName()
{
    char szHost[256] = {};
    if (::gethostname(szHost, sizeof(szHost) - 1) != 0)
        return CString();
    return CString::FromUtf8(szHost);
}

BOOL CDocVersions::HashFile(const CString& strLocalPath, long long& nSize, CString& strSha256)
{
    std::FILE* pFile = std::fopen(strLocalPath.ToUtf8().c_str(), "rb");
    if (!pFile)
        return FALSE;
    CStreamHash hasher;
    std::vector<char> buffer(1 << 20);
    size_t nRead = 0;
    while ((nRead = std::fread(buffer.data(), 1, buffer.size(), pFile)) > 0)
        hasher.Add(buffer.data(), nRead);
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bFailed)
        return FALSE;
    nSize = hasher.Size();
    strSha256 = hasher.Hex();
    return TRUE;
}

CString CDocVersions::FolderPath() const
{
    return CItemRules::ItemFolderBelow(m_strFtpRoot, m_strUpCode);
}

EOutcome CDocVersions::Fail(EOutcome outcome, const CString& strError)
{
    m_strLastError = strError;
    return outcome;
}

long CDocVersions::Changed(const CSqlStatement& statement)
{
    try
    {
        return m_pDBConnect->GetPtrPDM()->Execute(statement);
    }
    catch (const _com_error& e)
    {
        m_strLastError = CString("文档记录不能保存: ") + CQVDBConnect::WriteFailureText(e);
        return -1;
    }
}

BOOL CDocVersions::ReadVersions(const CDocRecord& doc, std::vector<CVersionRecord>& versions)
{
    versions.clear();
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CVersionStatements::SelectVersions(doc.strDocId, m_strUpCode),
                         m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CVersionRecord version;
            version.strDocId = doc.strDocId;
            version.strItemCode = m_strUpCode;
            version.nVersion = std::atoi(pRecordset->GetText(0));
            version.strCreatedBy = pRecordset->GetText(1);
            version.strCreatedAt = pRecordset->GetText(2);
            version.strComment = pRecordset->GetText(3);
            const CString strSize = pRecordset->GetText(4);
            version.nSize = strSize.IsEmpty() ? -1 : std::atoll(strSize);
            version.strSha256 = pRecordset->GetText(5);
            version.strPending = pRecordset->GetText(6);
            versions.push_back(version);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strLastError = CString("文档版本不能读出: ") + e.Description();
        return FALSE;
    }
    return TRUE;
}

BOOL CDocVersions::ReadCheckOut(const CDocRecord& doc, CCheckOut& out)
{
    out = CCheckOut();
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CVersionStatements::SelectCheckOut(doc.strDocId, m_strUpCode),
                         m_pDBConnect->GetPtrPDM());
        if (pRecordset->IsEOF())
        {
            m_strLastError = kDocGone;
            return FALSE;
        }
        out.strBy = pRecordset->GetText(0);
        out.strAt = pRecordset->GetText(1);
        out.strOn = pRecordset->GetText(2);
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strLastError = CString("签出状态不能读出: ") + e.Description();
        return FALSE;
    }
    return TRUE;
}

// Why a conditional write changed no row, as its user is told.
EOutcome CDocVersions::Refusal(const CDocRecord& doc, const CString& strUser)
{
    const CString strError = m_strLastError;
    CCheckOut out;
    if (!ReadCheckOut(doc, out))
        return m_strLastError == kDocGone ? GONE : FAILED;
    if (!out.IsHeld())
        return Fail(REFUSED, "文档没有被你签出(签出可能已被撤销或被管理员解除), 没有保存新版本。");
    if (out.strBy.CompareNoCase(strUser) == 0)
        return Fail(REFUSED, CString("你已于 ") + out.strAt + " 在 " + out.strOn + " 上签出此文档。");
    m_strLastError = strError;
    return Fail(REFUSED,
                CString("文档已由 ") + out.strBy + " 于 " + out.strAt + " 在 " + out.strOn + " 上签出。");
}

BOOL CDocVersions::EnsureFolders()
{
    const CString strRoot = m_strFtpRoot.IsEmpty() ? CString("/") : m_strFtpRoot;
    if (!m_pFtp->SetCurrentDirectory(strRoot))
    {
        m_strLastError = CString("文件服务器的根目录不能进入: ") + m_pFtp->GetLastErrorText();
        return FALSE;
    }
    for (const CString& strName :
         {CString("Qv"), CString("Resource"), m_strUpCode, CString(CVersionStatements::VersionsFolder())})
    {
        if (m_pFtp->SetCurrentDirectory(strName))
            continue;
        m_pFtp->CreateDirectory(strName);
        if (!m_pFtp->SetCurrentDirectory(strName))
        {
            m_strLastError =
                CString("不能在文件服务器上建立目录 ") + strName + ": " + m_pFtp->GetLastErrorText();
            return FALSE;
        }
    }
    return TRUE;
}

int CDocVersions::NewestVersion(const CDocRecord& doc)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CVersionStatements::SelectNewestVersion(doc.strDocId, m_strUpCode),
                         m_pDBConnect->GetPtrPDM());
        const int nNewest = pRecordset->IsEOF() ? 0 : std::atoi(pRecordset->GetText(0));
        pRecordset->Close();
        return nNewest;
    }
    catch (const _com_error& e)
    {
        m_strLastError = CString("文档版本不能读出: ") + e.Description();
        return -1;
    }
}

EOutcome CDocVersions::CheckOut(const CDocRecord& doc, const CString& strUser, CString* pstrWorkingFile,
                                const FtpProgress& progress)
{
    m_strLastError.Empty();
    if (!IsPlainServerName(doc.strFileName))
        return Fail(FAILED, CString("文件名不是单一的文件名: ") + doc.strFileName);
    CCheckOut out{strUser, m_pDBConnect->FetchServerTime(QVDS_PDM), MachineName()};
    if (out.strAt.IsEmpty())
        return Fail(FAILED, CString("不能取得服务器时间: ") + m_pDBConnect->GetLastError());
    const EOutcome taken = InItem(m_pDBConnect, m_strUpCode, m_strLastError,
                                  [&]
                                  {
                                      const long nChanged = Changed(
                                          CVersionStatements::TakeCheckOut(doc.strDocId, m_strUpCode, out));
                                      if (nChanged < 0)
                                          return FAILED;
                                      return nChanged == 0 ? Refusal(doc, strUser) : DONE;
                                  });
    if (taken != DONE)
        return taken;
    const CString strFolder = WorkingFolder(m_strUpCode);
    std::error_code ec;
    std::filesystem::create_directories(strFolder.ToUtf8(), ec);
    const CString strLocal = strFolder + "/" + doc.strFileName;
    if (!FetchVersion(doc, NewestVersion(doc), strLocal, progress))
    {
        // Nothing to work on: the check-out goes again.
        const CString strError = m_strLastError;
        Changed(CVersionStatements::ReleaseCheckOut(doc.strDocId, m_strUpCode, out));
        return Fail(FAILED, strError + " (签出已撤销)");
    }
    if (pstrWorkingFile)
        *pstrWorkingFile = strLocal;
    return DONE;
}

EOutcome CDocVersions::CheckIn(const CDocRecord& doc, const CString& strUser, const CString& strLocalFile,
                               const CString& strComment, const FtpProgress& progress, int* pnVersion)
{
    m_strLastError.Empty();
    CCheckOut held;
    if (!ReadCheckOut(doc, held))
        return m_strLastError == kDocGone ? GONE : FAILED;
    if (!held.IsHeld() || held.strBy.CompareNoCase(strUser) != 0)
        return held.IsHeld()
                   ? Fail(REFUSED, CString("文档已由 ") + held.strBy + " 于 " + held.strAt + " 在 " +
                                       held.strOn + " 上签出。")
                   : Fail(REFUSED, "文档没有被你签出(签出可能已被撤销或被管理员解除), 没有保存新版本。");
    int nVersion = 0;
    CString strPending;
    const EOutcome recorded =
        RecordVersion(doc, strUser, strLocalFile, strComment, &held, progress, &nVersion, &strPending);
    if (recorded != DONE)
        return recorded;
    if (pnVersion)
        *pnVersion = nVersion;
    PlaceFiles(doc, nVersion, strPending, true);
    return DONE;
}

EOutcome CDocVersions::AddVersion(const CDocRecord& doc, const CString& strUser, const CString& strLocalFile,
                                  const CString& strComment, const FtpProgress& progress, int* pnVersion)
{
    m_strLastError.Empty();
    int nVersion = 0;
    CString strPending;
    const EOutcome recorded =
        RecordVersion(doc, strUser, strLocalFile, strComment, nullptr, progress, &nVersion, &strPending);
    if (recorded != DONE)
        return recorded;
    if (pnVersion)
        *pnVersion = nVersion;
    PlaceFiles(doc, nVersion, strPending, true);
    return DONE;
}

EOutcome CDocVersions::UndoCheckOut(const CDocRecord& doc, const CString& strUser)
{
    m_strLastError.Empty();
    CCheckOut held;
    if (!ReadCheckOut(doc, held))
        return m_strLastError == kDocGone ? GONE : FAILED;
    if (!held.IsHeld() || held.strBy.CompareNoCase(strUser) != 0)
        return held.IsHeld() ? Fail(REFUSED, CString("文档已由 ") + held.strBy + " 于 " + held.strAt +
                                                 " 在 " + held.strOn + " 上签出。")
                             : Fail(REFUSED, "文档没有被你签出。");
    return InItem(m_pDBConnect, m_strUpCode, m_strLastError,
                  [&]
                  {
                      const long nChanged =
                          Changed(CVersionStatements::ReleaseCheckOut(doc.strDocId, m_strUpCode, held));
                      if (nChanged < 0)
                          return FAILED;
                      return nChanged == 0 ? Fail(REFUSED, "签出已被撤销或被管理员解除。") : DONE;
                  });
}

EOutcome CDocVersions::BreakCheckOut(const CDocRecord& doc)
{
    m_strLastError.Empty();
    return InItem(m_pDBConnect, m_strUpCode, m_strLastError,
                  [&]
                  {
                      const long nChanged =
                          Changed(CVersionStatements::BreakCheckOut(doc.strDocId, m_strUpCode));
                      if (nChanged < 0)
                          return FAILED;
                      if (nChanged == 0)
                      {
                          CCheckOut out;
                          if (!ReadCheckOut(doc, out))
                              return m_strLastError == kDocGone ? GONE : FAILED;
                          return Fail(REFUSED, "文档没有被签出。");
                      }
                      return DONE;
                  });
}

EOutcome CDocVersions::BringBack(const CDocRecord& doc, int nVersion, const CString& strUser,
                                 const CString& strComment, const FtpProgress& progress, int* pnVersion)
{
    m_strLastError.Empty();
    CCheckOut out;
    if (!ReadCheckOut(doc, out))
        return m_strLastError == kDocGone ? GONE : FAILED;
    if (out.IsHeld() && out.strBy.CompareNoCase(strUser) != 0)
        return Fail(REFUSED, CString("文档已由 ") + out.strBy + " 于 " + out.strAt + " 在 " + out.strOn +
                                 " 上签出, 不能恢复旧版本。");
    char szFolder[] = "/tmp/qvpdm-back-XXXXXX";
    if (!::mkdtemp(szFolder))
        return Fail(FAILED, "不能建立临时目录。");
    const CString strLocal = CString::FromUtf8(std::string(szFolder) + "/version");
    EOutcome outcome = FAILED;
    if (FetchVersion(doc, nVersion, strLocal, progress))
        outcome = AddVersion(doc, strUser, strLocal,
                             strComment.IsEmpty() ? CString::Formatted("恢复版本 %d", nVersion) : strComment,
                             progress, pnVersion);
    std::error_code ec;
    std::filesystem::remove_all(szFolder, ec);
    return outcome;
}

CString CDocVersions::FileOfVersion(const CDocRecord& doc, int nVersion, int nNewest) const
{
    return nVersion == nNewest ? doc.strFileName
                               : CVersionStatements::ArchivedName(nVersion, doc.strFileName);
}

BOOL CDocVersions::FetchVersion(const CDocRecord& doc, int nVersion, const CString& strLocalPath,
                                const FtpProgress& progress)
{
    if (!IsPlainServerName(m_strUpCode) || !IsPlainServerName(doc.strFileName))
    {
        m_strLastError = CString("文件名不是单一的文件名: ") + doc.strFileName;
        return FALSE;
    }
    std::vector<CVersionRecord> versions;
    if (!ReadVersions(doc, versions))
        return FALSE;
    // A version committed whose files are not in place yet is settled first.
    if (!versions.empty() && !versions.back().strPending.IsEmpty())
    {
        PlaceFiles(doc, versions.back().nVersion, versions.back().strPending);
        if (!ReadVersions(doc, versions))
            return FALSE;
    }
    const int nNewest = versions.empty() ? nVersion : versions.back().nVersion;
    if (nVersion < 1 || nVersion > nNewest)
    {
        m_strLastError = CString::Formatted("没有版本 %d", nVersion);
        return FALSE;
    }
    if (!m_pFtp->GetFile(PathOf(FileOfVersion(doc, nVersion, nNewest)), strLocalPath, progress))
    {
        m_strLastError = CString("下载失败: ") + m_pFtp->GetLastErrorText();
        return FALSE;
    }
    return TRUE;
}

EOutcome CDocVersions::RecordVersion(const CDocRecord& doc, const CString& strUser,
                                     const CString& strLocalFile, const CString& strComment,
                                     const CCheckOut* pHeld, const FtpProgress& progress, int* pnVersion,
                                     CString* pstrPending)
{
    m_strLastError.Empty();
    if (!IsPlainServerName(m_strUpCode) || !IsPlainServerName(doc.strFileName))
        return Fail(FAILED, CString("文件名不是单一的文件名: ") + doc.strFileName);
    if (!EnsureFolders())
    {
        if (m_pDBConnect->GetRecordCount(CDocStatements::CountItemsWithNumber(m_strUpCode), "PDM") == 0)
            return Fail(GONE, kItemGone);
        return FAILED;
    }
    std::random_device random;
    const CString strPending = CString(CVersionStatements::VersionsFolder()) + "/" +
                               CString::Formatted("upload-%08x%08x", random(), random());
    CStreamHash hasher;
    if (!m_pFtp->PutFile(strLocalFile, PathOf(strPending), progress,
                         [&hasher](const char* pData, size_t nLength) { hasher.Add(pData, nLength); }))
    {
        const CString strError = CString("上传失败: ") + m_pFtp->GetLastErrorText();
        if (m_pDBConnect->GetRecordCount(CDocStatements::CountItemsWithNumber(m_strUpCode), "PDM") == 0)
            return Fail(GONE, kItemGone);
        return Fail(FAILED, strError);
    }
    std::error_code ec;
    const auto nLocalSize = std::filesystem::file_size(strLocalFile.ToUtf8(), ec);
    if (ec || static_cast<long long>(nLocalSize) != hasher.Size())
    {
        m_pFtp->Remove(PathOf(strPending));
        return Fail(FAILED, CString("文件在上传时被改动, 没有保存新版本: ") + strLocalFile);
    }
    CVersionRecord record;
    record.strDocId = doc.strDocId;
    record.strItemCode = m_strUpCode;
    record.strCreatedBy = strUser;
    record.strComment = strComment;
    record.nSize = hasher.Size();
    record.strSha256 = hasher.Hex();
    record.strPending = strPending;
    const EOutcome outcome = InItem(
        m_pDBConnect, m_strUpCode, m_strLastError,
        [&]
        {
            // The conditional write first: a check-out (or its break) meanwhile decides here.
            const long nChanged = Changed(
                pHeld ? CVersionStatements::ReleaseCheckOut(doc.strDocId, m_strUpCode, *pHeld)
                      : CVersionStatements::ClaimUnlessHeldByOther(doc.strDocId, m_strUpCode, strUser));
            if (nChanged < 0)
                return FAILED;
            if (nChanged == 0)
                return Refusal(doc, strUser);
            const int nNewest = NewestVersion(doc);
            if (nNewest < 0)
                return FAILED;
            if (nNewest == 0)
            {
                // A document from before versions: its file becomes version 1.
                CVersionRecord first;
                first.strDocId = doc.strDocId;
                first.strItemCode = m_strUpCode;
                first.nVersion = 1;
                first.strCreatedBy = doc.strCreateUser;
                first.strCreatedAt = doc.strCreateDate;
                if (Changed(CVersionStatements::InsertVersion(first)) < 0)
                    return FAILED;
            }
            record.nVersion = std::max(nNewest, 1) + 1;
            record.strCreatedAt = m_pDBConnect->FetchServerTime(QVDS_PDM);
            return Changed(CVersionStatements::InsertVersion(record)) == 1 ? DONE : FAILED;
        });
    if (outcome != DONE)
    {
        const CString strError = m_strLastError;
        m_pFtp->Remove(PathOf(strPending));
        m_strLastError = strError;
        return outcome;
    }
    if (pnVersion)
        *pnVersion = record.nVersion;
    if (pstrPending)
        *pstrPending = strPending;
    return DONE;
}

BOOL CDocVersions::Names(std::vector<CString>& top, std::vector<CString>& archived)
{
    top.clear();
    archived.clear();
    for (auto* pNames : {&top, &archived})
    {
        const CString strFolder =
            pNames == &top ? FolderPath() : PathOf(CVersionStatements::VersionsFolder());
        std::vector<CFtpListingEntry> entries;
        if (!m_pFtp->ReadFolder(strFolder, entries))
        {
            if (m_pFtp->HasLostContact() || m_pFtp->SetCurrentDirectory(strFolder))
            {
                m_strLastError = CString("文件服务器上的目录不能列出: ") + strFolder;
                return FALSE;
            }
            continue; // missing: nothing in it
        }
        for (const CFtpListingEntry& entry : entries)
            if (!entry.bDirectory)
                pNames->push_back(CString::FromUtf8(entry.strName));
    }
    return TRUE;
}

CDocVersions::EPlaced CDocVersions::PlaceFiles(const CDocRecord& doc, int nVersion, const CString& strPending,
                                               bool bJustRecorded)
{
    if (bJustRecorded)
    {
        const CString strArchive = CVersionStatements::ArchivedName(nVersion - 1, doc.strFileName);
        if (m_pFtp->Rename(PathOf(doc.strFileName), PathOf(strArchive)) &&
            m_pFtp->Rename(PathOf(strPending), PathOf(doc.strFileName)))
            return Changed(CVersionStatements::ClearPending(doc.strDocId, nVersion, strPending)) < 0 ? NOT_YET
                                                                                                     : PLACED;
        // Not as expected: what is there decides.
    }
    std::vector<CString> top, archived;
    if (!Names(top, archived))
        return NOT_YET;
    const CString strArchive = CVersionStatements::ArchivedName(nVersion - 1, doc.strFileName);
    const bool bUpload = Contains(archived, LeafOf(strPending));
    const bool bCurrent = Contains(top, doc.strFileName);
    const bool bArchive = Contains(archived, LeafOf(strArchive));
    if (bUpload)
    {
        // The previous version moves aside first, then the upload takes its name.
        if (bCurrent && !bArchive && !m_pFtp->Rename(PathOf(doc.strFileName), PathOf(strArchive)))
        {
            m_strLastError = CString("文件不能改名: ") + m_pFtp->GetLastErrorText();
            return NOT_YET;
        }
        if (!m_pFtp->Rename(PathOf(strPending), PathOf(doc.strFileName)))
        {
            m_strLastError = CString("文件不能改名: ") + m_pFtp->GetLastErrorText();
            return NOT_YET;
        }
        return Changed(CVersionStatements::ClearPending(doc.strDocId, nVersion, strPending)) < 0 ? NOT_YET
                                                                                                 : PLACED;
    }
    if (bCurrent && bArchive)
        // Both renames were done before the crash; only the row was left.
        return Changed(CVersionStatements::ClearPending(doc.strDocId, nVersion, strPending)) < 0 ? NOT_YET
                                                                                                 : PLACED;
    // The upload is lost: the previous version stays (or becomes again) the current one.
    if (!bCurrent && bArchive && !m_pFtp->Rename(PathOf(strArchive), PathOf(doc.strFileName)))
    {
        m_strLastError = CString("文件不能改名: ") + m_pFtp->GetLastErrorText();
        return NOT_YET;
    }
    return Changed(CVersionStatements::DeleteVersion(doc.strDocId, nVersion)) < 0 ? NOT_YET : UNDONE;
}

BOOL CDocVersions::SettlePending(std::vector<CString>* pReport)
{
    struct CPending
    {
        CString strDocId;
        int nVersion;
        CString strPending;
    };
    std::vector<CPending> pending;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CVersionStatements::SelectPendingVersionsOfItem(m_strUpCode),
                         m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            pending.push_back(
                {pRecordset->GetText(0), std::atoi(pRecordset->GetText(2)), pRecordset->GetText(3)});
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strLastError = CString("文档版本不能读出: ") + e.Description();
        return FALSE;
    }
    BOOL bSettled = TRUE;
    for (const CPending& item : pending)
    {
        CDocRecord doc;
        doc.strDocId = item.strDocId;
        try
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CVersionStatements::SelectDocumentById(item.strDocId),
                             m_pDBConnect->GetPtrPDM());
            if (pRecordset->IsEOF())
                continue;
            doc.strItemCode = pRecordset->GetText(1);
            doc.strDocName = pRecordset->GetText(2);
            doc.strFileName = pRecordset->GetText(3);
            pRecordset->Close();
        }
        catch (const _com_error& e)
        {
            m_strLastError = CString("文档记录不能读出: ") + e.Description();
            return FALSE;
        }
        const EPlaced placed = PlaceFiles(doc, item.nVersion, item.strPending);
        if (placed == NOT_YET)
            bSettled = FALSE;
        if (pReport)
            pReport->push_back(doc.strDocName + CString::Formatted(" 版本 %d: ", item.nVersion) +
                               (placed == PLACED ? CString("已完成")
                                : placed == UNDONE ? CString("上传的文件已丢失, 已撤销, 上一版本仍为当前版本")
                                                   : CString("尚未完成: ") + m_strLastError));
    }
    return bSettled;
}
