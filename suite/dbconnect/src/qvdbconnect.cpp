#include "dbconnect/qvdbconnect.h"

#include "platform/install.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
CQVDBConnect* g_pCurrent = nullptr;

const char* const kSection = "数据库";
const char* const kDefaultSqliteFile = "data\\pdm.sqlite";

CString ReadSetting(const CString& strFile, const char* pszKey, const char* pszDefault)
{
    return ReadProfileText(kSection, pszKey, pszDefault, strFile, 1024).Trim();
}
} // namespace

CQVDBConnect::CQVDBConnect() = default;

CQVDBConnect::~CQVDBConnect()
{
    // Only the current object clears the pointer: deleting another one leaves the connection in
    // use alone, and no deleted object stays current.
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}

CQVDBConnect* CQVDBConnect::GetCurDBConnect()
{
    return g_pCurrent;
}

void CQVDBConnect::SetCurDBConnect(CQVDBConnect* pConnect)
{
    g_pCurrent = pConnect;
}

CQVDBConnect* CQVDBConnect::ObtainPdmConnection(CString* pstrError)
{
    if (g_pCurrent)
        return g_pCurrent;
    auto* pConnect = new CQVDBConnect;
    if (!pConnect->Init() || !pConnect->ConnectPDM())
    {
        // The text is copied out before the delete, since it lives in the object.
        if (pstrError)
            *pstrError = pConnect->GetLastError().IsEmpty() ? CString("未知原因") : pConnect->GetLastError();
        delete pConnect;
        return nullptr;
    }
    g_pCurrent = pConnect;
    return pConnect;
}

CString CQVDBConnect::SettingFile()
{
    return QvInstallPath("yelt\\spt\\qvdbconnect.ini");
}

int CQVDBConnect::Init()
{
    const CString strFile = SettingFile();
    const CString strKind = ReadSetting(strFile, "类型", "SQLite");
    CAdoConnectInfo info;
    if (strKind.CompareNoCase("SQLite") == 0)
    {
        info.driver = CAdoDriver::Sqlite;
        // An absolute path names the file as it stands; otherwise it lies below the installation.
        const CString strSqlite = ReadSetting(strFile, "文件", kDefaultSqliteFile);
        info.strSqliteFile =
            strSqlite.GetLength() > 0 && strSqlite.GetAt(0) == '/' ? strSqlite : QvInstallPath(strSqlite);
    }
    else if (strKind.CompareNoCase("PostgreSQL") == 0)
    {
        info.driver = CAdoDriver::Postgres;
        info.strHost = ReadSetting(strFile, "主机", "");
        info.nPort = std::atoi(ReadSetting(strFile, "端口", "5432"));
        info.strDatabase = ReadSetting(strFile, "数据库", "");
        info.strUser = ReadSetting(strFile, "用户", "");
        m_nLockWaitSeconds = std::max(1, std::atoi(ReadSetting(strFile, "锁等待秒数", "10")));
    }
    else
    {
        SetError(CString("数据库设置 ") + strFile + " 中的类型 " + strKind +
                 " 未知 (应为 SQLite 或 PostgreSQL)");
        return 0;
    }
    m_info = info;
    m_bInitDone = true;
    m_strLastError.Empty();
    return 1;
}

int CQVDBConnect::ConnectPDM()
{
    if (!m_bInitDone)
    {
        SetError("ConnectPDM before Init");
        return 0;
    }
    _ConnectionPtr pConnection = ADOConnection::Create();
    try
    {
        pConnection->Open(m_info);
    }
    catch (const _com_error& e)
    {
        SetError(e.Description()); // the caller says which database failed
        return 0;
    }
    m_pConnection = pConnection;
    m_strLastError.Empty();
    if (!g_pCurrent)
        g_pCurrent = this;
    return 1;
}

bool CQVDBConnect::IsPdm(const char* pszSystem) const
{
    // A null name counts as the PDM database, so the callers that append pszSystem to an error
    // text have a real string there.
    return pszSystem == nullptr || CString(pszSystem).CompareNoCase("PDM") == 0;
}

// The caller decides how to show the failure; printing it here as well made every problem two lines.
void CQVDBConnect::SetError(const CString& text)
{
    m_strLastError = text;
}

const char* const CQVDBConnect::kRightMissing =
    "没有维护该视图的权限：数据库服务器拒绝了这次修改，什么也没有保存。"
    "权限可能已被收回或已过期，请刷新视图或与系统管理员联系。";

bool CQVDBConnect::IsRightRefusal(const _com_error& e)
{
    return e.SqlState() == "42501";
}

CString CQVDBConnect::WriteFailureText(const _com_error& e)
{
    if (IsLockTimeout(e))
        return "等待别的会话占着的锁超时, 什么也没有保存。请稍后再试。";
    return IsRightRefusal(e) ? CString(kRightMissing) : e.Description();
}

bool CQVDBConnect::IsLockTimeout(const _com_error& e)
{
    return e.SqlState() == "55P03";
}

CString CQVDBConnect::LockWaitFailure()
{
    CString strText =
        CString::Formatted("等待别的会话占着的锁超过 %d 秒, 什么也没有保存。", m_nLockWaitSeconds);
    if (!m_pConnection)
        return strText;
    try
    {
        m_pConnection->RollbackTrans();
    }
    catch (const _com_error&)
    {
        // The failed statement's transaction is what goes; none may be open.
    }
    try
    {
        // The installation's own function sees every session's start (init makes it).
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open({"SELECT pid, login, since, held FROM qv_lock_holders()"}, m_pConnection);
        CString strHolders;
        CString strFirstPid;
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            const CString strPid = pRecordset->GetText(0);
            const CString strSince = pRecordset->GetText(2);
            if (strFirstPid.IsEmpty())
                strFirstPid = strPid;
            strHolders += CString(strHolders.IsEmpty() ? "" : "; ") + "进程 " + strPid + " (用户 " +
                          pRecordset->GetText(1) +
                          (strSince.IsEmpty() ? CString() : ", 事务开始于 " + strSince + " UTC") +
                          ", 锁: " + pRecordset->GetText(3) + ")";
        }
        if (strFirstPid.IsEmpty())
            return strText + "占着锁的会话已经结束, 请再试一次。";
        return strText + "占着锁的会话: " + strHolders +
               "。请稍后再试, 或由系统管理员结束该会话: SELECT pg_terminate_backend(" + strFirstPid + ")";
    }
    catch (const _com_error&)
    {
        return strText + "请稍后再试。";
    }
}

int CQVDBConnect::RunStatement(const CSqlStatement& statement)
{
    if (!m_pConnection)
    {
        SetError(CString("没有连接数据库, 语句未执行: ") + statement.strText);
        return 0;
    }
    try
    {
        m_pConnection->Execute(statement);
    }
    catch (const _com_error& e)
    {
        if (IsLockTimeout(e))
            SetError(LockWaitFailure());
        else
            SetError(IsRightRefusal(e) ? WriteFailureText(e)
                                       : e.Description() + " [" + statement.strText + "]");
        return 0;
    }
    m_strLastError.Empty();
    return 1;
}

int CQVDBConnect::ExecuteSQLStatement(const CSqlStatement& statement, const char* pszSystem)
{
    if (!IsPdm(pszSystem))
    {
        SetError(CString("不认识的数据系统: ") + pszSystem);
        return 0;
    }
    return RunStatement(statement);
}

int CQVDBConnect::ExecuteSQLStatement(const CSqlStatement& statement, int nSystem)
{
    if (nSystem != QVDS_PDM)
    {
        SetError(CString::Formatted("不认识的数据系统: %d", nSystem));
        return 0;
    }
    return RunStatement(statement);
}

CString CQVDBConnect::GetSelectItemData(const CSqlStatement& statement, const char* pszSystem)
{
    if (!IsPdm(pszSystem))
    {
        SetError(CString("不认识的数据系统: ") + pszSystem);
        return CString();
    }
    if (!m_pConnection)
    {
        SetError(CString("没有连接数据库, 语句未执行: ") + statement.strText);
        return CString();
    }
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, m_pConnection, adOpenForwardOnly, adLockReadOnly, adCmdUnspecified);
        CString strValue;
        if (!pRecordset->IsEOF() && pRecordset->GetFieldCount() > 0)
            strValue = pRecordset->GetText(0);
        pRecordset->Close();
        m_strLastError.Empty();
        return strValue;
    }
    catch (const _com_error& e)
    {
        SetError(e.Description() + " [" + statement.strText + "]");
        return CString();
    }
}

int CQVDBConnect::GetRecordCount(const CSqlStatement& statement, const char* pszSystem)
{
    // GetSelectItemData returns empty text both for no row and for a failure, so m_strLastError
    // tells them apart: "12" gives 12, no row gives 0, a failed statement gives -1. This relies on
    // every path there setting or clearing the error.
    const CString strCount = GetSelectItemData(statement, pszSystem);
    if (!m_strLastError.IsEmpty())
        return -1;
    return std::atoi(strCount);
}

CString CQVDBConnect::FetchServerDate(int nSystem)
{
    if (nSystem != QVDS_PDM)
    {
        SetError(CString::Formatted("不认识的数据系统: %d", nSystem));
        return CString();
    }
    const bool bSqlite = m_info.driver == CAdoDriver::Sqlite;
    const CSqlStatement statement(bSqlite ? "SELECT strftime('%Y%m%d', 'now', 'localtime')"
                                          : "SELECT to_char(current_date, 'YYYYMMDD')");
    return GetSelectItemData(statement, "PDM");
}

CString CQVDBConnect::FetchServerTime(int nSystem)
{
    if (nSystem != QVDS_PDM)
    {
        SetError(CString::Formatted("不认识的数据系统: %d", nSystem));
        return CString();
    }
    const bool bSqlite = m_info.driver == CAdoDriver::Sqlite;
    const CSqlStatement statement(bSqlite ? "SELECT strftime('%Y%m%d %H:%M:%S', 'now', 'localtime')"
                                          : "SELECT to_char(localtimestamp, 'YYYYMMDD HH24:MI:SS')");
    return GetSelectItemData(statement, "PDM");
}
