#include "admin/admincommands.h"

#include "admin/admininput.h"
#include "admin/terminaltext.h"
#include "storage/pdmschema.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/calendardate.h"
#include "platform/install.h"
#include "platform/profile.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/viewwritetransaction.h"
#include "storage/viewstatements.h"
#include "savefile/itemfolderremover.h"
#include "savefile/plainname.h"
#include "user/user.h"
#include "storage/itemrules.h"
#include "storage/userstatements.h"
#include "storage/viewadminstatements.h"

#include <cstdlib>

namespace
{
void RequireName(const CString& strName, const char* pszWhat)
{
    // A name made of spaces alone is refused like an empty one, since IsBlank trims before it
    // looks.
    if (CAdminInput::IsBlank(strName))
        throw CAdminError{CString(pszWhat) + "不能为空"};
}

// Dates are shown as they are typed and stored (YYYYMMDD).
CString ShownDate(const CString& strDate)
{
    // A grant without an end has an empty date, which would otherwise show as a gap in the line.
    return strDate.IsEmpty() ? CString("无期限") : strDate;
}

// A backslash closes each label of an item's path, and top-level items store the view's name as
// their path: a name holding one could not be told from a path.
void RequireViewName(const CString& strName)
{
    // Blank names go first, so that the checks below deal with a name that has some text.
    RequireName(strName, "视图名称");
    if (strName.Find('\\') >= 0)
        throw CAdminError{CString("视图名称 ") + strName + " 不能含反斜杠 \\"};
    // "设计视图 " would be listed beside "设计视图" and could not be told from it.
    CString strTrimmed = strName;
    // Trim is called on a copy so that the message can still quote the name with its spaces.
    if (strTrimmed.Trim() != strName)
        throw CAdminError{CString("视图名称 \"") + strName + "\" 不能以空格开头或结尾"};
}

CString ViewSettingFile()
{
    // Reading and writing the default view both take the path from here, so they work on the same
    // file.
    return QvInstallPath("yelt\\spt\\qvpdmcad.ini");
}

CString DefaultViewName()
{
    // An empty result means that no default is set; AddView then makes its new view the default.
    return ReadProfileText("ZUZIR功能配置", "默认视图名称", "", ViewSettingFile(), 1024);
}

// Callers come here after their database change is done. An exception from here therefore reports
// the unwritten setting but does not take that change back.
void WriteDefaultViewName(const CString& strView)
{
    if (!WritePrivateProfileString("ZUZIR功能配置", "默认视图名称", strView, ViewSettingFile()))
        throw CAdminError{CString("不能写入设置文件 ") + ViewSettingFile()};
}
} // namespace

CAdminCommands::CAdminCommands(const _ConnectionPtr& pConnection, FILE* pOut)
    : m_pConnection(pConnection), m_pOut(pOut)
{
}

// Takes the first column of the first row as a number. A statement that gives no row counts as 0,
// which a caller cannot tell from a counted zero.
long long CAdminCommands::Count(const CSqlStatement& statement)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, m_pConnection);
    return pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
}

void CAdminCommands::Print(const CString& strLine)
{
    std::fprintf(m_pOut, "%s\n", TerminalText(strLine).c_str());
}

// Gives the first column of the first row. No row and an empty value both come back as empty text;
// RequireUser and RequireView read either as "not registered".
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
    const CString strRegistered = FirstText(CUserStatements::SelectLogName(strLogin));
    if (strRegistered.IsEmpty())
        throw CAdminError{CString("用户 ") + strLogin + " 不存在 (先用 add-user 登记)"};
    return strRegistered;
}

CString CAdminCommands::RequireView(const CString& strView)
{
    RequireName(strView, "视图名称");
    const CString strDefined = FirstText(CViewAdminStatements::SelectViewName(strView));
    if (strDefined.IsEmpty())
        throw CAdminError{CString("视图 ") + strView + " 不存在"};
    return strDefined;
}

void CAdminCommands::AddUser(const CString& strLogin, const CString& strName)
{
    RequireName(strLogin, "登录名");
    if (Count(CUserStatements::CountUsers(strLogin)) > 0)
        throw CAdminError{CString("用户 ") + strLogin + " 已存在"};
    // Without a name none is stored: the login shown again as the name says nothing.
    const CString strStored = CAdminInput::IsBlank(strName) ? CString() : strName;
    // On PostgreSQL the login is the user's own role, a member of the installation's group: the
    // server then holds them to the rights the window shows.
    const bool bPostgres = m_pConnection->GetDriver() == CAdoDriver::Postgres;
    RunInTransaction({CUserStatements::InsertUser(strLogin, strStored)},
                     [&] {
                         if (bPostgres)
                             CPdmSchema::AddUserRole(m_pConnection, strLogin);
                     });
    Print(CString("已登记用户 ") + strLogin + (strStored.IsEmpty() ? CString() : " (" + strStored + ")"));
    if (bPostgres)
        Print(CString("数据库角色 ") + strLogin + " 可登录, 属于用户组 " + CPdmSchema::GroupRole(m_pConnection) +
              " (口令或认证方式由数据库服务器设定)");
}

void CAdminCommands::Grant(const CString& strTyped, const CString& strRight)
{
    const CString strLogin = RequireUser(strTyped);
    RequireName(strRight, "权限名称");
    if (!CAdminInput::IsKnownRight(strRight))
        throw CAdminError{CString("没有权限 ") + strRight + " (系统的权限: " + CAdminInput::KnownRights() +
                          ")"};
    if (Count(CUserStatements::CountRights(strLogin, strRight)) > 0)
        throw CAdminError{CString("用户 ") + strLogin + " 已有权限 " + strRight};
    m_pConnection->Execute(CUserStatements::InsertRight(strLogin, strRight));
    Print(CString("用户 ") + strLogin + " 得到权限 " + strRight);
}

void CAdminCommands::Revoke(const CString& strTyped, const CString& strRight)
{
    const CString strLogin = RequireUser(strTyped);
    RequireName(strRight, "权限名称");
    const long nRows = m_pConnection->Execute(CUserStatements::DeleteRight(strLogin, strRight));
    if (nRows < 1)
        throw CAdminError{CString("用户 ") + strLogin + " 没有权限 " + strRight};
    Print(CString("用户 ") + strLogin + " 不再有权限 " + strRight);
}

void CAdminCommands::GrantView(const CString& strTypedView, const CString& strTyped, const CString& strUntil,
                               const CString& strToday)
{
    const CString strView = RequireView(strTypedView);
    const CString strLogin = RequireUser(strTyped);
    if (!strUntil.IsEmpty() && !IsCalendarDate(strUntil.View()))
        throw CAdminError{CString("--until ") + strUntil + " 不是日期 (YYYYMMDD, 例如 20301231)"};
    // One row per grant: an earlier row of the same grant would otherwise decide the end date.
    m_pConnection->BeginTrans();
    try
    {
        m_pConnection->Execute(CViewStatements::DeleteMaintainGrant(strView, strLogin));
        m_pConnection->Execute(CViewStatements::InsertMaintainGrant(strView, strLogin, strUntil));
        m_pConnection->CommitTrans();
    }
    catch (...)
    {
        m_pConnection->RollbackTrans();
        throw;
    }
    Print(CString("用户 ") + strLogin + " 可维护视图 " + strView + ", 期限: " + ShownDate(strUntil));
    if (!strUntil.IsEmpty() && strUntil.Compare(strToday) < 0)
        Print(CString("注意: 期限 ") + strUntil + " 已过 (今天是 " + strToday +
              "), 该用户现在不能维护此视图");
}

void CAdminCommands::RevokeView(const CString& strTypedView, const CString& strTyped)
{
    const CString strView = RequireView(strTypedView);
    const CString strLogin = RequireUser(strTyped);
    const long nRows = m_pConnection->Execute(CViewStatements::DeleteMaintainGrant(strView, strLogin));
    if (nRows < 1)
        throw CAdminError{CString("用户 ") + strLogin + " 没有视图 " + strView + " 的维护权限"};
    Print(CString("用户 ") + strLogin + " 不再可维护视图 " + strView);
}

void CAdminCommands::AddView(const CString& strView, const CString& strPrompt)
{
    RequireViewName(strView);
    if (Count(CViewStatements::CountViews(strView)) > 0)
        throw CAdminError{CString("视图 ") + strView + " 已存在"};
    const CString strShown = CAdminInput::IsBlank(strPrompt) ? strView : strPrompt;
    m_pConnection->Execute(CViewStatements::InsertView(strView, strShown));
    Print(CString("已建立视图 ") + strView + " (根项: " + strShown + ")");
    OfferMaintenance(strView);
    const CString strDefault = DefaultViewName();
    if (!strDefault.IsEmpty() &&
        Count(CViewStatements::CountViews(strDefault)) > 0)
        return;
    WriteDefaultViewName(strView);
    Print(CString("默认视图: ") + strView);
}

void CAdminCommands::RenameView(const CString& strTypedView, const CString& strNewName,
                                const CString& strPrompt)
{
    const CString strView = RequireView(strTypedView);
    RequireViewName(strNewName);
    // Another spelling of the same name only changes the letters.
    if (strNewName.CompareNoCase(strView) != 0 &&
        Count(CViewStatements::CountViews(strNewName)) > 0)
        throw CAdminError{CString("视图 ") + strNewName + " 已存在"};
    // The view's row first: a write below the view either commits before or waits and then finds
    // the view gone, so no row keeps the old name.
    CViewWriteTransaction transaction(CQVDBConnect::GetCurDBConnect());
    const auto fail = [&](const CString& strWhy)
    { return CAdminError{CString("视图改名失败, 什么也没有改: ") + strWhy}; };
    if (!transaction.Begin())
        throw fail(transaction.GetError());
    switch (transaction.HoldView(strView))
    {
    case CViewWriteTransaction::HOLD_OK:
        break;
    case CViewWriteTransaction::HOLD_GONE:
        throw CAdminError{CString("视图 ") + strView + " 不存在"};
    case CViewWriteTransaction::HOLD_FAILED:
        throw fail(transaction.GetError());
    }
    // The view's records go with it, but one under the old name: the views open on it read
    // themselves again under the new one.
    for (const CSqlStatement& statement :
         CViewAdminStatements::RenameView(strView, strNewName, CAdminInput::IsBlank(strPrompt) ? CString() : strPrompt))
        m_pConnection->Execute(statement);
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_RELOAD, strView, strView, CString(),
                                  strNewName) ||
        !transaction.Commit())
        throw fail(transaction.GetError());
    Print(CString("视图 ") + strView + " 改名为 " + strNewName);
    if (DefaultViewName().CompareNoCase(strView) == 0)
        WriteDefaultViewName(strNewName);
}

void CAdminCommands::RemoveView(const CString& strTypedView, bool bWithItems, bool bYes)
{
    const CString strView = RequireView(strTypedView);
    const long long nItems = Count(CViewAdminStatements::CountItemsOfView(strView));
    if (nItems > 0 && !bWithItems)
        throw CAdminError{CString("视图 ") + strView + CString::Formatted(" 还有 %lld 个视图项", nItems) +
                          ", 不能删除 (加 --with-items 连同它们删除)"};
    const long long nDocuments = Count(CViewAdminStatements::CountDocumentsOfView(strView));
    if (nItems > 0 && !bYes)
        throw CAdminError{CString("视图 ") + strView +
                          CString::Formatted(" 有 %lld 个视图项和 %lld 个文档; ", nItems, nDocuments) +
                          "连同文件服务器上的文件夹删除它们, 请加 --yes"};
    const std::vector<CSqlStatement> rowStatements = CViewAdminStatements::DeleteView(strView);
    if (nItems == 0)
    {
        RunInTransaction(rowStatements);
        Print(CString("已删除视图 ") + strView);
    }
    else
    {
        RemoveViewWithItems(strView, rowStatements);
        Print(CString("已删除视图 ") + strView +
              CString::Formatted(", 连同 %lld 个视图项和 %lld 个文档", nItems, nDocuments));
    }
    // The default goes to a view that is there, one somebody maintains where there is such; else
    // the first one added becomes it.
    if (DefaultViewName().CompareNoCase(strView) != 0)
        return;
    CString strFirst, strMaintained;
    _RecordsetPtr pViews = ADORecordset::Create();
    pViews->Open(CViewAdminStatements::SelectFirstViewName(), m_pConnection);
    std::vector<CString> views;
    for (; !pViews->IsEOF(); pViews->MoveNext())
        views.push_back(pViews->GetText(0));
    pViews->Close();
    for (const CString& strName : views)
    {
        if (strFirst.IsEmpty())
            strFirst = strName;
        if (!FirstText(CViewStatements::SelectMaintainGrants(strName)).IsEmpty())
        {
            strMaintained = strName;
            break;
        }
    }
    const CString strDefault = strMaintained.IsEmpty() ? strFirst : strMaintained;
    WriteDefaultViewName(strDefault);
    if (strDefault.IsEmpty())
        return;
    Print(CString("默认视图: ") + strDefault);
    if (strMaintained.IsEmpty())
        Print(CString("注意: 没有人维护视图 ") + strDefault + "; 给予维护权限: qvpdm-admin grant-view " +
              strDefault + " 登录名");
}

void CAdminCommands::OfferMaintenance(const CString& strTypedView)
{
    const CString strView = FirstText(CViewAdminStatements::SelectViewName(strTypedView));
    if (strView.IsEmpty() || !FirstText(CViewStatements::SelectMaintainGrants(strView)).IsEmpty())
        return;
    const CString strLogin = AuthenticatedLogName();
    const CString strRegistered =
        strLogin.IsEmpty() ? CString() : FirstText(CUserStatements::SelectLogName(strLogin));
    if (!strRegistered.IsEmpty())
    {
        try
        {
            m_pConnection->Execute(CViewStatements::InsertMaintainGrant(strView, strRegistered, CString()));
            Print(CString("用户 ") + strRegistered + " 可维护视图 " + strView + ", 期限: 无期限");
            return;
        }
        catch (const _com_error& e)
        {
            // A right of the server's that he lacks: the one who has it runs the line below.
            if (!CQVDBConnect::IsRightRefusal(e))
                throw;
        }
    }
    Print(CString("还没有人维护视图 ") + strView + "; 给予维护权限: qvpdm-admin grant-view " + strView + " " +
          (strRegistered.IsEmpty() ? CString("登录名") : strRegistered));
}

// Runs the statements in the given order, then andThen, and commits last. An exception from either
// undoes the whole and goes on to the caller, so andThen can refuse the change by throwing.
void CAdminCommands::RunInTransaction(const std::vector<CSqlStatement>& statements,
                                      const std::function<void()>& andThen)
{
    m_pConnection->BeginTrans();
    try
    {
        for (const CSqlStatement& statement : statements)
            m_pConnection->Execute(statement);
        // Callers with nothing to add leave the function empty, and calling an empty std::function
        // would throw.
        if (andThen)
            andThen();
        m_pConnection->CommitTrans();
    }
    catch (...)
    {
        m_pConnection->RollbackTrans();
        throw;
    }
}

// The deletion the view's delete dialog runs: documents and rows in one transaction, then the
// items' folders; what stays on the file server is named.
// The view's rows are held in the deletion's own transaction (the view's row first, so that no
// new item can start below it), their documents deleted and their folders recorded as due; after
// the commit the folders go, each record with its folder, as the delete dialog does it.
void CAdminCommands::RemoveViewWithItems(const CString& strView,
                                         const std::vector<CSqlStatement>& rowStatements)
{
    CQVSaveFileToFTP server;
    if (!server.InitQVPDMFTP())
        throw CAdminError{CString("不能连接文件服务器, 什么也没有删除: ") + server.GetLastError()};
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    std::vector<std::pair<CString, CString>> rows; // Code, UpCode
    {
        CViewWriteTransaction transaction(pConnect);
        if (!transaction.Begin() || transaction.HoldView(strView) == CViewWriteTransaction::HOLD_FAILED)
            throw CAdminError{CString("删除数据库中的数据失败, 什么也没有删除: ") + transaction.GetError()};
        _RecordsetPtr pRows = ADORecordset::Create();
        pRows->Open(CViewAdminStatements::SelectItemNumbersOfView(strView),
                    m_pConnection);
        for (; !pRows->IsEOF(); pRows->MoveNext())
            rows.emplace_back(pRows->GetText(0), pRows->GetText(1));
        pRows->Close();
        const CString strAt = pConnect->FetchServerTime(0);
        const CString strBy = AuthenticatedLogName();
        for (const auto& [strCode, strUpCode] : rows)
        {
            if (!IsPlainServerName(strUpCode))
                continue;
            m_pConnection->Execute(CViewStatements::DeleteDocumentsOfItem(strUpCode));
            m_pConnection->Execute(CViewStatements::InsertPendingRemoval(CItemRules::ItemsFolder() + strUpCode,
                                                                         strUpCode, strCode, strView, strAt, strBy));
        }
        for (const CSqlStatement& statement : rowStatements)
            m_pConnection->Execute(statement);
        if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_RELOAD, strView, CString(), CString()) ||
            !transaction.Commit())
            throw CAdminError{CString("删除数据库中的数据失败, 什么也没有删除: ") + transaction.GetError()};
    }
    CItemFolderRemover remover(server.GetCurrentFtp(), server.GetFtpRoot());
    std::vector<CString> left; // a line each: Print shows a line end inside a text escaped
    for (const auto& [strCode, strUpCode] : rows)
    {
        if (!IsPlainServerName(strUpCode))
        {
            left.push_back("    " + strCode + " (编号 " + strUpCode + "): 编号不是有效的文件夹名称, 其文件夹未作处理");
            continue;
        }
        if (remover.RemoveItemFolder(strUpCode))
            m_pConnection->Execute(CViewStatements::DeletePendingRemoval(strUpCode));
        else
            left.push_back("    " + strCode + " (编号 " + strUpCode + "): " + remover.WhyLeft(strUpCode));
    }
    if (!left.empty())
        Print("以下视图项的文件夹留在文件服务器上 (qvpdm-admin check 列出它们, check --repair 再试):");
    for (const CString& strLine : left)
        Print(strLine);
}

void CAdminCommands::List(const CString& strToday)
{
    Print("用户:");
    _RecordsetPtr pUsers = ADORecordset::Create();
    pUsers->Open(CUserStatements::SelectUsersWithRights(m_pConnection->GetDriver()), m_pConnection);
    for (; !pUsers->IsEOF(); pUsers->MoveNext())
    {
        CString strLine = CString("  ") + pUsers->GetText(0);
        if (!pUsers->GetText(1).IsEmpty() && pUsers->GetText(1) != pUsers->GetText(0))
            strLine += CString(" (") + pUsers->GetText(1) + ")";
        if (!pUsers->GetText(2).IsEmpty())
            strLine += CString(" ") + pUsers->GetText(2);
        const CString strRights = pUsers->GetText(3);
        strLine += CString("  权限: ") + (strRights.IsEmpty() ? CString("无") : strRights);
        Print(strLine);
    }
    Print("视图:");
    _RecordsetPtr pViews = ADORecordset::Create();
    pViews->Open(CViewAdminStatements::SelectViewsWithItemCounts(), m_pConnection);
    for (; !pViews->IsEOF(); pViews->MoveNext())
        Print(CString("  ") + pViews->GetText(0) + "  " + pViews->GetText(1) + " 项");
    Print("视图维护权限:");
    _RecordsetPtr pGrants = ADORecordset::Create();
    pGrants->Open(CViewAdminStatements::SelectAllGrants(), m_pConnection);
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
