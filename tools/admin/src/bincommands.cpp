#include "admin/bincommands.h"

#include "admin/admincommands.h"
#include "admin/terminaltext.h"
#include "dbconnect/qvdbconnect.h"
#include "recyclebin/recyclebin.h"
#include "savefile/qvsavefiletoftp.h"
#include "user/user.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace
{
// The file server for the folders; without it the rows still move and the records wait.
struct CFileServer
{
    CQVSaveFileToFTP server;
    CFtpConnection* pFtp = nullptr;
    CFileServer() { pFtp = server.InitQVPDMFTP() ? server.GetCurrentFtp() : nullptr; }
};

CString EntryText(const CRecycleBin::CEntry& entry)
{
    return CString("视图 ") + entry.strView + " 的 " + entry.strPath + entry.strCode;
}
} // namespace

CBinCommands::CBinCommands(CQVDBConnect* pDBConnect, FILE* pOut) : m_pDBConnect(pDBConnect), m_pOut(pOut) {}

void CBinCommands::Print(const CString& strLine)
{
    std::fprintf(m_pOut, "%s\n", TerminalText(strLine).c_str());
}

void CBinCommands::Retention(const CString& strDays)
{
    if (strDays.IsEmpty())
    {
        const int nDays = CRecycleBin::ReadRetention(m_pDBConnect);
        Print(nDays > 0 ? CString::Formatted("回收站保留期: %d 天", nDays)
                        : CString("回收站保留期: 0 (没有回收站: 删除的数据不可恢复)"));
        return;
    }
    char* pEnd = nullptr;
    errno = 0;
    const long nDays = std::strtol(strDays, &pEnd, 10);
    if (*pEnd != '\0' || errno != 0 || nDays < 0 || nDays > 36500)
        throw CAdminError{CString("保留期 ") + strDays + " 不是 0 到 36500 之间的整数"};
    CRecycleBin::WriteRetention(m_pDBConnect->GetPtrPDM(), static_cast<int>(nDays));
    Print(CString::Formatted("回收站保留期已设为 %ld 天", nDays));
}

void CBinCommands::List(const CString& strView)
{
    CRecycleBin bin(m_pDBConnect, nullptr, CString());
    std::vector<CRecycleBin::CEntry> entries;
    CString strError;
    if (!bin.ReadEntries(strView, entries, strError))
        throw CAdminError{CString("不能读出回收站: ") + strError};
    const int nRetention = CRecycleBin::ReadRetention(m_pDBConnect);
    const CString strNow = m_pDBConnect->FetchServerTime(0);
    Print(CString::Formatted("回收站: %zu 个条目, 保留期 %d 天", entries.size(), nRetention));
    for (const CRecycleBin::CEntry& entry : entries)
        Print(entry.strId + "\t" + entry.strView + "\t" + entry.strPath + entry.strCode + "\t" + entry.strBy +
              "\t" + entry.strAt +
              CString::Formatted("\t%d 项\t%d 个文档\t剩 %d 天", entry.nItems, entry.nDocuments,
                                 CRecycleBin::DaysLeft(entry, nRetention, strNow)));
}

void CBinCommands::Restore(const CString& strEntry, const CString& strUnder, const CString& strLabel)
{
    CRecycleBin reader(m_pDBConnect, nullptr, CString());
    std::vector<CRecycleBin::CEntry> entries;
    CString strError;
    if (!reader.ReadEntries(CString(), entries, strError))
        throw CAdminError{CString("不能读出回收站: ") + strError};
    const CRecycleBin::CEntry* pEntry = nullptr;
    for (const CRecycleBin::CEntry& entry : entries)
        if (entry.strId == strEntry)
            pEntry = &entry;
    if (!pEntry)
        throw CAdminError{CString("回收站中没有条目 ") + strEntry + " (已恢复或已清除?)"};
    if (!CRecycleBin::MayRestore(m_pDBConnect, GetCurrentUser(), pEntry->strView))
        throw CAdminError{CString("只有能维护视图 ") + pEntry->strView + " 的用户能恢复它的条目"};
    const CRecycleBin::CEntry entry = *pEntry;
    CFileServer files;
    CRecycleBin bin(m_pDBConnect, files.pFtp, files.server.GetFtpRoot());
    switch (bin.Restore(strEntry, strUnder, strLabel, strError))
    {
    case CRecycleBin::BIN_DONE:
        Print(CString("已恢复: ") + EntryText(entry) +
              CString::Formatted(", %d 项, %d 个文档", entry.nItems, entry.nDocuments));
        PrintLeft(&bin);
        return;
    case CRecycleBin::BIN_ENTRY_GONE:
        throw CAdminError{CString("条目 ") + strEntry + " 已由别人恢复或清除"};
    case CRecycleBin::BIN_PLACE_GONE:
        throw CAdminError{CString("原来的位置已不存在: 请用 --under 指定另一个上级视图项的路径 (") +
                          EntryText(entry) + ")"};
    case CRecycleBin::BIN_LABEL_TAKEN:
        throw CAdminError{
            CString("该位置已有同名视图项: 请用 --label 指定新的名称, 或用 --under 指定另一个位置 (") +
            EntryText(entry) + ")"};
    case CRecycleBin::BIN_FAILED:
        break;
    }
    throw CAdminError{CString("恢复失败, 什么也没有改变: ") + strError};
}

void CBinCommands::Purge(const CString& strEntry)
{
    CFileServer files;
    CRecycleBin bin(m_pDBConnect, files.pFtp, files.server.GetFtpRoot());
    CString strError;
    if (strEntry.IsEmpty())
    {
        const int nPurged = bin.PurgeExpired(CRecycleBin::ReadRetention(m_pDBConnect), strError);
        Print(CString::Formatted("已清除 %d 个过期条目", nPurged));
        if (!strError.IsEmpty())
            throw CAdminError{CString("有的条目未能清除: ") + strError};
        PrintLeft(&bin);
        return;
    }
    if (!CRecycleBin::IsAdmin(GetCurrentUser()))
        throw CAdminError{"只有 admin 能提前清除回收站中的条目; 过期的条目由 bin purge (不带条目) 清除"};
    switch (bin.Purge(strEntry, strError))
    {
    case CRecycleBin::BIN_DONE:
        Print(CString("已清除条目 ") + strEntry);
        PrintLeft(&bin);
        return;
    case CRecycleBin::BIN_ENTRY_GONE:
        throw CAdminError{CString("条目 ") + strEntry + " 已由别人恢复或清除"};
    default:
        throw CAdminError{CString("清除失败, 什么也没有改变: ") + strError};
    }
}

void CBinCommands::PrintLeft(const void* pBin)
{
    for (const CRecycleBin::CLeft& left : static_cast<const CRecycleBin*>(pBin)->LastLeft())
        Print(CString("文件夹未能移动 (下次删除或 check --repair 再试): ") + left.strUpCode + " " +
              left.strWhy);
}
