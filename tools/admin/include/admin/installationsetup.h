// Makes an installation ready: its settings files, its database with the schema, the folder that
// stands in for the file server, and the object page plug-in the view loads.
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

    // Runs every step for the installation at QvInstallRoot(): the database is opened (and given
    // the schema when it has none) before any setting is written, so a database that cannot be
    // reached leaves the settings as they were. False with the reason in *pError.
    static bool Init(const CDbChoice& choice, CString* pError);

    // Opens the installation's database as its setting says and checks that it holds the schema;
    // null with a message that names the database and what to do.
    static _ConnectionPtr OpenDatabase(CString* pError);

    // Links the programs' own object page plug-in into the installation when it has none; false
    // with what is missing when neither has it.
    static bool InstallObjectPage(CString* pError);

    // Removes everything below the file server's Qv/Resource folder (the folder itself stays), on
    // the local folder or the FTP server the setting names.
    static bool ClearResourceFolders(CString* pError);
    // The database as a user knows it: the SQLite file, or the PostgreSQL database and server.
    static CString DescribeDatabase(const CAdoConnectInfo& info);

private:
    static bool MakeFolders(CString* pError);
    static bool ChooseDatabase(const CDbChoice& choice, CAdoConnectInfo* pInfo, CString* pError);
    static bool CreateDatabase(const CAdoConnectInfo& info, CString* pError);
    static bool WriteDbSetting(const CDbChoice& choice, CString* pError);
    static bool WriteViewSettings(CString* pError);
};
