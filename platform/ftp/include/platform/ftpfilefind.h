// Lists a folder of a connection. Use it the classic way:
//     CFtpFileFind find(pConnection, 1);
//     BOOL bWorking = find.FindFile("*", INTERNET_FLAG_RELOAD);
//     while (bWorking) { bWorking = find.FindNextFile(); ... find.GetFileName() ... }
// FindNextFile moves to the next entry and returns 0 when that entry is the last one. The listing
// is always read from the server; "." and ".." are never entries. FindFile answers 0 both for a
// folder without entries and for a listing that failed; GetListing tells the two apart.
#pragma once

#include "platform/cstring.h"
#include "platform/ftplistingparser.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

class CFtpConnection;

using DWORD_PTR = std::uintptr_t;

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400; // a symbolic link
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;

// What the last FindFile got from the server.
enum class EFtpListing
{
    Done,  // at least one entry matched
    Empty, // the folder was read and nothing matched
    Failed // the folder could not be read: GetListingError says why
};

class CFtpFileFind
{
public:
    explicit CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR dwContext = 1);
    CFtpFileFind(const CFtpFileFind&) = delete;
    CFtpFileFind& operator=(const CFtpFileFind&) = delete;
    ~CFtpFileFind();

    // pstrName: a mask ("*", "?" wildcards), optionally after a folder ("sub/*.txt"); null is "*".
    // Nonzero when at least one entry matches. No cache is kept, whatever dwFlags says.
    BOOL FindFile(const char* pstrName = nullptr, DWORD dwFlags = INTERNET_FLAG_RELOAD);
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;
    // A link is neither a folder nor a normal file: it matches FILE_ATTRIBUTE_REPARSE_POINT only.
    BOOL IsLink() const;
    BOOL MatchesMask(DWORD dwMask) const;
    // The server's "unique" fact of the entry (one per folder, whatever name leads to it); empty
    // when the server gives none.
    CString GetUnique() const;
    DWORD_PTR GetContext() const { return m_dwContext; }

    EFtpListing GetListing() const { return m_listing; }
    const CString& GetListingError() const { return m_strListingError; }

private:
    const CFtpListingEntry* Current() const;

    CFtpConnection* m_pConnection;
    DWORD_PTR m_dwContext;
    std::vector<CFtpListingEntry> m_entries;
    int m_nCurrent = -1;
    EFtpListing m_listing = EFtpListing::Empty;
    CString m_strListingError;
};
