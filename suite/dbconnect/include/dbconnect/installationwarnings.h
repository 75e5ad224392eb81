// What makes an installation unsafe for its users as it lies on disk, said by the host and the
// admin tool at start: settings that other accounts may rewrite (they name the database and the
// file server a password goes to), and an SQLite database that other accounts may write or that
// lies on a network file system. SQLite has no server to hold anyone to the rights: a shared
// installation belongs on PostgreSQL.
#pragma once

#include "platform/cstring.h"

#include <vector>

class CInstallationWarnings
{
public:
    // One Chinese line (GBK) per finding; empty when there is nothing to say.
    static std::vector<CString> Collect();
    // The name of a network file system by its statfs type ("NFS", "CIFS", ...); null for others.
    static const char* NetworkFileSystem(long long nType);
};
