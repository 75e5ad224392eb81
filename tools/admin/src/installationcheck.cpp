#include "admin/installationcheck.h"

#include "admin/terminaltext.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/ftpconnection.h"
#include "storage/viewwritetransaction.h"
#include "storage/binstatements.h"
#include "storage/itemrules.h"
#include "storage/checkstatements.h"
#include "storage/viewstatements.h"
#include "storage/viewpaths.h"
#include "storage/versionstatements.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <algorithm>
#include <unordered_set>

namespace
{
// Shown every this many rows of a long read.
constexpr long long kProgressStep = 100000;

// The parameter is a copy, so lowering it leaves the caller's text alone. Prefixes and paths must
// both pass through here, or the set lookup would tell apart paths that differ only in case.
std::string FoldedKey(CString strText)
{
    return strText.MakeLower().ToStdString();
}

// The terminal reads UTF-8; texts here are GBK.
std::string Utf8(const char* pszGbk)
{
    return CString(pszGbk).ToUtf8();
}

// Control characters shown escaped: a tab or line end inside a value would split the script's
// line, others would drive the terminal.
std::string Field(const CString& strValue)
{
    return TerminalText(strValue);
}

// The item as a user finds it in the tree.
CString ItemText(const CString& strView, const CString& strPath, const CString& strCode)
{
    return CString("视图 ") + strView + " 的视图项 " +
           (CViewPaths::IsTopLevelPath(strView, strPath) ? CString() : strPath) + strCode;
}
} // namespace

CInstallationCheck::CInstallationCheck(CQVDBConnect* pDBConnect, CFtpConnection* pFtp,
                                       const CString& strFtpRoot, FILE* pOut, FILE* pProgress)
    : m_pDBConnect(pDBConnect), m_pConnection(pDBConnect->GetPtrPDM()), m_pFtp(pFtp),
      m_strFtpRoot(strFtpRoot), m_pOut(pOut), m_pProgress(pProgress)
{
}

const char* CInstallationCheck::KindName(EKind kind)
{
    switch (kind)
    {
    case ORPHAN_ROW:
        return "orphan-row";
    case LOST_DOCUMENT:
        return "lost-document";
    case MISSING_FILE:
        return "missing-file";
    case STRAY_FOLDER:
        return "stray-folder";
    case PENDING_REMOVAL:
        return "pending-removal";
    case PENDING_MOVE:
        return "pending-move";
    case BIN_MISSING_FOLDER:
        return "bin-missing-folder";
    case VERSION_MISSING:
        return "version-missing";
    case VERSION_DIFFERS:
        return "version-differs";
    case VERSION_PENDING:
        return "version-pending";
    case VERSION_ORPHAN:
        return "version-orphan";
    }
    return "?";
}

void CInstallationCheck::Progress(const char* pszStage, long long nDone, long long nTotal) const
{
    if (!m_pProgress)
        return;
    // A total of 0 means the count is not known ahead, as while rows are still being read; then
    // only the running number is shown.
    if (nTotal > 0)
        std::fprintf(m_pProgress, "check: %s %lld / %lld\n", Utf8(pszStage).c_str(), nDone, nTotal);
    else
        std::fprintf(m_pProgress, "check: %s %lld\n", Utf8(pszStage).c_str(), nDone);
}

void CInstallationCheck::Run(const std::function<void()>& afterRows)
{
    m_findings.clear();
    CheckRows();
    if (afterRows)
        afterRows();
    CheckDocuments();
    CheckFolders();
    CheckVersions();
}

// Every version's file: the newest under the document's name, older ones below "versions/"; a
// version whose files a crash left unplaced says whether its upload is there (it will be
// completed) or lost (the previous version stays current), which the next opening of the item's
// documents settles. No version row is ever changed here.
namespace
{
bool CheckedFileHash(const CString& strPath, long long& nSize, CString& strSha256)
{
    std::FILE* pFile = std::fopen(strPath.ToUtf8().c_str(), "rb");
    if (!pFile)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(pContext.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    nSize = 0;
    for (size_t nRead; (nRead = std::fread(buffer.data(), 1, buffer.size(), pFile)) > 0;)
    {
        EVP_DigestUpdate(pContext.get(), buffer.data(), nRead);
        nSize += static_cast<long long>(nRead);
    }
    const bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    EVP_DigestFinal_ex(pContext.get(), digest, &nLength);
    strSha256.Empty();
    for (unsigned int i = 0; i < nLength; ++i)
        strSha256 += CString::Formatted("%02x", digest[i]);
    return bRead;
}
} // namespace

void CInstallationCheck::CheckVersions()
{
    struct CVersion
    {
        CString strDocId, strItemCode, strFileName;
        int nVersion, nNewest;
        long long nSize;
        CString strSha256, strPending;
    };
    std::vector<CVersion> versions;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CVersionStatements::SelectAllVersions(), m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strSize = pRecordset->GetText(4);
        versions.push_back({pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(2),
                            std::atoi(pRecordset->GetText(3)), std::atoi(pRecordset->GetText(7)),
                            strSize.IsEmpty() ? -1 : std::atoll(strSize), pRecordset->GetText(5), pRecordset->GetText(6)});
    }
    pRecordset->Close();
    m_nVersions = static_cast<long long>(versions.size());
    // Named only: a version row is history, which repair never deletes.
    pRecordset->Open(CVersionStatements::SelectOrphanVersions(), m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        m_findings.push_back({VERSION_ORPHAN, CString(),
                              {pRecordset->GetText(0), pRecordset->GetText(1),
                               CString::Formatted("%d", std::atoi(pRecordset->GetText(2))), CString("没有文档")}});
    pRecordset->Close();
    if (!m_pFtp)
        return;
    std::set<std::string> pendingDocs;
    for (const CVersion& version : versions)
        if (!version.strPending.IsEmpty())
            pendingDocs.insert(version.strDocId.ToStdString());
    std::string strListedItem;
    std::set<std::string> top, archived;
    bool bListed = false;
    long long nDone = 0;
    char szTemporary[] = "/tmp/qvpdm-check-XXXXXX";
    const int nFd = m_bHashes ? ::mkstemp(szTemporary) : -1;
    if (nFd >= 0)
        ::close(nFd);
    for (const CVersion& version : versions)
    {
        if (version.strItemCode.ToStdString() != strListedItem)
        {
            strListedItem = version.strItemCode.ToStdString();
            top.clear();
            archived.clear();
            bListed = ListFolder(ItemFolder(version.strItemCode), top, false) &&
                      ListFolder(ItemFolder(version.strItemCode) + "/" + CVersionStatements::VersionsFolder(), archived,
                                 false);
            if (!bListed)
                m_nUnreadFolders += 1;
        }
        if (!bListed || !m_upCodes.count(strListedItem))
            continue;
        if (!version.strPending.IsEmpty())
        {
            const CString strLeaf = version.strPending.Mid(static_cast<int>(std::strlen(CVersionStatements::VersionsFolder())) + 1);
            m_findings.push_back({VERSION_PENDING, CString(),
                                  {version.strDocId, version.strItemCode, CString::Formatted("%d", version.nVersion),
                                   archived.count(strLeaf.ToUtf8())
                                       ? CString("上传的文件在, 将完成为当前版本")
                                       : CString("上传的文件已丢失, 将撤销, 上一版本仍为当前版本")}});
            continue;
        }
        // The files of a document whose newest version is unplaced are settled with it.
        if (pendingDocs.count(version.strDocId.ToStdString()))
            continue;
        const bool bCurrent = version.nVersion == version.nNewest;
        const CString strName =
            bCurrent ? version.strFileName : CVersionStatements::ArchivedName(version.nVersion, version.strFileName);
        const CString strPath = ItemFolder(version.strItemCode) + "/" + strName;
        const std::string strLeaf =
            bCurrent ? strName.ToUtf8() : strName.Mid(static_cast<int>(std::strlen(CVersionStatements::VersionsFolder())) + 1).ToUtf8();
        const std::vector<CString> fields{version.strDocId, version.strItemCode,
                                          CString::Formatted("%d", version.nVersion), strPath};
        if (!(bCurrent ? top : archived).count(strLeaf))
        {
            // The current file missing is reported with the document already.
            if (!bCurrent)
                m_findings.push_back({VERSION_MISSING, CString(), fields});
            continue;
        }
        if (version.nSize < 0)
            continue; // from before versions were kept: nothing to compare with
        long long nSize = -1;
        CString strSha256;
        if (m_bHashes && nFd >= 0)
        {
            if (!m_pFtp->GetFile(strPath, CString::FromUtf8(szTemporary)) ||
                !CheckedFileHash(CString::FromUtf8(szTemporary), nSize, strSha256))
                nSize = -2;
        }
        else if (!m_pFtp->GetFileSize(strPath, nSize))
            nSize = -2;
        std::vector<CString> differs = fields;
        if (nSize == -2)
            differs.push_back(CString("不能读出: ") + m_pFtp->GetLastErrorText());
        else if (nSize != version.nSize)
            differs.push_back(CString::Formatted("大小 %lld, 应为 %lld", nSize, version.nSize));
        else if (m_bHashes && !version.strSha256.IsEmpty() && strSha256 != version.strSha256)
            differs.push_back(CString("SHA-256 不符"));
        if (differs.size() > fields.size())
            m_findings.push_back({VERSION_DIFFERS, CString(), differs});
        if (++nDone % 1000 == 0)
            Progress("已检查的文档版本", nDone, m_nVersions);
    }
    if (nFd >= 0)
        ::unlink(szTemporary);
}

// Per view, every row whose path is no child prefix of a row of the view. Rows come in one read,
// ordered by view, so only one view's prefixes are held at a time.
void CInstallationCheck::CheckRows()
{
    struct CRow
    {
        CString strPath, strCode, strUpCode;
    };
    CString strView;
    std::vector<CRow> rows;
    std::unordered_set<std::string> prefixes;
    const auto finishView = [&]()
    {
        for (const CRow& row : rows)
            if (row.strPath.CompareNoCase(strView) != 0 && !prefixes.count(FoldedKey(row.strPath)))
                m_findings.push_back({ORPHAN_ROW, strView, {row.strPath, row.strCode, row.strUpCode}});
        rows.clear();
        prefixes.clear();
    };
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CCheckStatements::SelectAllItems(),
                     m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strRowView = pRecordset->GetText(0);
        if (strRowView.CompareNoCase(strView) != 0)
        {
            finishView();
            strView = strRowView;
        }
        CRow row{pRecordset->GetText(1), pRecordset->GetText(2), pRecordset->GetText(3)};
        const CString strPrefix = CViewPaths::ChildPrefix(strView, row.strPath, row.strCode);
        prefixes.insert(FoldedKey(strPrefix));
        m_upCodes.insert(row.strUpCode.ToStdString());
        rows.push_back(std::move(row));
        if (++m_nRows % kProgressStep == 0)
            Progress("已读视图项", m_nRows, 0);
    }
    pRecordset->Close();
    finishView();
}

void CInstallationCheck::CheckDocuments()
{
    struct CDoc
    {
        CString strDocId, strItemCode, strFileName;
    };
    std::map<std::string, std::vector<CDoc>> byItem;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CCheckStatements::SelectAllDocuments(),
                     m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        CDoc doc{pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(2)};
        ++m_nDocuments;
        if (!m_upCodes.count(doc.strItemCode.ToStdString()))
            m_findings.push_back({LOST_DOCUMENT, CString(), {doc.strDocId, doc.strItemCode, doc.strFileName}});
        else
            byItem[doc.strItemCode.ToStdString()].push_back(doc);
    }
    pRecordset->Close();
    if (!m_pFtp)
        return;
    long long nDone = 0;
    for (const auto& [strItem, docs] : byItem)
    {
        std::set<std::string> files;
        if (!ListFolder(ItemFolder(CString(strItem)), files, false))
        {
            m_nUnreadFolders += 1; // a failed listing proves no file missing
            continue;
        }
        for (const CDoc& doc : docs)
            if (!files.count(doc.strFileName.ToUtf8()))
                m_findings.push_back({MISSING_FILE, CString(),
                                      {doc.strDocId, doc.strItemCode, ItemFolder(doc.strItemCode) + "/" + doc.strFileName}});
        if (++nDone % 1000 == 0)
            Progress("已读有文档的视图项文件夹", nDone, static_cast<long long>(byItem.size()));
    }
}

void CInstallationCheck::CheckFolders()
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(
        CCheckStatements::SelectPendingRemovals(),
        m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strUpCode = pRecordset->GetText(1);
        m_pendingUpCodes.insert(strUpCode.ToStdString());
        m_findings.push_back({PENDING_REMOVAL, pRecordset->GetText(3),
                              {pRecordset->GetText(0), strUpCode, pRecordset->GetText(2), pRecordset->GetText(4),
                               pRecordset->GetText(5)}});
    }
    pRecordset->Close();
    CheckBin();
    if (!m_pFtp)
        return;
    std::set<std::string> folders;
    m_bFilesChecked = ListFolder(ItemFolder(CString()), folders, true);
    for (const std::string& strName : folders)
    {
        ++m_nFolders;
        const CString strUpCode = CString::FromUtf8(strName);
        const std::string strKey = strUpCode.ToStdString();
        if (m_upCodes.count(strKey) || m_pendingUpCodes.count(strKey) || m_binUpCodes.count(strKey))
            continue;
        // What it holds now: the repair removes it only as it was found.
        std::string strState;
        if (ReadFolderState(strUpCode, strState) != FOLDER_READ)
            strState = "?";
        m_findings.push_back({STRAY_FOLDER, CString(), {CItemRules::ItemsFolder() + strUpCode}, strState});
    }
}

// The recycle bin: its numbers are no stray folders' (a move may not have run yet), its moves
// still to be made are named, and an entry whose items with documents have no folder in the bin.
void CInstallationCheck::CheckBin()
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CBinStatements::SelectBinNumbers(), m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        m_binUpCodes.insert(pRecordset->GetText(0).ToStdString());
    pRecordset->Close();
    std::set<std::string> moving;
    pRecordset->Open(CBinStatements::SelectMoves(), m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        moving.insert(pRecordset->GetText(0).ToStdString());
        m_findings.push_back({PENDING_MOVE, pRecordset->GetText(2),
                              {pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(3)}});
    }
    pRecordset->Close();
    if (!m_pFtp)
        return;
    std::set<std::string> inBin;
    const CString strBin = ItemFolder(CString()).Left(ItemFolder(CString()).GetLength() - 8) + "Bin";
    if (!ListFolder(strBin, inBin, true))
        return;
    struct CMissing
    {
        CString strView, strPath, strCode;
        int nMissing = 0;
    };
    std::map<std::string, CMissing> entries;
    pRecordset->Open(CBinStatements::SelectBinItemsWithDocuments(), m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strUpCode = pRecordset->GetText(4);
        if (inBin.count(strUpCode.ToUtf8()) || moving.count(strUpCode.ToStdString()))
            continue;
        CMissing& missing = entries[pRecordset->GetText(0).ToStdString()];
        missing = {pRecordset->GetText(1), pRecordset->GetText(2), pRecordset->GetText(3),
                   missing.nMissing + 1};
    }
    pRecordset->Close();
    for (const auto& [strEntry, missing] : entries)
        m_findings.push_back({BIN_MISSING_FOLDER, missing.strView,
                              {CString(strEntry), missing.strPath + missing.strCode,
                               CString::Formatted("%d", missing.nMissing)}});
}

// The folder's entries, one "<kind> <name>" line each, sorted.
CInstallationCheck::EFolderState CInstallationCheck::ReadFolderState(const CString& strUpCode,
                                                                     std::string& strState)
{
    strState.clear();
    const CString strPath = ItemFolder(strUpCode);
    std::vector<CFtpListingEntry> entries;
    if (!m_pFtp->ReadFolder(strPath, entries))
    {
        if (m_pFtp->HasLostContact() || m_pFtp->SetCurrentDirectory(strPath))
            return FOLDER_UNREADABLE;
        return m_pFtp->HasLostContact() ? FOLDER_UNREADABLE : FOLDER_MISSING;
    }
    std::vector<std::string> lines;
    for (const CFtpListingEntry& entry : entries)
        lines.push_back(std::string(entry.bLink ? "l " : entry.bDirectory ? "d " : "f ") + entry.strName);
    std::sort(lines.begin(), lines.end());
    for (const std::string& strLine : lines)
        strState += strLine + "\n";
    return FOLDER_READ;
}

CString CInstallationCheck::ItemFolder(const CString& strUpCode) const
{
    // An empty root or a lone backslash becomes "/". A root of "/pdm" gets its slash, so UpCode 12
    // gives "/pdm/Qv/Resource/12".
    CString strRoot = m_strFtpRoot.IsEmpty() || m_strFtpRoot == "\\" ? CString("/") : m_strFtpRoot;
    if (strRoot.Right(1) != "/")
        strRoot += "/";
    return strRoot + "Qv/Resource" + (strUpCode.IsEmpty() ? CString() : "/" + strUpCode);
}

// The names of the folder's files or sub-folders; false when it cannot be read (a missing folder
// reads as empty).
bool CInstallationCheck::ListFolder(const CString& strPath, std::set<std::string>& names, bool bFolders)
{
    std::vector<CFtpListingEntry> entries;
    // Entering the folder tells the two failures apart: if that works, the folder exists and the
    // result is false, with names left as it was.
    if (!m_pFtp->ReadFolder(strPath, entries))
        return !m_pFtp->SetCurrentDirectory(strPath); // missing: empty; there but unreadable: unknown
    for (const CFtpListingEntry& entry : entries)
        if (entry.bDirectory == bFolders)
            names.insert(entry.strName);
    return true;
}

void CInstallationCheck::Print() const
{
    std::fprintf(m_pOut, Utf8("check: %lld 个视图项, %lld 个文档, 文件服务器上 %lld 个视图项文件夹%s\n").c_str(), m_nRows,
                 m_nDocuments, m_nFolders, m_pFtp ? "" : Utf8(" (不能连接文件服务器: 文件和文件夹未检查)").c_str());
    if (m_nVersions > 0)
        std::fprintf(m_pOut, Utf8("check: %lld 个文档版本%s\n").c_str(), m_nVersions,
                     m_bHashes ? Utf8(" (已比较 SHA-256)").c_str() : "");
    if (m_nUnreadFolders > 0)
        std::fprintf(m_pOut, Utf8("check: %lld 个视图项文件夹不能列出, 其中的文件未检查\n").c_str(),
                     m_nUnreadFolders);
    static const char* const kWords[] = {
        "个视图项的上级视图项不存在",   "个文档的视图项已不存在",  "个文档的文件在文件服务器上不存在",
        "个视图项文件夹没有视图项",     "个文件夹待删除",
        "个文件夹待移入或移出回收站 (check --repair 完成)", "个回收站条目有文件夹不在回收站中",
        "个文档版本的文件在文件服务器上不存在", "个文档版本的文件与记录不符", "个文档版本签入后尚未完成",
        "个文档版本记录的文档已不存在 (不在视图项中, 也不在回收站中; 记录保留)",
    };
    for (int nKind = ORPHAN_ROW; nKind <= VERSION_ORPHAN; ++nKind)
    {
        // Grouped by view (documents and folders have none).
        std::map<std::string, std::vector<const CFinding*>> byView;
        for (const CFinding& finding : m_findings)
            if (finding.kind == nKind)
                byView[Field(finding.strView)].push_back(&finding);
        for (const auto& [strView, findings] : byView)
        {
            std::fprintf(m_pOut, "%s%s: %zu %s\n", strView.empty() ? "" : Utf8("视图 ").c_str(),
                         strView.empty() ? Utf8("安装").c_str() : strView.c_str(), findings.size(), Utf8(kWords[nKind]).c_str());
            for (const CFinding* pFinding : findings)
            {
                std::string strLine = std::string("  ") + KindName(pFinding->kind);
                if (!strView.empty())
                    strLine += "\t" + strView;
                for (const CString& strField : pFinding->fields)
                    strLine += "\t" + Field(strField);
                std::fprintf(m_pOut, "%s\n", strLine.c_str());
            }
        }
    }
    // "No problem" only when everything was looked at.
    if (m_findings.empty() && m_pFtp && FileServerChecked())
        std::fputs(Utf8("check: 没有问题\n").c_str(), m_pOut);
    else if (m_findings.empty())
        std::fputs(Utf8("check: 数据库中没有发现问题, 但文件服务器未能完全检查 (见上)\n").c_str(), m_pOut);
}

long long CInstallationCheck::CountRows(const CSqlStatement& statement) const
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, m_pConnection);
    const long long nCount =
        pRecordset->IsEOF() ? 0 : std::atoll(pRecordset->GetText(0).ToStdString().c_str());
    pRecordset->Close();
    return nCount;
}

void CInstallationCheck::Leave(const CString& strWhat, const CString& strWhy) const
{
    std::fprintf(m_pOut, Utf8("repair: 未处理 %s: %s\n").c_str(), Field(strWhat).c_str(),
                 Field(strWhy).c_str());
}

// Decided again under the number's hold: a new item that takes the number waits for the hold, and
// one that took it before is seen here; the folder goes before the hold ends.
void CInstallationCheck::RepairFolder(const CFinding& finding, const FolderRemover& removeFolder,
                                      CRepairCounts& counts)
{
    const bool bPending = finding.kind == PENDING_REMOVAL;
    const CString strUpCode =
        bPending ? finding.fields[1] : finding.fields[0].Mid(CString(CItemRules::ItemsFolder()).GetLength());
    const CString strFolder = ItemFolder(strUpCode);
    CViewWriteTransaction transaction(m_pDBConnect);
    CString strView, strPath, strCode;
    const CViewWriteTransaction::EHold hold =
        transaction.Begin() ? transaction.HoldNumber(strUpCode, &strView, &strPath, &strCode)
                            : CViewWriteTransaction::HOLD_FAILED;
    if (hold == CViewWriteTransaction::HOLD_FAILED)
    {
        Leave(strFolder, CString("编号不能锁定: ") + transaction.GetError());
        ++counts.nFailed;
        return;
    }
    try
    {
        const long long nRecords =
            CountRows(CCheckStatements::CountPendingRemovals(strUpCode));
        if (bPending && nRecords == 0)
        {
            Leave(strFolder, "待删除记录已不在, 另一个程序已处理");
            ++counts.nChanged;
            return;
        }
        if (!bPending && hold == CViewWriteTransaction::HOLD_GONE)
        {
            Leave(strFolder,
                  CString("编号 ") + strUpCode + " 现已属于" + ItemText(strView, strPath, strCode));
            ++counts.nChanged;
            return;
        }
        if (!bPending && CountRows(CBinStatements::CountBinNumber(strUpCode)) > 0)
        {
            Leave(strFolder, "编号现在回收站中, 文件夹由回收站移动");
            ++counts.nChanged;
            return;
        }
        if (!bPending && nRecords > 0)
        {
            Leave(strFolder, "现已有它的待删除记录, 由那次删除或下次 check --repair 删除");
            ++counts.nChanged;
            return;
        }
        if (!bPending)
        {
            std::string strState;
            switch (ReadFolderState(strUpCode, strState))
            {
            case FOLDER_MISSING:
                Leave(strFolder, "文件夹已不在");
                ++counts.nChanged;
                return;
            case FOLDER_UNREADABLE:
                Leave(strFolder, CString("文件夹不能列出: ") + m_pFtp->GetLastErrorText());
                ++counts.nFailed;
                return;
            case FOLDER_READ:
                if (finding.strState == "?")
                {
                    Leave(strFolder, "检查时文件夹不能列出");
                    ++counts.nFailed;
                    return;
                }
                if (strState != finding.strState)
                {
                    Leave(strFolder, "文件夹的内容在检查之后有变化");
                    ++counts.nChanged;
                    return;
                }
                break;
            }
        }
        // A row that bears the number again owns the folder now: only the record goes.
        if (hold == CViewWriteTransaction::HOLD_GONE)
            std::fprintf(m_pOut, Utf8("repair: %s 保留, 编号 %s 现已属于%s; 只删除待删除记录\n").c_str(),
                         Field(strFolder).c_str(), Field(strUpCode).c_str(),
                         Field(ItemText(strView, strPath, strCode)).c_str());
        else
        {
            std::fprintf(m_pOut, Utf8("repair: 删除 %s\n").c_str(), Field(strFolder).c_str());
            CString strWhy;
            bool bRemoved = removeFolder(strUpCode, strWhy);
            // The remover knows the folders from its own listing, which may be older than this one.
            if (bRemoved && m_pFtp->SetCurrentDirectory(strFolder))
            {
                bRemoved = false;
                strWhy = "文件夹仍在";
            }
            if (!bRemoved)
            {
                std::fprintf(m_pOut, Utf8("repair: %s 未能删除: %s\n").c_str(), Field(strFolder).c_str(),
                             Field(strWhy).c_str());
                ++counts.nFailed;
                return;
            }
        }
        if (bPending)
            m_pConnection->Execute(CViewStatements::DeletePendingRemoval(strUpCode));
    }
    catch (const _com_error& e)
    {
        Leave(strFolder, CString("数据库: ") + CQVDBConnect::WriteFailureText(e));
        ++counts.nFailed;
        return;
    }
    if (!transaction.Commit())
    {
        Leave(strFolder, CString("数据库: ") + transaction.GetError());
        ++counts.nFailed;
        return;
    }
    ++counts.nRepaired;
}

// Deleted only while no row bears the item's number, under its hold.
void CInstallationCheck::RepairLostDocument(const CFinding& finding, CRepairCounts& counts)
{
    const CString& strDocId = finding.fields[0];
    const CString& strItem = finding.fields[1];
    const CString strWhat = CString("视图项 ") + strItem + " 的文档记录 " + strDocId;
    CViewWriteTransaction transaction(m_pDBConnect);
    CString strView, strPath, strCode;
    const CViewWriteTransaction::EHold hold =
        transaction.Begin() ? transaction.HoldNumber(strItem, &strView, &strPath, &strCode)
                            : CViewWriteTransaction::HOLD_FAILED;
    if (hold == CViewWriteTransaction::HOLD_FAILED)
    {
        Leave(strWhat, CString("编号不能锁定: ") + transaction.GetError());
        ++counts.nFailed;
        return;
    }
    if (hold == CViewWriteTransaction::HOLD_GONE)
    {
        Leave(strWhat, CString("编号 ") + strItem + " 现已属于" + ItemText(strView, strPath, strCode));
        ++counts.nChanged;
        return;
    }
    try
    {
        if (CountRows(CCheckStatements::CountDocument(strDocId, strItem, finding.fields[2])) == 0)
        {
            Leave(strWhat, "文档记录已删除或已改变");
            ++counts.nChanged;
            return;
        }
        std::fprintf(m_pOut, Utf8("repair: 删除%s\n").c_str(), Field(strWhat).c_str());
        m_pConnection->Execute(CCheckStatements::DeleteDocument(strDocId, strItem, finding.fields[2]));
    }
    catch (const _com_error& e)
    {
        Leave(strWhat, CString("数据库: ") + CQVDBConnect::WriteFailureText(e));
        ++counts.nFailed;
        return;
    }
    if (!transaction.Commit())
    {
        Leave(strWhat, CString("数据库: ") + transaction.GetError());
        ++counts.nFailed;
        return;
    }
    ++counts.nRepaired;
}

CInstallationCheck::CRepairCounts CInstallationCheck::Repair(const FolderRemover& removeFolder)
{
    CRepairCounts counts;
    bool bOrphans = false;
    // Documents before folders: a row left for a number that a new item takes in between would
    // show as that item's document.
    for (const CFinding& finding : m_findings)
    {
        bOrphans = bOrphans || finding.kind == ORPHAN_ROW;
        if (finding.kind == LOST_DOCUMENT)
            RepairLostDocument(finding, counts);
    }
    for (const CFinding& finding : m_findings)
        if (finding.kind == PENDING_REMOVAL || finding.kind == STRAY_FOLDER)
            RepairFolder(finding, removeFolder, counts);
    // A file that vanished is the file server's fault or someone's doing; deleting its row would
    // make the loss one of the database too.
    for (const CFinding& finding : m_findings)
        if (finding.kind == MISSING_FILE)
            std::fprintf(m_pOut,
                         Utf8("repair: 视图项 %s 的文档记录 %s 保留: 它的文件 %s 不在文件服务器上 "
                              "(请从备份恢复, 或在文档管理中删除这个文档)\n")
                             .c_str(),
                         Field(finding.fields[1]).c_str(), Field(finding.fields[0]).c_str(),
                         Field(finding.fields[2]).c_str());
    if (bOrphans)
        std::fputs(Utf8("repair: 上级视图项不存在的视图项保留不动, 视图树中看不到它们。要显示它们, 请在它们的路径所指的\n"
                        "        位置重新建立缺少的上级视图项 (同样的名称和路径); 不再需要时, 连同其文档删除它们。\n")
                       .c_str(),
                   m_pOut);
    return counts;
}
