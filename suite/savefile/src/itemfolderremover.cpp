#include "savefile/itemfolderremover.h"

#include "platform/ftp.h"

#include <vector>

namespace
{
constexpr const char* kResourceFolder = "/Qv/Resource/";

// The non-empty parts between separators; a separator counts only where a character starts.
std::vector<CString> SplitPath(const CString& strPath, char chSeparator)
{
    std::vector<CString> parts;
    const std::string_view text = strPath.View();
    const int nLength = static_cast<int>(text.size());
    int nStart = 0;
    for (int i = 0; i < nLength;)
    {
        const int nChar = gbk::CharLength(text.data(), i, nLength);
        if (nChar == 1 && text[static_cast<size_t>(i)] == chSeparator)
        {
            if (i > nStart)
                parts.emplace_back(text.substr(static_cast<size_t>(nStart), static_cast<size_t>(i - nStart)));
            nStart = i + 1;
        }
        i += nChar;
    }
    if (nLength > nStart)
        parts.emplace_back(text.substr(static_cast<size_t>(nStart)));
    return parts;
}
} // namespace

CItemFolderRemover::CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot)
    : m_pFtp(pFtp), m_strFtpRoot(strFtpRoot)
{
}

bool CItemFolderRemover::IsPlainName(const CString& strName)
{
    CString strTrimmed = strName;
    strTrimmed.Trim();
    if (strTrimmed.IsEmpty() || strTrimmed == "." || strTrimmed == "..")
        return false;
    return gbk::Find(strName.View(), "/") < 0 && gbk::Find(strName.View(), "\\") < 0;
}

BOOL CItemFolderRemover::ReadItemFolders(std::set<std::string>& folders)
{
    if (!EnterFolder(kResourceFolder))
        return m_pFtp->SetCurrentDirectory(m_strFtpRoot); // answers: there are none
    CFtpFileFind find(m_pFtp, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.insert(find.GetFileName().ToStdString());
    }
    find.Close();
    // An empty listing and a failed one look alike: an empty Resource folder is entered again.
    return !folders.empty() || EnterFolder(kResourceFolder);
}

BOOL CItemFolderRemover::RemoveItemFolder(const CString& strUpCode)
{
    if (!IsPlainName(strUpCode))
        return FALSE;
    if (!EmptyFolder(CString(kResourceFolder) + strUpCode))
    {
        // Gone already, if the listing agrees that it is not there.
        std::set<std::string> folders;
        return ReadItemFolders(folders) && !folders.count(strUpCode.ToStdString());
    }
    return EnterFolder(kResourceFolder) && m_pFtp->RemoveDirectory(strUpCode);
}

BOOL CItemFolderRemover::EnterFolder(const CString& strPath)
{
    const char chSeparator = gbk::Find(strPath.View(), "\\") >= 0 ? '\\' : '/';
    std::vector<CString> parts = SplitPath(strPath, chSeparator);
    if (!parts.empty() && parts.back() == "/")
        parts.pop_back();
    m_pFtp->SetCurrentDirectory(m_strFtpRoot);
    for (const CString& strPart : parts)
    {
        if (!IsPlainName(strPart) || !m_pFtp->SetCurrentDirectory(strPart))
            return FALSE;
    }
    return TRUE;
}

// An entry whose name is not one plain name is left alone, so its folder stays too.
BOOL CItemFolderRemover::EmptyFolder(const CString& strPath)
{
    if (!EnterFolder(strPath))
        return FALSE;
    std::vector<CString> folders;
    CFtpFileFind find(m_pFtp, 1);
    BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
    while (bWorking)
    {
        bWorking = find.FindNextFile();
        const CString strName = find.GetFileName();
        if (find.IsDots() || !IsPlainName(strName))
            continue;
        if (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY))
            folders.push_back(strName);
        else
            m_pFtp->Remove(strName);
    }
    find.Close();
    for (const CString& strFolder : folders)
    {
        EmptyFolder(strPath + "/" + strFolder);
        if (EnterFolder(strPath))
            m_pFtp->RemoveDirectory(strFolder);
    }
    return TRUE;
}
