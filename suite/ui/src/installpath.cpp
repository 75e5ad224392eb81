/*
 * Copies the path from QvInstallPath into the caller's buffer, which is emptied first so that a
 * failure leaves no old text.
 */
#include "ui/installpath.h"

#include "platform/install.h"

#include <cstring>

BOOL ResolveInstallPath(const char* pszRelative, char* pszFullPath, int nBufferSize)
{
    if (!pszFullPath || nBufferSize <= 0)
        return FALSE;
    pszFullPath[0] = '\0';
    const CString strFull = QvInstallPath(pszRelative ? pszRelative : "");
    // The terminating zero needs a byte: length 259 fits in 260, length 260 does not.
    if (strFull.GetLength() >= nBufferSize)
        return FALSE;
    std::memcpy(pszFullPath, strFull.GetString(), static_cast<size_t>(strFull.GetLength()) + 1);
    return TRUE;
}
