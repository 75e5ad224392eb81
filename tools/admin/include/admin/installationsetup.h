// Makes an installation ready: its settings files, its database with the schema, and the folder
// that stands in for the file server.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

class CInstallationSetup
{
public:
    // The database setting to write; when bKeepExisting and qvdbconnect.ini exists, that file wins.
    struct CDbChoice
    {
        bool bKeepExisting = true;
        CAdoConnectInfo info; // strSqliteFile relative to the installation, e.g. "data\\pdm.sqlite"
    };

    // Runs every step for the installation at QvInstallRoot(). False with the reason in *pError.
    static bool Init(const CDbChoice& choice, CString* pError);

    // Opens the installation's database as its setting says (the SQLite file must exist).
    static _ConnectionPtr OpenDatabase(CString* pError);

private:
    static bool WriteDbSetting(const CDbChoice& choice, CString* pError);
    static bool WriteViewSettings(CString* pError);
    static bool MakeFolders(CString* pError);
    static bool CreateDatabase(CString* pError);
};
