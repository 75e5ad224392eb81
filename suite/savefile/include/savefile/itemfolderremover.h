// Removes item folders, /Qv/Resource/<UpCode> below the file server's root, with everything in
// them: the deletion of view items and the administrator's repair of what deletions left behind.
// Only plain names are ever followed; links are removed as entries and never entered; each folder
// is entered once (by the server's unique fact) and at most 64 levels deep, one level at a time;
// a listing that failed is never taken for an empty folder, and a folder the server says it
// removed is checked; what another client removed first counts as removed. Why a folder stayed is
// kept for the report.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

#include <map>
#include <set>
#include <string>

class CFtpConnection;
class CLocalFtpConnection;

class CItemFolderRemover
{
public:
    // Neither is owned; strFtpRoot as the file library reports it. The item folders lie in
    // pszItemsFolder (absolute, ending in "/"; null: /Qv/Resource/).
    CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot, const char* pszItemsFolder = nullptr);
    ~CItemFolderRemover();
    CItemFolderRemover(const CItemFolderRemover&) = delete;
    CItemFolderRemover& operator=(const CItemFolderRemover&) = delete;

    // Makes the folder (below the root; either separator) current; FALSE when a part is missing,
    // no plain name, or the server does not answer.
    BOOL EnterFolder(const CString& strPath);
    // Files and links first, then each sub-folder emptied and removed; the folder itself stays.
    // TRUE when everything inside went; otherwise *pstrLeft says what stayed first and why.
    BOOL EmptyFolder(const CString& strPath, CString* pstrLeft = nullptr);
    // The item folders (and links) that exist, from one listing; FALSE when the server could not
    // say (the reason then stands for every item's folder).
    BOOL ReadItemFolders(std::set<std::string>& folders);
    // Empties the item's folder and removes it (a link: the link); TRUE when it is gone, also when
    // it was not there or went meanwhile. Reads the listing first when ReadItemFolders has not run.
    BOOL RemoveItemFolder(const CString& strUpCode);
    // Why the item's folder stayed after RemoveItemFolder, empty when it went.
    CString WhyLeft(const CString& strUpCode) const;

private:
    BOOL RemoveItemEntry(const CString& strUpCode, CString& strLeft);
    BOOL RemoveLocalItemEntry(const CString& strUpCode, CString& strLeft);
    CString ItemsFolderFromCurrent(const CString& strUpCode);

    CFtpConnection* m_pFtp;
    CLocalFtpConnection* m_pLocal; // the same connection when it is a local folder: walked by descriptors
    int m_nItemsFolder = -1;       // the local /Qv/Resource/, open from its listing on
    CString m_strItemsPath;        // /Qv/Resource/ on the FTP server as the connection names it
    CString m_strFtpRoot;
    CString m_strItemsFolder;
    bool m_bListed = false;
    std::set<std::string> m_setItemFolders;         // entries of /Qv/Resource/, from the listing
    std::set<std::string> m_setItemLinks;           // those of them that are links
    std::map<std::string, CString> m_mapFolderLeft; // UpCode: why its folder stayed
    CString m_strItemFoldersUnread;                 // why /Qv/Resource/ could not be listed
};
