// Removes item folders, /Qv/Resource/<UpCode> below the file server's root, with everything in
// them: the deletion of view items and the administrator's repair of what deletions left behind.
// Only plain names are ever followed, so no path leads up or into another item's folder.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

#include <set>
#include <string>

class CFtpConnection;

class CItemFolderRemover
{
public:
    // Neither is owned; strFtpRoot as the file library reports it.
    CItemFolderRemover(CFtpConnection* pFtp, const CString& strFtpRoot);

    // Whether a text can stand for exactly one entry of a folder: no separator, not "." or "..",
    // not blank.
    static bool IsPlainName(const CString& strName);

    // Makes the folder (below the root; either separator) current; FALSE when a part is missing or
    // no plain name.
    BOOL EnterFolder(const CString& strPath);
    // Files first, then each sub-folder emptied and removed; the folder itself stays. FALSE when
    // the folder could not be entered.
    BOOL EmptyFolder(const CString& strPath);
    // Empties the item's folder and removes it; TRUE when it is gone (also when it never was).
    BOOL RemoveItemFolder(const CString& strUpCode);
    // The item folders that exist, from one listing; FALSE when the server could not say.
    BOOL ReadItemFolders(std::set<std::string>& folders);

private:
    CFtpConnection* m_pFtp;
    CString m_strFtpRoot;
};
