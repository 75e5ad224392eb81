// The PDM database connection of the process.
//
// The setting lives in <install>/yelt/spt/qvdbconnect.ini (GBK), section "数据库":
//   类型=SQLite | PostgreSQL        (default SQLite)
//   文件=data\pdm.sqlite            SQLite file relative to the installation (default data\pdm.sqlite)
//   主机=, 端口=5432, 数据库=, 用户=  PostgreSQL server, database and role
// No password is ever read from or written to a file of ours: libpq's password file or
// environment supplies it when the server asks.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

// The enumerated data systems; the PDM database is 0.
enum QVDataSystem
{
    QVDS_PDM = 0
};

class CQVDBConnect
{
public:
    CQVDBConnect();
    ~CQVDBConnect();
    CQVDBConnect(const CQVDBConnect&) = delete;
    CQVDBConnect& operator=(const CQVDBConnect&) = delete;

    // The current connection object of the process, or null. The first object whose ConnectPDM
    // succeeds becomes current; callers never delete it.
    static CQVDBConnect* GetCurDBConnect();
    // Makes another object current (null: none). The previous one is not deleted.
    static void SetCurDBConnect(CQVDBConnect* pConnect);
    // The connection every client takes: the current object, else a new one after Init and
    // ConnectPDM, which then becomes current and lives for the process. Null when that fails; the
    // failed object is deleted and its reason goes to pstrError when given.
    static CQVDBConnect* ObtainPdmConnection(CString* pstrError = nullptr);

    // Reads the installation's database setting; nonzero on success (a missing file means the
    // defaults). 0 for an unknown database kind.
    int Init();
    // Opens the database; nonzero on success. A missing SQLite file is a failure (the reason goes
    // to GetLastError), it is never created here.
    int ConnectPDM();

    // The ADO connection of the PDM database (null before ConnectPDM succeeded).
    _ConnectionPtr GetPtrPDM() const { return m_pConnection; }

    // Runs a count statement and returns its count; -1 when the statement fails (the error goes
    // to GetLastError). Callers comparing with "< 1" or "> 0" thus see "none".
    int GetRecordCount(const CSqlStatement& statement, const char* pszSystem);
    // Runs an insert, update or delete: nonzero on success, 0 on failure (reported in
    // GetLastError). A statement that matched no row still succeeds.
    int ExecuteSQLStatement(const CSqlStatement& statement, const char* pszSystem);
    int ExecuteSQLStatement(const CSqlStatement& statement, int nSystem);
    // First column of the first row as text; empty when there is no row, the value is null, or
    // the statement fails (reported in GetLastError).
    CString GetSelectItemData(const CSqlStatement& statement, const char* pszSystem);
    // The database server's current date as "YYYYMMDD" (never the client's clock), the format of
    // stored dates. Empty when the server cannot be asked: callers must not take an empty date for
    // "no end".
    CString FetchServerDate(int nSystem);
    // The server's current local time as "YYYYMMDD HH:MM:SS" (sorts as text); empty when the
    // server cannot be asked.
    CString FetchServerTime(int nSystem);

    // What a failed write tells its user. A write the server refused for want of a right (SQLSTATE
    // 42501: a missing privilege, a row-level policy or the check behind it) is one message saying
    // so, whichever statement it was; anything else is the driver's text.
    static bool IsRightRefusal(const _com_error& e);
    static CString WriteFailureText(const _com_error& e);
    static const char* const kRightMissing;

    // A write that waited for a lock longer than LockWaitSeconds() (SQLSTATE 55P03; the setting
    // 锁等待秒数 of [数据库], 10 by default): LockWaitFailure ends the open transaction and says
    // which sessions hold locks on the installation's tables (login, process, since when).
    static bool IsLockTimeout(const _com_error& e);
    int LockWaitSeconds() const { return m_nLockWaitSeconds; }
    CString LockWaitFailure();

    // Text of the last failure (GBK), empty after a success.
    const CString& GetLastError() const { return m_strLastError; }
    const CAdoConnectInfo& GetConnectInfo() const { return m_info; }
    // Full path of the setting file.
    static CString SettingFile();

    // Whether recordsets are closed before they are released (callers copy it).
    int CloseRecordsets = 1;

private:
    bool IsPdm(const char* pszSystem) const;
    void SetError(const CString& text);
    int RunStatement(const CSqlStatement& statement);

    CAdoConnectInfo m_info;
    _ConnectionPtr m_pConnection;
    CString m_strLastError;
    bool m_bInitDone = false;
    int m_nLockWaitSeconds = 10;
};
