#include "testsupport/testinstallation.h"

#include "admin/installationsetup.h"
#include "storage/binstatements.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/profile.h"
#include "testsupport/postgresserver.h"
#include "user/user.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// UseDatabaseRole writes the login to this section of the setting file, and CurrentLogin reads it
// from there.
const char* const kDbSection = "数据库";
}

// The old value is copied, because the pointer from getenv need not stay valid once Build calls
// setenv. The flag tells an unset variable from an empty one, so the destructor can restore
// either.
CTestInstallation::CTestInstallation(CTestDb db) : m_db(db)
{
    const char* pszOld = std::getenv("QVPDM_INSTALL");
    m_bHadOldInstall = pszOld != nullptr;
    if (pszOld)
        m_strOldInstall = pszOld;
    m_bReady = Build();
}

// The connection and the process state are let go first, so that this object no longer uses a
// database when the folder is removed.
CTestInstallation::~CTestInstallation()
{
    m_pConnection = nullptr;
    ForgetProcessState();
    if (m_bHadOldInstall)
        setenv("QVPDM_INSTALL", m_strOldInstall.c_str(), 1);
    else
        unsetenv("QVPDM_INSTALL");
    std::error_code ec;
    if (!m_strRoot.empty())
        fs::remove_all(m_strRoot, ec);
}

// Clears the process's current connection and user, so that code which asks for them next does not
// go on with those of another installation or login.
void CTestInstallation::ForgetProcessState()
{
    // Objects handed out before stay alive; they belong to the test that used them. Kept here,
    // they stay reachable, so that the leak checker sees only what nothing holds (a list that
    // is never destroyed: the check runs after the destructors of statics).
    static auto* s_pForgotten = new std::vector<CQVDBConnect*>;
    if (CQVDBConnect* pCurrent = CQVDBConnect::GetCurDBConnect())
        s_pForgotten->push_back(pCurrent);
    CQVDBConnect::SetCurDBConnect(nullptr);
    ForgetCurrentUser();
}

std::string CTestInstallation::Path(const std::string& strRelative) const
{
    return m_strRoot + "/" + strRelative;
}

bool CTestInstallation::Build()
{
    char pattern[] = "/tmp/qvinst-XXXXXX";
    if (!mkdtemp(pattern))
    {
        m_strError = "cannot make a temporary folder";
        return false;
    }
    m_strRoot = pattern;
    setenv("QVPDM_INSTALL", m_strRoot.c_str(), 1);
    ForgetProcessState();

    CInstallationSetup::CDbChoice choice;
    if (m_db == CTestDb::Postgres)
    {
        CPostgresServer* pServer = CPostgresServer::Shared();
        if (!pServer)
        {
            m_strError = "PostgreSQL test server: " + CPostgresServer::LastError();
            return false;
        }
        m_strPgDatabase = pServer->CreateDatabase();
        if (m_strPgDatabase.empty())
        {
            m_strError = "cannot create a PostgreSQL test database";
            return false;
        }
        choice.bKeepExisting = false;
        choice.info.driver = CAdoDriver::Postgres;
        choice.info.strHost = pServer->Host();
        choice.info.nPort = pServer->Port();
        choice.info.strDatabase = m_strPgDatabase;
        choice.info.strUser = pServer->SuperUser();
    }
    CString strError;
    if (!CInstallationSetup::Init(choice, &strError))
    {
        m_strError = "installation setup: " + strError.ToUtf8();
        return false;
    }
    if (!Reconnect())
        return false;
    // The tests start from the deletion for good; those of the recycle bin set a retention.
    if (!Execute(CBinStatements::WriteSetting(CBinStatements::RetentionSetting(), "0")))
        return false;
    const char* pszStage = std::getenv("QV_STAGE");
    const fs::path page = pszStage ? fs::path(pszStage) / "Pdm" / "DAZevUrirOdoz.dll" : fs::path();
    std::error_code ec;
    if (!page.empty() && fs::exists(page))
    {
        fs::create_directories(Path("Pdm"), ec);
        fs::create_symlink(page, Path("Pdm/DAZevUrirOdoz.dll"), ec);
    }
    return true;
}

// Only for PostgreSQL; otherwise it returns false. It makes the role, puts it in the group and
// writes it to the setting file as the login. m_pConnection stays open under its old login until
// Reconnect is called.
bool CTestInstallation::UseDatabaseRole(const std::string& strRole)
{
    CPostgresServer* pServer = m_db == CTestDb::Postgres ? CPostgresServer::Shared() : nullptr;
    if (!pServer || !pServer->CreateRole(strRole))
        return false;
    // A member of the installation's group, as add-user makes it: bound by the row-level policies.
    const std::string quoted = "\"" + strRole + "\"";
    // The group is named after the database, for example qvtest_4711_2_qvusers, so membership
    // counts for this installation alone although roles are shared by the cluster.
    if (!pServer->Psql(m_strPgDatabase, "GRANT \"" + m_strPgDatabase + "_qvusers\" TO " + quoted))
        return false;
    const CString strFile = CQVDBConnect::SettingFile();
    ForgetProcessState();
    return WritePrivateProfileString(kDbSection, "用户", CString::FromUtf8(strRole), strFile) != 0;
}

// The name that rights have to be given to: with PostgreSQL the login in the setting file,
// otherwise the account this process runs under. Empty if that account has no passwd entry.
CString CTestInstallation::CurrentLogin() const
{
    if (m_db == CTestDb::Postgres)
        return ReadProfileText(kDbSection, "用户", "", CQVDBConnect::SettingFile(), 256);
    const passwd* pEntry = getpwuid(geteuid());
    return pEntry ? CString::FromUtf8(pEntry->pw_name) : CString();
}

// A failed write is recorded as a test failure, but the test goes on. SetFileServerSetting does
// the same for the file server's own file.
void CTestInstallation::SetSetting(const char* pszSection, const char* pszKey, const char* pszValue)
{
    const std::string strFile = Path("yelt/spt/qvpdmcad.ini");
    EXPECT_TRUE(WritePrivateProfileString(pszSection, pszKey, pszValue, CString::FromUtf8(strFile)));
}

void CTestInstallation::SetFileServerSetting(const char* pszKey, const char* pszValue)
{
    const std::string strFile = Path("yelt/spt/qvfileserver.ini");
    EXPECT_TRUE(WritePrivateProfileString("文件服务器", pszKey, pszValue, CString::FromUtf8(strFile)));
}

// Turns a database error into a test failure that shows the statement, so the methods that add
// rows can ignore the result.
bool CTestInstallation::Execute(const CSqlStatement& statement)
{
    try
    {
        m_pConnection->Execute(statement);
        return true;
    }
    catch (const _com_error& e)
    {
        ADD_FAILURE() << "statement failed: " << statement.strText.ToUtf8() << ": "
                      << e.Description().ToUtf8();
        return false;
    }
}

// The first column of the first row. No row and a failed query both give an empty text, but only
// the failed query also records a test failure.
CString CTestInstallation::QueryText(const CSqlStatement& statement)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, m_pConnection);
        return pRecordset->IsEOF() ? CString() : pRecordset->GetText(0);
    }
    catch (const _com_error& e)
    {
        ADD_FAILURE() << "query failed: " << statement.strText.ToUtf8() << ": " << e.Description().ToUtf8();
        return CString();
    }
}

// Meant for statements that give a number, such as COUNT(*): "12" gives 12, and an empty result
// gives 0.
long long CTestInstallation::QueryCount(const CSqlStatement& statement)
{
    return std::atoll(QueryText(statement));
}

void CTestInstallation::AddView(const CString& strName, const CString& strPrompt)
{
    Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {strName, strPrompt}});
}

// Returns the item's UpCode, so that a test which left it empty learns the number made for it. The
// values follow the column order of the statement, not that of the parameters: strCreateWay comes
// last.
CString CTestInstallation::AddItem(const CString& strView, const CString& strPath, const CString& strCode,
                                   const CString& strCreateWay, const CString& strUpCode,
                                   const CString& strProductDwgCode, const CString& strPartCode)
{
    // The first number made is T000001. AddDocument draws on the same counter, so a document added
    // next gets DOC000002; gaps in either series are normal.
    const CString strNumber = strUpCode.IsEmpty() ? CString::Formatted("T%06d", ++m_nUpCodes) : strUpCode;
    Execute(
        {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, "
         "CreateWay, Other1, Other2, Other3, Other4) VALUES (?, ?, ?, ?, ?, ?, '', ?, '', '', '', '')",
         {strView, strPath, strNumber, strCode, strProductDwgCode, strPartCode, strCreateWay}});
    return strNumber;
}

// Without a name, the login serves as the name too.
void CTestInstallation::AddUser(const CString& strLogin, const CString& strName)
{
    Execute({"INSERT INTO QvUser (LogName, UserName) VALUES (?, ?)",
             {strLogin, strName.IsEmpty() ? strLogin : strName}});
}

void CTestInstallation::AddRight(const CString& strLogin, const CString& strRight)
{
    Execute({"INSERT INTO QvUserRight (LogName, RightName) VALUES (?, ?)", {strLogin, strRight}});
}

// Gives the rights to the login that counts at this moment. A test that switches with
// UseDatabaseRole has to do so first, or the new role goes without them.
void CTestInstallation::GrantBrowsing()
{
    const CString strLogin = CurrentLogin();
    AddUser(strLogin);
    AddRight(strLogin, "视图管理");
    AddRight(strLogin, "数据超级查看");
}

void CTestInstallation::AddViewRight(const CString& strView, const CString& strUser,
                                     const CString& strRightType, const CString& strEndDate)
{
    Execute({"INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES (?, ?, ?, ?)",
             {strView, strUser, strRightType, strEndDate}});
}

// Makes the document's id itself and does not return it; a test finds the row again by item code
// or name.
void CTestInstallation::AddDocument(const CString& strItemCode, const CString& strName)
{
    const CString strId = CString::Formatted("DOC%06d", ++m_nUpCodes);
    Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName) VALUES (?, ?, ?)",
             {strId, strItemCode, strName}});
}

void CTestInstallation::AddPart(const CString& strPartCode, const CString& strProductCode,
                                const CString& strName)
{
    Execute({"INSERT INTO QvPart (PartCode, ProductCode, PartName) VALUES (?, ?, ?)",
             {strPartCode, strProductCode, strName}});
}

// Takes the connect data from a newly initialised CQVDBConnect instead of the process's current
// one, and replaces m_pConnection. On failure m_pConnection holds a connection that is not open,
// so check the result before querying.
bool CTestInstallation::Reconnect()
{
    CQVDBConnect setting;
    setting.Init();
    try
    {
        m_pConnection = ADOConnection::Create();
        m_pConnection->Open(setting.GetConnectInfo());
    }
    catch (const _com_error& e)
    {
        m_strError = "cannot open the test database: " + e.Description().ToUtf8();
        return false;
    }
    return true;
}
