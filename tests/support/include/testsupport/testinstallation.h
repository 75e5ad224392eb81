// A temporary installation for tests: <root>/yelt/spt/qvpdmcad.ini and qvdbconnect.ini,
// <root>/data/pdm.sqlite (or a fresh database on the shared test PostgreSQL server) with the full
// schema, <root>/fileserver/, and <root>/Pdm/DAZevUrirOdoz.dll linked from $QV_STAGE when built.
// QVPDM_INSTALL points at it while the object lives; the process's current database connection
// and current user are forgotten on construction and destruction, so each test starts afresh.
//
//     CTestInstallation inst;                      // SQLite
//     CTestInstallation pg(CTestDb::Postgres);     // skip first if !CPostgresServer::Available()
//     ASSERT_TRUE(inst.IsReady()) << inst.Error();
//     inst.AddView("设计视图", "设计");
//     inst.AddItem("设计视图", "设计视图", "A");    // top-level item A
//     inst.AddItem("设计视图", "A\\", "B");         // B below A
//     inst.AddUser(inst.CurrentLogin()); inst.AddRight(inst.CurrentLogin(), "视图管理");
//
// Texts are GBK (narrow literals are GBK in this build). Helpers record a gtest failure when the
// statement fails.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <string>

enum class CTestDb
{
    Sqlite,
    Postgres
};

class CTestInstallation
{
public:
    explicit CTestInstallation(CTestDb db = CTestDb::Sqlite);
    ~CTestInstallation();
    CTestInstallation(const CTestInstallation&) = delete;
    CTestInstallation& operator=(const CTestInstallation&) = delete;

    bool IsReady() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    CTestDb Db() const { return m_db; }

    const std::string& Root() const { return m_strRoot; }   // UTF-8 file-system path
    std::string Path(const std::string& strRelative) const; // "yelt/spt/qvpdmcad.ini" style
    std::string FileServerRoot() const { return Path("fileserver"); }

    // The login that GetCurrentUser will find: the OS account (SQLite) or the session role
    // (PostgreSQL; the role the installation connects as).
    CString CurrentLogin() const;

    // PostgreSQL only: makes the installation connect as another login role (created when
    // missing, a member of the installation's group as add-user makes it, so the server's policies
    // bind it), so the session user differs. False on failure.
    bool UseDatabaseRole(const std::string& strRole);

    // Writes a key of the installation's qvpdmcad.ini (GBK).
    void SetSetting(const char* pszSection, const char* pszKey, const char* pszValue);
    // Writes a key of the installation's file-server setting (qvfileserver.ini, GBK).
    void SetFileServerSetting(const char* pszKey, const char* pszValue);

    // Data helpers, each one statement. AddItem makes an UpCode when none is given.
    void AddView(const CString& strName, const CString& strPrompt);
    CString AddItem(const CString& strView, const CString& strPath, const CString& strCode,
                    const CString& strCreateWay = "H", const CString& strUpCode = CString(),
                    const CString& strProductDwgCode = CString(), const CString& strPartCode = CString());
    void AddUser(const CString& strLogin, const CString& strName = CString());
    void AddRight(const CString& strLogin, const CString& strRight);
    // Makes the current login a user holding the rights that load and maintain every view's tree.
    void GrantBrowsing();
    void AddViewRight(const CString& strView, const CString& strUser, const CString& strRightType = "维护",
                      const CString& strEndDate = CString());
    void AddDocument(const CString& strItemCode, const CString& strName = "doc");
    void AddPart(const CString& strPartCode, const CString& strProductCode, const CString& strName);

    // Runs a statement on the installation's database; false (and a gtest failure) when it fails.
    bool Execute(const CSqlStatement& statement);
    // First column of the first row as text ("" when none).
    CString QueryText(const CSqlStatement& statement);
    long long QueryCount(const CSqlStatement& statement);
    // Forgets the process's current connection and user, as construction and destruction do.
    // The objects stay alive and reachable (tests may still hold them; the leak checker sees them).
    static void ForgetProcessState();

    // A connection of its own to the installation's database.
    _ConnectionPtr Connection() const { return m_pConnection; }
    // Opens that connection again (after the server went away and came back); false on failure.
    bool Reconnect();

private:
    bool Build();
    bool WriteDbSetting();

    CTestDb m_db;
    bool m_bReady = false;
    std::string m_strError;
    std::string m_strRoot;
    std::string m_strPgDatabase;
    std::string m_strOldInstall;
    bool m_bHadOldInstall = false;
    _ConnectionPtr m_pConnection;
    int m_nUpCodes = 0;
};
