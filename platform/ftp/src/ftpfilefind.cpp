/*
 * Searches one remote folder by wildcard. FindFile reads the whole listing through the connection
 * and keeps the matching entries in m_entries; FindNextFile then moves m_nCurrent through them
 * without asking the server again. The getters read the entry that Current points to, so
 * FindNextFile has to be called once before the first of them gives a result.
 */
#include "platform/ftpfilefind.h"

#include "platform/ftpconnection.h"

namespace
{
// "*" matches any run of characters, "?" one character (one or two GBK bytes); the rest exactly,
// as FTP servers compare names.
bool MatchesPattern(std::string_view mask, std::string_view name)
{
    if (mask.empty())
        return name.empty();
    if (mask[0] == '*')
    {
        // i also takes the value name.size(), so "*" can match nothing: "a*" accepts "a".
        for (size_t i = 0; i <= name.size(); ++i)
            if (MatchesPattern(mask.substr(1), name.substr(i)))
                return true;
        return false;
    }
    if (name.empty())
        return false;
    const size_t nNameChar = gbk::CharLength(name.data(), 0, static_cast<int>(name.size()));
    if (mask[0] == '?')
        return MatchesPattern(mask.substr(1), name.substr(nNameChar));
    const size_t nMaskChar = gbk::CharLength(mask.data(), 0, static_cast<int>(mask.size()));
    if (nMaskChar != nNameChar || mask.substr(0, nMaskChar) != name.substr(0, nNameChar))
        return false;
    return MatchesPattern(mask.substr(nMaskChar), name.substr(nNameChar));
}
} // namespace

// FindFile works through this pointer, so the connection must still exist whenever a search is
// started.
CFtpFileFind::CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR dwContext)
    : m_pConnection(pConnection), m_dwContext(dwContext)
{
}

CFtpFileFind::~CFtpFileFind()
{
    Close();
}

BOOL CFtpFileFind::FindFile(const char* pstrName, DWORD dwFlags)
{
    Close();
    // Set before the checks, so each early return leaves Failed; Close does not reset m_listing.
    m_listing = EFtpListing::Failed;
    if (!m_pConnection)
    {
        m_strListingError = "no connection";
        return FALSE;
    }
    const CString strText = pstrName && *pstrName ? CString(pstrName) : CString("*");
    // '/' is never a GBK trail byte, so the last one found by bytes is a real separator.
    const int nSlash = static_cast<int>(strText.View().rfind('/'));
    const CString strFolder = nSlash < 0 ? CString() : (nSlash == 0 ? CString("/") : strText.Left(nSlash));
    const CString strMask = nSlash < 0 ? strText : strText.Mid(nSlash + 1);

    std::vector<CFtpListingEntry> entries;
    // An empty folder must become null, which ReadFolder takes as the current folder; it would
    // refuse an empty string.
    if (!m_pConnection->ReadFolder(strFolder.IsEmpty() ? nullptr : strFolder.GetString(), entries))
    {
        m_strListingError = m_pConnection->GetLastErrorText();
        return FALSE;
    }
    // Entry names are UTF-8 and the mask is GBK, so the name is converted before comparing.
    for (CFtpListingEntry& entry : entries)
        if (MatchesPattern(strMask.View(), gbk::FromUtf8(entry.strName)))
            m_entries.push_back(std::move(entry));
    // No match returns FALSE just as a failure does; m_listing tells the two apart.
    m_listing = m_entries.empty() ? EFtpListing::Empty : EFtpListing::Done;
    return m_entries.empty() ? FALSE : TRUE;
}

// TRUE means that more entries follow, not that one was reached. With two entries the first call
// moves to 0 and returns TRUE, the second moves to 1 and returns FALSE, so the caller must still
// handle the entry after that FALSE.
BOOL CFtpFileFind::FindNextFile()
{
    if (m_nCurrent + 1 >= static_cast<int>(m_entries.size()))
        return FALSE;
    ++m_nCurrent;
    return m_nCurrent + 1 < static_cast<int>(m_entries.size()) ? TRUE : FALSE;
}

void CFtpFileFind::Close()
{
    m_entries.clear();
    m_nCurrent = -1;
    m_strListingError.Empty();
}

// The pointer goes into m_entries and ends with the next Close or FindFile.
const CFtpListingEntry* CFtpFileFind::Current() const
{
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return nullptr;
    return &m_entries[static_cast<size_t>(m_nCurrent)];
}

CString CFtpFileFind::GetFileName() const
{
    const CFtpListingEntry* pEntry = Current();
    return pEntry ? CString::FromUtf8(pEntry->strName) : CString();
}

BOOL CFtpFileFind::IsDirectory() const
{
    const CFtpListingEntry* pEntry = Current();
    return pEntry && pEntry->bDirectory ? TRUE : FALSE;
}

BOOL CFtpFileFind::IsDots() const
{
    const CFtpListingEntry* pEntry = Current();
    return pEntry && (pEntry->strName == "." || pEntry->strName == "..") ? TRUE : FALSE;
}

BOOL CFtpFileFind::IsLink() const
{
    const CFtpListingEntry* pEntry = Current();
    return pEntry && pEntry->bLink ? TRUE : FALSE;
}

BOOL CFtpFileFind::MatchesMask(DWORD dwMask) const
{
    const CFtpListingEntry* pEntry = Current();
    if (!pEntry)
        return FALSE;
    // One attribute per entry, with the link tested first: an entry marked as both link and folder
    // matches as a link only.
    DWORD dwAttributes = FILE_ATTRIBUTE_NORMAL;
    if (pEntry->bLink)
        dwAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    else if (pEntry->bDirectory)
        dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return (dwAttributes & dwMask) ? TRUE : FALSE;
}

CString CFtpFileFind::GetUnique() const
{
    const CFtpListingEntry* pEntry = Current();
    return pEntry ? CString::FromUtf8(pEntry->strUnique) : CString();
}
