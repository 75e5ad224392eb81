// Where the installation lies: the host, the plug-ins and the settings share one folder.
#pragma once

#include "platform/cstring.h"

// The installation folder, without a trailing '/': $QVPDM_INSTALL when set and not empty, else the
// folder above the one holding this library (<install>/lib/libqvcore.so -> <install>).
CString QvInstallRoot();

// The root joined with an install-relative path written with backslashes ("yelt\\spt\\x.ini").
CString QvInstallPath(const char* relative);
