// The peer of the deletion benchmarks on FTP: what a plain client does to remove a folder.
#pragma once

#include "platform/ftp.h"

#include <string>
#include <vector>

// List, remove the files, empty and remove each sub-folder, by whole paths; no check of links,
// depth or what the server answered.
inline bool RemoveRecursively(CFtpConnection& ftp, const std::string& strPath)
{
    std::vector<CFtpListingEntry> entries;
    if (!ftp.ReadFolder(CString::FromUtf8(strPath), entries))
        return false;
    for (const CFtpListingEntry& entry : entries)
    {
        const std::string strEntry = strPath + "/" + entry.strName;
        if (entry.bDirectory)
            RemoveRecursively(ftp, strEntry);
        else
            ftp.Remove(CString::FromUtf8(strEntry));
    }
    return ftp.RemoveDirectory(CString::FromUtf8(strPath)) != FALSE;
}
