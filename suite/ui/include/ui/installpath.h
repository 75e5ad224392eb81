// Full paths inside the installation.
#pragma once

#include "platform/types.h"

constexpr int QV_MAX_PATH = 260;

// Writes the full path of an install-relative path ("Pdm\\x.dll") into the buffer, at most
// nBufferSize - 1 bytes and a terminating zero. A path that does not fit is never cut short
// (a cut path names another file): the buffer is then left empty and FALSE returned.
BOOL ResolveInstallPath(const char* pszRelative, char* pszFullPath, int nBufferSize = QV_MAX_PATH);
