#include "storage/viewwritetransaction.h"

#include "storage/itemrules.h"
#include "storage/viewpaths.h"

#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <random>
#include <utility>
#include <vector>

namespace
{
// Records are pruned at most this often by one process.
constexpr auto kPruneEvery = std::chrono::hours(1);

CString& CurrentWriter()
{
    static CString strWriter;
    return strWriter;
}

bool IsSqlite(CQVDBConnect* pDBConnect)
{
    return pDBConnect->GetConnectInfo().driver == CAdoDriver::Sqlite;
}

// The server's time in UTC as text that sorts; daysBack days before it.
CString ServerTimeExpression(bool bSqlite, int nDaysBack)
{
    if (bSqlite)
        return nDaysBack ? CString::Formatted("strftime('%%Y-%%m-%%d %%H:%%M:%%S', 'now', '-%d days')", nDaysBack)
                         : CString("strftime('%Y-%m-%d %H:%M:%S', 'now')");
    return CString::Formatted("to_char((now() - interval '%d days') AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')",
                              nDaysBack);
}
} // namespace

CString CViewWriteTransaction::ProcessWriterId()
{
    static const CString strId = []
    {
        char szHost[256] = {};
        gethostname(szHost, sizeof(szHost) - 1);
        std::random_device random;
        return CString::Formatted("%s:%d:%08x", szHost, static_cast<int>(getpid()), static_cast<unsigned>(random()));
    }();
    return strId;
}

CString CViewWriteTransaction::WriterId()
{
    return CurrentWriter().IsEmpty() ? ProcessWriterId() : CurrentWriter();
}

CViewWriteTransaction::CWriterScope::CWriterScope(const CString& strWriter) : m_strOuter(CurrentWriter())
{
    CurrentWriter() = strWriter;
}

CViewWriteTransaction::CWriterScope::~CWriterScope()
{
    CurrentWriter() = m_strOuter;
}

const char* CViewWriteTransaction::ChangeName(EChange change)
{
    switch (change)
    {
    case CHANGE_NEW:
        return "new";
    case CHANGE_MODIFY:
        return "modify";
    case CHANGE_DELETE:
        return "delete";
    case CHANGE_MOVE:
        return "move";
    case CHANGE_DOCUMENTS:
        return "documents";
    case CHANGE_RELOAD:
        break;
    }
    return "reload";
}

BOOL CViewWriteTransaction::RecordChange(EChange change, const CString& strView, const CString& strPathName,
                                         const CString& strCode, const CString& strNewPathName,
                                         const CString& strNewCode)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return FALSE;
    }
    const bool bSqlite = IsSqlite(m_pDBConnect);
    try
    {
        const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
        if (!bSqlite)
        {
            // Writers of one view take their numbers one after the other, each after the one
            // before committed: a view that read up to a number never meets a smaller one later.
            // The view's row of QvViewLock, which only its writers may lock, is made or locked in
            // one statement; the number is the server's.
            pConnection->Execute(
                {"INSERT INTO QvViewLock (ViewName) VALUES (?) ON CONFLICT (ViewName) DO UPDATE SET "
                 "ViewName = QvViewLock.ViewName",
                 {strView}});
        }
        // The item as it is after the write, read inside it: the record alone says what a view
        // shows, whatever later writes do to the row. A deletion names no row afterwards.
        CString strValues[4];
        if (change != CHANGE_DELETE && change != CHANGE_RELOAD)
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open({"SELECT UpCode, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE "
                              "ViewName = ? AND PathName = ? AND Code = ?",
                              {strView, strNewPathName, strNewCode}},
                             pConnection);
            if (!pRecordset->IsEOF())
                for (int i = 0; i < 4; ++i)
                    strValues[i] = pRecordset->GetText(i);
            pRecordset->Close();
        }
        pConnection->Execute({"INSERT INTO QvViewChange (ViewName, Kind, PathName, Code, NewPathName, NewCode, "
                              "Client, WrittenAt, UpCode, ProductDwgCode, PartCode, CreateWay) VALUES (?, ?, ?, ?, "
                              "?, ?, ?, " +
                                  ServerTimeExpression(bSqlite, 0) + ", ?, ?, ?, ?)",
                              {strView, ChangeName(change), strPathName, strCode, strNewPathName, strNewCode,
                               WriterId(), strValues[0], strValues[1], strValues[2], strValues[3]}});
        if (!bSqlite)
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open({CString("SELECT pg_notify('") + ChangeChannel() + "', '')"}, pConnection);
            pRecordset->Close();
        }
    }
    catch (const _com_error& e)
    {
        m_strError = FailureText(e);
        return FALSE;
    }
    m_bRecorded = true;
    m_strRecordedView = strView;
    return TRUE;
}

// Records older than the retention go after a write now and then, in a statement of their own: a failure
// only leaves them for later.
void CViewWriteTransaction::PruneChanges()
{
    static std::map<std::string, std::chrono::steady_clock::time_point> lastPrune; // by view, folded
    const std::string strKey = CString(m_strRecordedView).MakeLower().ToStdString();
    const auto now = std::chrono::steady_clock::now();
    const auto last = lastPrune.find(strKey);
    if (last != lastPrune.end() && now - last->second < kPruneEvery)
        return;
    lastPrune[strKey] = now;
    try
    {
        // Only the view it wrote: on PostgreSQL a writer may change no other view's records, and
        // deletes them through the installation's function (the group may not delete there, so
        // that none of it can lock the table whole). The newest record due stays as the view's
        // "pruned" mark, naming nothing: a view whose last applied number lies below it reads it
        // next and knows that it missed records.
        const bool bSqlite = IsSqlite(m_pDBConnect);
        const CString strBefore = ServerTimeExpression(bSqlite, CItemRules::ChangeRetentionDays());
        if (bSqlite)
        {
            const CString strDue = "SELECT max(Seq) FROM QvViewChange WHERE ViewName = ? AND WrittenAt < " + strBefore;
            const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
            pConnection->Execute({"UPDATE QvViewChange SET Kind = 'pruned', PathName = '', Code = '', NewPathName = "
                                  "'', NewCode = '', UpCode = '', ProductDwgCode = '', PartCode = '', CreateWay = '' "
                                  "WHERE Seq = (" +
                                      strDue + ")",
                                  {m_strRecordedView}});
            pConnection->Execute({"DELETE FROM QvViewChange WHERE ViewName = ? AND Seq < (" + strDue + ")",
                                  {m_strRecordedView, m_strRecordedView}});
        }
        else
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open({"SELECT qv_prune_changes(?, " + strBefore + ")", {m_strRecordedView}},
                             m_pDBConnect->GetPtrPDM());
            pRecordset->Close();
        }
    }
    catch (const _com_error& e)
    {
        std::fprintf(stderr, "changes: old records not pruned: %s\n", e.Description().ToUtf8().c_str());
    }
}

// A wait that ran out ends the transaction here, so that the holders can be asked for.
CString CViewWriteTransaction::FailureText(const _com_error& e)
{
    if (!CQVDBConnect::IsLockTimeout(e))
        return CQVDBConnect::WriteFailureText(e);
    m_bOpen = false;
    return m_pDBConnect->LockWaitFailure();
}

CViewWriteTransaction::CViewWriteTransaction(CQVDBConnect* pDBConnect) : m_pDBConnect(pDBConnect)
{
}

CViewWriteTransaction::~CViewWriteTransaction()
{
    Rollback();
}

BOOL CViewWriteTransaction::Begin()
{
    m_strError.Empty();
    const _ConnectionPtr pConnection = m_pDBConnect ? m_pDBConnect->GetPtrPDM() : _ConnectionPtr();
    if (!pConnection)
    {
        m_strError = "没有连接数据库";
        return FALSE;
    }
    try
    {
        pConnection->BeginTrans();
        // A write waits for other sessions' locks a bounded time, then says who holds them.
        if (!IsSqlite(m_pDBConnect))
            pConnection->Execute(
                {CString::Formatted("SET LOCAL lock_timeout = '%ds'", m_pDBConnect->LockWaitSeconds())});
    }
    catch (const _com_error& e)
    {
        m_strError = CQVDBConnect::WriteFailureText(e);
        return FALSE;
    }
    m_bOpen = true;
    m_bRecorded = false;
    return TRUE;
}

BOOL CViewWriteTransaction::Commit()
{
    if (!m_bOpen)
        return FALSE;
    m_bOpen = false;
    try
    {
        m_pDBConnect->GetPtrPDM()->CommitTrans();
    }
    catch (const _com_error& e)
    {
        m_strError = CQVDBConnect::WriteFailureText(e);
        try
        {
            m_pDBConnect->GetPtrPDM()->RollbackTrans();
        }
        catch (const _com_error&)
        {
            // The failed commit has already ended it.
        }
        return FALSE;
    }
    if (m_bRecorded)
        PruneChanges();
    return TRUE;
}

void CViewWriteTransaction::Rollback()
{
    if (!m_bOpen)
        return;
    m_bOpen = false;
    try
    {
        m_pDBConnect->GetPtrPDM()->RollbackTrans();
    }
    catch (const _com_error&)
    {
        // A failed statement may have ended the transaction already; nothing was committed.
    }
}

std::vector<std::pair<CString, CString>> CViewWriteTransaction::PlaceItems(const CString& strView,
                                                                           const CString& strPathName)
{
    std::vector<std::pair<CString, CString>> items;
    if (CViewPaths::IsTopLevelPath(strView, strPathName))
        return items;
    const std::string_view text = strPathName.View();
    const int nLength = static_cast<int>(text.size());
    CString strParentPath = strView;
    int nStart = 0;
    for (int i = 0; i < nLength;)
    {
        const int nChar = gbk::CharLength(text.data(), i, nLength);
        if (nChar == 1 && text[static_cast<size_t>(i)] == '\\')
        {
            const CString strLabel(text.substr(static_cast<size_t>(nStart), static_cast<size_t>(i - nStart)));
            items.emplace_back(strParentPath, strLabel);
            strParentPath = CString(text.substr(0, static_cast<size_t>(i + 1)));
            nStart = i + 1;
        }
        i += nChar;
    }
    // Text behind the last backslash names no item: such a path has no place.
    if (nStart < nLength)
        items.emplace_back(strParentPath, CString(text.substr(static_cast<size_t>(nStart))));
    return items;
}

CString CViewWriteTransaction::LockClause(bool bChange) const
{
    if (m_pDBConnect->GetConnectInfo().driver == CAdoDriver::Sqlite)
        return CString(); // the write transaction already excludes every other writer
    return bChange ? " FOR UPDATE" : " FOR SHARE";
}

CViewWriteTransaction::EHold CViewWriteTransaction::Lock(const CSqlStatement& statement)
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, m_pDBConnect->GetPtrPDM());
        const bool bFound = !pRecordset->IsEOF();
        pRecordset->Close();
        return bFound ? HOLD_OK : HOLD_GONE;
    }
    catch (const _com_error& e)
    {
        m_strError = FailureText(e);
        return HOLD_FAILED;
    }
}

CViewWriteTransaction::EHold CViewWriteTransaction::HoldPlace(const CString& strView, const CString& strPathName)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return HOLD_FAILED;
    }
    const CString strShare = LockClause(false);
    EHold hold = Lock({"SELECT ViewName FROM ViewManage WHERE ViewName = ?" + strShare, {strView}});
    for (const auto& [strPath, strCode] : PlaceItems(strView, strPathName))
    {
        if (hold != HOLD_OK)
            return hold;
        hold = Lock({"SELECT Code FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?" + strShare,
                     {strView, strPath, strCode}});
    }
    return hold;
}

namespace
{
// Items held by one statement: two values each, well below either engine's limit of parameters.
constexpr size_t kItemsPerHold = 500;

// An item by the PathName of its children, letter case folded as the keys compare it.
std::string ItemKey(bool bTopLevel, const CString& strPath, const CString& strCode)
{
    CString strKey = (bTopLevel ? CString() : strPath) + strCode + "\\";
    return strKey.MakeLower().ToStdString();
}
} // namespace

CViewWriteTransaction::EHold CViewWriteTransaction::HoldPlaces(const CString& strView,
                                                               const std::vector<CString>& pathNames,
                                                               CString* pstrGone)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return HOLD_FAILED;
    }
    EHold hold = Lock({"SELECT ViewName FROM ViewManage WHERE ViewName = ?" + LockClause(false), {strView}});
    if (hold != HOLD_OK)
        return hold;
    // By depth, each item once; sorted, so that every run holds them in the same order.
    std::vector<std::map<std::string, std::pair<CString, CString>>> levels;
    for (const CString& strPathName : pathNames)
    {
        const std::vector<std::pair<CString, CString>> items = PlaceItems(strView, strPathName);
        if (levels.size() < items.size())
            levels.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            levels[i].emplace(ItemKey(i == 0, items[i].first, items[i].second), items[i]);
    }
    for (size_t nDepth = 0; nDepth < levels.size(); ++nDepth)
    {
        std::vector<std::pair<CString, CString>> batch;
        for (auto it = levels[nDepth].begin(); it != levels[nDepth].end(); ++it)
        {
            batch.push_back(it->second);
            if (batch.size() < kItemsPerHold && std::next(it) != levels[nDepth].end())
                continue;
            hold = LockItems(strView, nDepth == 0, batch, pstrGone);
            if (hold != HOLD_OK)
                return hold;
            batch.clear();
        }
    }
    return HOLD_OK;
}

CViewWriteTransaction::EHold
CViewWriteTransaction::LockItems(const CString& strView, bool bTopLevel,
                                 const std::vector<std::pair<CString, CString>>& items, CString* pstrGone)
{
    // The items as a table joined to the rows by their key.
    const bool bSqlite = IsSqlite(m_pDBConnect);
    CSqlStatement statement("SELECT v.PathName, v.Code FROM (VALUES ");
    for (size_t i = 0; i < items.size(); ++i)
    {
        statement.strText += i == 0 ? "" : ", ";
        statement.strText += bSqlite ? "(?, ?)" : "(CAST(? AS citext), CAST(? AS citext))";
        statement.values.push_back(items[i].first);
        statement.values.push_back(items[i].second);
    }
    // PostgreSQL would rather scan the view's rows than look the items up, unless each look-up is a
    // query of its own (OFFSET 0 keeps it one).
    statement.strText += bSqlite ? ") AS t JOIN QvresAll_View v ON v.ViewName = ? AND v.PathName = t.column1 "
                                   "AND v.Code = t.column2"
                                 : ") AS t (PathName, Code), LATERAL (SELECT PathName, Code FROM "
                                   "QvresAll_View WHERE ViewName = ? AND "
                                   "PathName = t.PathName AND Code = t.Code OFFSET 0) v FOR SHARE OF v";
    statement.values.push_back(strView);
    std::set<std::string> found;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, m_pDBConnect->GetPtrPDM());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            found.insert(ItemKey(bTopLevel, pRecordset->GetText(0), pRecordset->GetText(1)));
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strError = CQVDBConnect::WriteFailureText(e);
        return HOLD_FAILED;
    }
    for (const auto& [strPath, strCode] : items)
        if (!found.count(ItemKey(bTopLevel, strPath, strCode)))
        {
            if (pstrGone)
                *pstrGone = (bTopLevel ? CString() : strPath) + strCode + "\\";
            return HOLD_GONE;
        }
    return HOLD_OK;
}

CViewWriteTransaction::EHold CViewWriteTransaction::HoldView(const CString& strView)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return HOLD_FAILED;
    }
    return Lock({"SELECT ViewName FROM ViewManage WHERE ViewName = ?" + LockClause(true), {strView}});
}

CViewWriteTransaction::EHold CViewWriteTransaction::HoldItem(const CString& strView, const CString& strPathName,
                                                             const CString& strCode, bool bChange)
{
    const CString strPath = strPathName.IsEmpty() ? strView : strPathName;
    const EHold hold = HoldPlace(strView, strPath);
    if (hold != HOLD_OK)
        return hold;
    return Lock({"SELECT Code FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?" +
                     LockClause(bChange),
                 {strView, strPath, strCode}});
}

CViewWriteTransaction::EHold CViewWriteTransaction::HoldItemByNumber(const CString& strUpCode, CString* pstrView,
                                                                     CString* pstrPath, CString* pstrCode)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return HOLD_FAILED;
    }
    CString strView, strPath, strCode;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open({"SELECT ViewName, PathName, Code FROM QvresAll_View WHERE UpCode = ?", {strUpCode}},
                         m_pDBConnect->GetPtrPDM());
        if (pRecordset->IsEOF())
            return HOLD_GONE;
        strView = pRecordset->GetText(0);
        strPath = pRecordset->GetText(1);
        strCode = pRecordset->GetText(2);
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        m_strError = FailureText(e);
        return HOLD_FAILED;
    }
    // Locked where it was read: a rename of a row on the way meanwhile shows as gone.
    const EHold hold = HoldItem(strView, strPath, strCode, false);
    if (pstrView)
        *pstrView = strView;
    if (pstrPath)
        *pstrPath = strPath;
    if (pstrCode)
        *pstrCode = strCode;
    return hold;
}

CViewWriteTransaction::EHold CViewWriteTransaction::HoldNumber(const CString& strUpCode, CString* pstrView,
                                                               CString* pstrPath, CString* pstrCode)
{
    if (!m_bOpen)
    {
        m_strError = "No transaction";
        return HOLD_FAILED;
    }
    try
    {
        const _ConnectionPtr pConnection = m_pDBConnect->GetPtrPDM();
        _RecordsetPtr pRecordset = ADORecordset::Create();
        // SQLite: the write transaction already excludes every other writer.
        if (!IsSqlite(m_pDBConnect))
        {
            pRecordset->Open({"SELECT pg_advisory_xact_lock(1364550, hashtext(lower(?)))", {strUpCode}}, pConnection);
            pRecordset->Close();
            pRecordset = ADORecordset::Create();
        }
        pRecordset->Open({"SELECT ViewName, PathName, Code FROM QvresAll_View WHERE UpCode = ?", {strUpCode}},
                         pConnection);
        const bool bBorne = !pRecordset->IsEOF();
        if (bBorne)
        {
            if (pstrView)
                *pstrView = pRecordset->GetText(0);
            if (pstrPath)
                *pstrPath = pRecordset->GetText(1);
            if (pstrCode)
                *pstrCode = pRecordset->GetText(2);
        }
        pRecordset->Close();
        return bBorne ? HOLD_GONE : HOLD_OK;
    }
    catch (const _com_error& e)
    {
        m_strError = FailureText(e);
        return HOLD_FAILED;
    }
}
