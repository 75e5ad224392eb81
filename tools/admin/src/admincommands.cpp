#include "admin/admincommands.h"

#include "admin/admininput.h"

#include <cstdlib>

namespace
{
const char* const kMaintain = "维护";

void RequireName(const CString& strName, const char* pszWhat)
{
    if (CAdminInput::IsBlank(strName))
        throw CAdminError{CString(pszWhat) + "不能为空"};
}

CString ShownDate(const CString& strDate)
{
    if (strDate.IsEmpty())
        return "无期限";
    if (strDate.GetLength() != 8)
        return strDate;
    return strDate.Left(4) + "-" + strDate.Mid(4, 2) + "-" + strDate.Mid(6, 2);
}
} // namespace

CAdminCommands::CAdminCommands(const _ConnectionPtr& pConnection, FILE* pOut)
    : m_pConnection(pConnection), m_pOut(pOut)
{
}

long long CAdminCommands::Count(const CSqlStatement& statement)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, m_pConnection);
    return pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
}

void CAdminCommands::Print(const CString& strLine)
{
    std::fprintf(m_pOut, "%s\n", strLine.ToUtf8().c_str());
}

CString CAdminCommands::FirstText(const CSqlStatement& statement)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, m_pConnection);
    return pRecordset->IsEOF() ? CString() : pRecordset->GetText(0);
}

// Names compare ignoring letter case; what is written takes the registered spelling.
CString CAdminCommands::RequireUser(const CString& strLogin)
{
    RequireName(strLogin, "登录名");
    const CString strRegistered = FirstText({"SELECT LogName FROM QvUser WHERE LogName = ?", {strLogin}});
    if (strRegistered.IsEmpty())
        throw CAdminError{CString("用户 ") + strLogin + " 不存在 (先用 add-user 登记)"};
    return strRegistered;
}

CString CAdminCommands::RequireView(const CString& strView)
{
    RequireName(strView, "视图名称");
    const CString strDefined = FirstText({"SELECT ViewName FROM ViewManage WHERE ViewName = ?", {strView}});
    if (strDefined.IsEmpty())
        throw CAdminError{CString("视图 ") + strView + " 不存在"};
    return strDefined;
}

void CAdminCommands::AddUser(const CString& strLogin, const CString& strName)
{
    RequireName(strLogin, "登录名");
    if (Count({"SELECT count(*) FROM QvUser WHERE LogName = ?", {strLogin}}) > 0)
        throw CAdminError{CString("用户 ") + strLogin + " 已存在"};
    const CString strShown = CAdminInput::IsBlank(strName) ? strLogin : strName;
    m_pConnection->Execute({"INSERT INTO QvUser (LogName, UserName) VALUES (?, ?)", {strLogin, strShown}});
    Print(CString("已登记用户 ") + strLogin + " (" + strShown + ")");
}

void CAdminCommands::Grant(const CString& strTyped, const CString& strRight)
{
    const CString strLogin = RequireUser(strTyped);
    RequireName(strRight, "权限名称");
    if (!CAdminInput::IsKnownRight(strRight))
        throw CAdminError{CString("没有权限 ") + strRight + " (系统的权限: " + CAdminInput::KnownRights() +
                          ")"};
    if (Count({"SELECT count(*) FROM QvUserRight WHERE LogName = ? AND RightName = ?",
               {strLogin, strRight}}) > 0)
        throw CAdminError{CString("用户 ") + strLogin + " 已有权限 " + strRight};
    m_pConnection->Execute(
        {"INSERT INTO QvUserRight (LogName, RightName) VALUES (?, ?)", {strLogin, strRight}});
    Print(CString("用户 ") + strLogin + " 得到权限 " + strRight);
}

void CAdminCommands::Revoke(const CString& strTyped, const CString& strRight)
{
    const CString strLogin = RequireUser(strTyped);
    RequireName(strRight, "权限名称");
    const long nRows = m_pConnection->Execute(
        {"DELETE FROM QvUserRight WHERE LogName = ? AND RightName = ?", {strLogin, strRight}});
    if (nRows < 1)
        throw CAdminError{CString("用户 ") + strLogin + " 没有权限 " + strRight};
    Print(CString("用户 ") + strLogin + " 不再有权限 " + strRight);
}

void CAdminCommands::GrantView(const CString& strTypedView, const CString& strTyped, const CString& strUntil)
{
    const CString strView = RequireView(strTypedView);
    const CString strLogin = RequireUser(strTyped);
    if (!strUntil.IsEmpty() && !CAdminInput::IsDate(strUntil.View()))
        throw CAdminError{CString("--until ") + strUntil + " 不是日期 (YYYYMMDD, 例如 20301231)"};
    // One row per grant: an earlier row of the same grant would otherwise decide the end date.
    m_pConnection->BeginTrans();
    try
    {
        m_pConnection->Execute(
            {"DELETE FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
             {strView, strLogin, kMaintain}});
        m_pConnection->Execute(
            {"INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES (?, ?, ?, ?)",
             {strView, strLogin, kMaintain, strUntil}});
        m_pConnection->CommitTrans();
    }
    catch (...)
    {
        m_pConnection->RollbackTrans();
        throw;
    }
    Print(CString("用户 ") + strLogin + " 可维护视图 " + strView + ", 期限: " + ShownDate(strUntil));
}

void CAdminCommands::RevokeView(const CString& strTypedView, const CString& strTyped)
{
    const CString strView = RequireView(strTypedView);
    const CString strLogin = RequireUser(strTyped);
    const long nRows = m_pConnection->Execute(
        {"DELETE FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
         {strView, strLogin, kMaintain}});
    if (nRows < 1)
        throw CAdminError{CString("用户 ") + strLogin + " 没有视图 " + strView + " 的维护权限"};
    Print(CString("用户 ") + strLogin + " 不再可维护视图 " + strView);
}

void CAdminCommands::List(const CString& strToday)
{
    Print("用户:");
    _RecordsetPtr pUsers = ADORecordset::Create();
    const bool bSqlite = m_pConnection->GetDriver() == CAdoDriver::Sqlite;
    pUsers->Open({CString("SELECT u.LogName, u.UserName, u.Department, (SELECT ") +
                  (bSqlite ? "group_concat(r.RightName, ', ')" : "string_agg(r.RightName::text, ', ')") +
                  " FROM QvUserRight r WHERE r.LogName = u.LogName) FROM QvUser u ORDER BY u.LogName"},
                 m_pConnection);
    for (; !pUsers->IsEOF(); pUsers->MoveNext())
    {
        CString strLine = CString("  ") + pUsers->GetText(0) + " (" + pUsers->GetText(1) + ")";
        if (!pUsers->GetText(2).IsEmpty())
            strLine += CString(" ") + pUsers->GetText(2);
        const CString strRights = pUsers->GetText(3);
        strLine += CString("  权限: ") + (strRights.IsEmpty() ? CString("无") : strRights);
        Print(strLine);
    }
    Print("视图:");
    _RecordsetPtr pViews = ADORecordset::Create();
    pViews->Open({"SELECT v.ViewName, (SELECT count(*) FROM QvresAll_View i WHERE i.ViewName = v.ViewName) "
                  "FROM ViewManage v ORDER BY v.ViewName"},
                 m_pConnection);
    for (; !pViews->IsEOF(); pViews->MoveNext())
        Print(CString("  ") + pViews->GetText(0) + "  " + pViews->GetText(1) + " 项");
    Print("视图维护权限:");
    _RecordsetPtr pGrants = ADORecordset::Create();
    pGrants->Open(
        {"SELECT ViewName, UserName, RightType, EndDate FROM ViewRightManage ORDER BY ViewName, UserName"},
        m_pConnection);
    for (; !pGrants->IsEOF(); pGrants->MoveNext())
    {
        const CString strEnd = pGrants->GetText(3);
        CString strLine = CString("  ") + pGrants->GetText(0) + "  " + pGrants->GetText(1) + "  " +
                          pGrants->GetText(2) + "  期限: " + ShownDate(strEnd);
        if (!strEnd.IsEmpty() && strEnd.CompareNoCase(strToday) < 0)
            strLine += " (已过期)";
        Print(strLine);
    }
}
