/*
 * Compares an installation's item rows, document rows and item folders, collects what does not fit
 * together, and prints or repairs it. Run takes rows, documents and folders in that order, because
 * the row pass gathers the UpCodes that both later passes look up. Each pass appends to
 * m_findings, and the position of a finding's fields matters: Print writes them out in sequence
 * and Repair picks codes and ids by index. Without an FTP connection the database comparisons
 * still run, and the parts that need a listing are left out. Repair needs a Run before it, since
 * it works from the stored findings and UpCodes.
 */
#include "admin/installationcheck.h"

#include "platform/ftpconnection.h"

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

// Tabs and line ends inside a value would split the script's line.
std::string Field(const CString& strValue)
{
    std::string strText = strValue.ToUtf8();
    // A byte-wise scan works on UTF-8: bytes of multi-byte characters are 0x80 or above, so none
    // can be taken for a tab or line end.
    for (char& c : strText)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return strText;
}
} // namespace

CInstallationCheck::CInstallationCheck(const _ConnectionPtr& pConnection, CFtpConnection* pFtp,
                                       const CString& strFtpRoot, FILE* pOut, FILE* pProgress)
    : m_pConnection(pConnection), m_pFtp(pFtp), m_strFtpRoot(strFtpRoot), m_pOut(pOut), m_pProgress(pProgress)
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

void CInstallationCheck::Run()
{
    m_findings.clear();
    CheckRows();
    CheckDocuments();
    CheckFolders();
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
    // Runs when a view's last row is in, since a child may be read before its parent. It compares
    // with strView, so it must be called before strView moves to the next view; the first call
    // finds no rows and adds nothing.
    const auto finishView = [&]()
    {
        // A row whose path is the view name itself stands at the top and needs no parent.
        for (const CRow& row : rows)
            if (row.strPath.CompareNoCase(strView) != 0 && !prefixes.count(FoldedKey(row.strPath)))
                m_findings.push_back({ORPHAN_ROW, strView, {row.strPath, row.strCode, row.strUpCode}});
        rows.clear();
        prefixes.clear();
    };
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CSqlStatement("SELECT ViewName, PathName, Code, UpCode FROM QvresAll_View ORDER BY ViewName"),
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
        const CString strPrefix =
            (row.strPath.CompareNoCase(strView) == 0 ? CString() : row.strPath) + row.strCode + "\\";
        prefixes.insert(FoldedKey(strPrefix));
        // Gathered over all views and kept with its case, so the later lookups by UpCode are
        // exact, unlike the path comparison.
        m_upCodes.insert(row.strUpCode.ToStdString());
        rows.push_back(std::move(row));
        if (++m_nRows % kProgressStep == 0)
            Progress("已读视图项", m_nRows, 0);
    }
    pRecordset->Close();
    // No further row follows the last view to trigger its comparison.
    finishView();
}

void CInstallationCheck::CheckDocuments()
{
    struct CDoc
    {
        CString strDocId, strItemCode, strFileName;
    };
    // Grouping by item lets each folder be listed once, however many documents lie in it.
    std::map<std::string, std::vector<CDoc>> byItem;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CSqlStatement("SELECT DocId, ItemCode, FileName FROM EngineerViewDoc ORDER BY ItemCode"),
                     m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        CDoc doc{pRecordset->GetText(0), pRecordset->GetText(1), pRecordset->GetText(2)};
        ++m_nDocuments;
        // A document without an item is left out of byItem, so it is reported once and its file is
        // not looked for.
        if (!m_upCodes.count(doc.strItemCode.ToStdString()))
            m_findings.push_back({LOST_DOCUMENT, CString(), {doc.strDocId, doc.strItemCode, doc.strFileName}});
        else
            byItem[doc.strItemCode.ToStdString()].push_back(doc);
    }
    pRecordset->Close();
    // Lost documents are found from the database alone, so they are already recorded here when
    // there is no file server.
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
        // Folders that could not be listed skip this count, so nDone can end below the total.
        if (++nDone % 1000 == 0)
            Progress("已读有文档的视图项文件夹", nDone, static_cast<long long>(byItem.size()));
    }
}

void CInstallationCheck::CheckFolders()
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(
        CSqlStatement("SELECT Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy FROM QvPendingRemoval "
                      "ORDER BY RequestedAt, UpCode"),
        m_pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strUpCode = pRecordset->GetText(1);
        // Must be filled before the folders are compared below, where these codes are exempt from
        // being stray.
        m_pendingUpCodes.insert(strUpCode.ToStdString());
        m_findings.push_back({PENDING_REMOVAL, pRecordset->GetText(3),
                              {pRecordset->GetText(0), strUpCode, pRecordset->GetText(2), pRecordset->GetText(4),
                               pRecordset->GetText(5)}});
    }
    pRecordset->Close();
    if (!m_pFtp)
        return;
    std::set<std::string> folders;
    // An empty UpCode gives Qv/Resource itself, whose sub-folders are named by UpCode.
    m_bFilesChecked = ListFolder(ItemFolder(CString()), folders, true);
    for (const std::string& strName : folders)
    {
        ++m_nFolders;
        const CString strUpCode = CString::FromUtf8(strName);
        const std::string strKey = strUpCode.ToStdString();
        // A folder awaiting removal already has its own finding; reporting it as stray too would
        // make Repair handle it twice.
        if (!m_upCodes.count(strKey) && !m_pendingUpCodes.count(strKey))
            m_findings.push_back({STRAY_FOLDER, CString(), {CString("/Qv/Resource/") + strUpCode}});
    }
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
    // The converted strings are temporaries that live until the end of the full statement, so
    // their c_str() pointers hold during the call.
    std::fprintf(m_pOut, Utf8("check: %lld 个视图项, %lld 个文档, 文件服务器上 %lld 个视图项文件夹%s\n").c_str(), m_nRows,
                 m_nDocuments, m_nFolders, m_pFtp ? "" : Utf8(" (不能连接文件服务器: 文件和文件夹未检查)").c_str());
    if (m_nUnreadFolders > 0)
        std::fprintf(m_pOut, Utf8("check: %lld 个视图项文件夹不能列出, 其中的文件未检查\n").c_str(),
                     m_nUnreadFolders);
    // Indexed by the EKind value in the loop below, so the texts must keep the order of the
    // enumerators, with ORPHAN_ROW at 0.
    static const char* const kWords[] = {
        "个视图项的上级视图项不存在",   "个文档的视图项已不存在",  "个文档的文件在文件服务器上不存在",
        "个视图项文件夹没有视图项",     "个文件夹待删除",
    };
    for (int nKind = ORPHAN_ROW; nKind <= PENDING_REMOVAL; ++nKind)
    {
        // Grouped by view (documents and folders have none).
        std::map<std::string, std::vector<const CFinding*>> byView;
        // Pointers into m_findings suffice, as nothing is added to it while printing.
        for (const CFinding& finding : m_findings)
            if (finding.kind == nKind)
                byView[Field(finding.strView)].push_back(&finding);
        for (const auto& [strView, findings] : byView)
        {
            std::fprintf(m_pOut, "%s%s: %zu %s\n", strView.empty() ? "" : Utf8("视图 ").c_str(),
                         strView.empty() ? Utf8("安装").c_str() : strView.c_str(), findings.size(), Utf8(kWords[nKind]).c_str());
            for (const CFinding* pFinding : findings)
            {
                // One finding per line, its parts split by tabs: kind, view if there is one, then
                // the fields. A missing file reads as missing-file, DocId, ItemCode and path.
                std::string strLine = std::string("  ") + KindName(pFinding->kind);
                if (!strView.empty())
                    strLine += "\t" + strView;
                for (const CString& strField : pFinding->fields)
                    strLine += "\t" + Field(strField);
                std::fprintf(m_pOut, "%s\n", strLine.c_str());
            }
        }
    }
    if (m_findings.empty())
        std::fprintf(m_pOut, Utf8("check: 没有问题\n").c_str());
}

// Returns how many folders could not be removed; 0 means none was left over. Folders go first,
// then document records, and orphan rows are only explained, not changed.
int CInstallationCheck::Repair(const FolderRemover& removeFolder)
{
    int nLeft = 0;
    bool bOrphans = false;
    for (const CFinding& finding : m_findings)
    {
        bOrphans = bOrphans || finding.kind == ORPHAN_ROW;
        if (finding.kind != PENDING_REMOVAL && finding.kind != STRAY_FOLDER)
            continue;
        // The UpCode is field 1 of a pending removal; for a stray folder it is what follows the
        // fixed prefix that CheckFolders put in front, so both literals must stay the same.
        const CString strUpCode = finding.kind == PENDING_REMOVAL
                                      ? finding.fields[1]
                                      : finding.fields[0].Mid(CString("/Qv/Resource/").GetLength());
        // A row that bears the number again owns the folder now: only the record goes.
        if (!m_upCodes.count(strUpCode.ToStdString()))
        {
            std::fprintf(m_pOut, Utf8("repair: 删除 %s\n").c_str(), Field(ItemFolder(strUpCode)).c_str());
            CString strWhy;
            if (!removeFolder(strUpCode, strWhy))
            {
                std::fprintf(m_pOut, Utf8("repair: %s 未能删除: %s\n").c_str(), Field(ItemFolder(strUpCode)).c_str(),
                             Field(strWhy).c_str());
                // Skipping the DELETE below keeps the pending record, so a later run finds the
                // folder again.
                ++nLeft;
                continue;
            }
        }
        if (finding.kind == PENDING_REMOVAL)
            m_pConnection->Execute({"DELETE FROM QvPendingRemoval WHERE UpCode = ?", {strUpCode}});
    }
    // Document rows that name nothing: no item shows them, or no file is behind them.
    for (const CFinding& finding : m_findings)
    {
        // A missing-file finding arises only after its folder's listing succeeded, so documents in
        // folders counted as unread keep their records.
        if (finding.kind != LOST_DOCUMENT && finding.kind != MISSING_FILE)
            continue;
        // The numbered arguments let the item code, passed second, be printed first.
        std::fprintf(m_pOut, Utf8("repair: 删除视图项 %2$s 的文档记录 %1$s\n").c_str(), Field(finding.fields[0]).c_str(),
                     Field(finding.fields[1]).c_str());
        m_pConnection->Execute(
            {"DELETE FROM EngineerViewDoc WHERE DocId = ? AND ItemCode = ?", {finding.fields[0], finding.fields[1]}});
    }
    if (bOrphans)
        std::fprintf(m_pOut, Utf8("repair: 上级视图项不存在的视图项保留不动, 视图树中看不到它们。要显示它们, 请在它们的路径所指的\n"
                             "        位置重新建立缺少的上级视图项 (同样的名称和路径); 不再需要时, 连同其文档删除它们。\n").c_str());
    return nLeft;
}
