// Building the tree of the current view and deciding the user's maintenance right on it.
#include "loadprogress.h"
#include "resource.h"
#include "resourcemainview.h"
#include "roworder.h"

#include "platform/bulkreader.h"
#include "storage/viewstatements.h"
#include "storage/itemrules.h"
#include "ui/noticecaption.h"
#include "ui/reportcomerror.h"

namespace
{
constexpr const char* kRightExpired = "视图资源的维护权限已过期，请与系统管理员联系...";
constexpr const char* kRightMissing = "无维护该视图资源的权限，请与系统管理员联系...";
constexpr const char* kDateUnreadable = "无法读取服务器日期, 不能确认视图资源的维护权限是否过期:\n";
constexpr const char* kLoadCaption = "加载视图";
constexpr const char* kReadingRows = "正在读取视图的数据...";
constexpr const char* kBuildingTree = "正在建立视图树...";
// Rows or items between two looks at the progress window: a look costs more than a row.
constexpr int kProgressEvery = 1024;
} // namespace

bool CResourceMainView::IsByHand(const CString& strCreateWay)
{
    return CItemRules::IsByHand(strCreateWay);
}

void CResourceMainView::ReloadTree()
{
    CWaitCursor wait;
    if (m_bViewListUnread)
    {
        OpenViewList();
        return;
    }
    m_bLoading = 1;
    LoadViewTree();
    m_bLoading = 0;
}

void CResourceMainView::LoadViewTree()
{
    // Records of the tree that goes are of no use to the next one.
    m_nChangeSeq = -1;
    m_bChangesWaiting = false;
    m_deferredRowChanges.clear();
    ClearTree();
    if (m_strViewName.IsEmpty() || m_strViewPrompt.IsEmpty())
        return;
    m_bLoading = 1;
    AddRootItem();
    CString strRefusal;
    if (!DecideRights(strRefusal))
    {
        RefuseLoad(strRefusal);
        return;
    }
    if (!m_bMaintainRight || !m_bViewManageRight)
    {
        RefuseLoad(kRightMissing);
        return;
    }
    CWaitCursor wait;
    BeginLiveView();
    if (!FillTree())
        return; // the root item only, neither expanded nor selected; ReloadTree clears the flag
    m_tree.Expand(m_rootItem, TVE_EXPAND);
    m_bLoading = 0;
    SelectItem(m_rootItem);
    UpdateWindow();
    StartLiveView();
}

// The rows and the items below the root. A long load shows its progress in a window that takes no
// input; the tree is not painted until it is complete.
BOOL CResourceMainView::FillTree()
{
    CLoadProgress progress(this, kLoadCaption);
    m_pLoadProgress = &progress;
    progress.SetStage(kReadingRows, 0);
    LoadViewRows();
    CStringArray topCodes;
    CStringArray topCreateWays;
    const BOOL bRead = ReadTopLevelRows(topCodes, topCreateWays);
    if (bRead)
    {
        m_tree.SetRedraw(FALSE);
        progress.SetStage(kBuildingTree, m_nRowCount);
        m_nBuiltItems = 0;
        AddTopLevelItems(topCodes, topCreateWays);
        m_tree.SetRedraw(TRUE);
    }
    m_pLoadProgress = nullptr;
    return bRead;
}

void CResourceMainView::ShowLoadProgress(int nDone)
{
    if (m_pLoadProgress)
        m_pLoadProgress->SetPos(nDone);
}

void CResourceMainView::ClearTree()
{
    const int bWasLoading = m_bLoading;
    m_bLoading = 1;
    m_tree.RemoveAllItems();
    // The items are gone; cursors on them must not outlive them.
    m_curItem = CTreeCursor(nullptr, &m_tree);
    m_rootItem = CTreeCursor(nullptr, &m_tree);
    UpdateWindow();
    m_bLoading = bWasLoading;
}

void CResourceMainView::AddRootItem()
{
    m_rootItem = CTreeCursor(nullptr, &m_tree).AddTail(m_strViewPrompt, TREE_IMAGE_ROOT);
    SetItemData(m_rootItem, 0);
}

BOOL CResourceMainView::ReadTopLevelRows(CStringArray& codes, CStringArray& createWays)
{
    const CSqlStatement statement = CViewStatements::SelectTopLevelItems(m_strViewName);
    try
    {
        CBulkReader reader(m_pConnection);
        reader.Open(statement);
        while (reader.Next())
        {
            codes.Add(reader.GetText(0));
            createWays.Add(reader.GetText(1));
        }
    }
    catch (const _com_error& e)
    {
        ReportStatementError(e, statement);
        return FALSE;
    }
    return TRUE;
}

// Sets the three right flags; FALSE when the end date of the user's maintenance right refuses the
// load, with the message that says why in strRefusal.
BOOL CResourceMainView::DecideRights(CString& strRefusal)
{
    m_strLogName = m_pUser ? m_pUser->GetLogName() : CString();
    const bool bAdmin = m_pUser && gbk::CompareNoCase(m_strLogName.View(), "admin") == 0;
    if (bAdmin)
    {
        m_bViewManageRight = m_bMaintainRight = m_bSuperView = 1;
    }
    else if (m_pUser)
    {
        m_bViewManageRight = m_bMaintainRight = m_pUser->HasedRight("视图管理") ? 1 : 0;
        m_bSuperView = m_pUser->HasedRight("数据超级查看") ? 1 : 0;
    }
    else
    {
        // Without a logged-in user nobody holds a right.
        m_bViewManageRight = m_bMaintainRight = m_bSuperView = 0;
    }
    if (bAdmin || m_bSuperView)
    {
        m_bMaintainRight = 1;
        return TRUE;
    }
    if (!m_pUser)
    {
        m_bMaintainRight = 0;
        return TRUE;
    }
    const int nRight = DecideMaintainRightFromTable(strRefusal);
    m_bMaintainRight = nRight > 0 ? 1 : 0;
    return nRight >= 0;
}

// From the user's "维护" row on the view: 1 held, 0 none, -1 refused with strRefusal: expired (its
// end date sorts before the server's date) or the server's date unreadable. A read of the rights
// table that fails proves nothing: it is shown, and the right is not held.
int CResourceMainView::DecideMaintainRightFromTable(CString& strRefusal)
{
    const CSqlStatement count = CViewStatements::CountMaintainRights(m_strViewName, m_strLogName);
    const int nCount = m_pDBConnect->GetRecordCount(count, "PDM");
    if (nCount < 0)
        return ReportRightsReadFailure();
    if (nCount < 1)
        return 0;
    const CSqlStatement endDate = CViewStatements::SelectMaintainRightEndDate(m_strViewName, m_strLogName);
    const CString strEndDate = m_pDBConnect->GetSelectItemData(endDate, "PDM");
    // An empty answer means "no end" only when the read itself succeeded.
    if (strEndDate.IsEmpty() && !m_pDBConnect->GetLastError().IsEmpty())
        return ReportRightsReadFailure();
    const CString strServerDate = m_pDBConnect->FetchServerDate(0);
    if (strEndDate.IsEmpty())
        return 1;
    // A server date that could not be read proves neither that the right holds nor that it expired.
    if (strServerDate.IsEmpty())
    {
        strRefusal = CString(kDateUnreadable) + m_pDBConnect->GetLastError();
        return -1;
    }
    if (gbk::CompareNoCase(strEndDate.View(), strServerDate.View()) < 0)
    {
        strRefusal = kRightExpired;
        return -1;
    }
    return 1;
}

// The connection's error text names the failed statement.
int CResourceMainView::ReportRightsReadFailure()
{
    ReportComError(_com_error(m_pDBConnect->GetLastError()));
    return 0;
}

void CResourceMainView::RefuseLoad(const char* pszMessage)
{
    MessageBox(pszMessage, kNoticeCaption, MB_OK | MB_ICONWARNING);
    m_bLoading = 0;
    SelectItem(m_rootItem);
}

void CResourceMainView::LoadViewRows()
{
    m_rowPathNames.RemoveAll();
    m_rowCodes.RemoveAll();
    m_rowProductDwgCodes.RemoveAll();
    m_rowPartCodes.RemoveAll();
    m_rowCreateWays.RemoveAll();
    m_nRowCount = 0;
    m_childRowIndex.Clear();
    const CSqlStatement statement =
        CViewStatements::SelectViewRows(m_strViewName, m_pConnection->GetDriver());
    try
    {
        ReadViewRows(statement);
    }
    catch (const _com_error& e)
    {
        ReportStatementError(e, statement);
    }
    if (m_pConnection->GetDriver() == CAdoDriver::Postgres)
    {
        // The grouping has hashed and compared every path already.
        CRowOrder::CFound found;
        ArrangeRowsByPath(found);
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes, found.groups);
    }
    else
    {
        m_childRowIndex.Build(m_rowPathNames, m_rowCodes);
    }
}

// The rows came as the server found them: each path's rows are put side by side in Code order.
void CResourceMainView::ArrangeRowsByPath(CRowOrder::CFound& found)
{
    const std::vector<int> order = CRowOrder::GroupByPath(m_rowPathNames, m_rowCodes, &found);
    // Equal paths came as copies of their own; the rows share one.
    m_rowPathNames.ShareCopies(found.sameCopy);
    if (order.empty())
        return;
    m_rowPathNames.Permute(order);
    CRowOrder::Permute(m_rowCodes, order);
    m_rowProductDwgCodes.Permute(order);
    m_rowPartCodes.Permute(order);
    m_rowCreateWays.Permute(order);
}

// Columns by position, as the statement names them: PathName, Code, ProductDwgCode, PartCode,
// CreateWay.
void CResourceMainView::ReadViewRows(const CSqlStatement& statement)
{
    CBulkReader reader(m_pConnection);
    reader.OpenTexts(statement);
    while (reader.Next())
    {
        // A row joins the lists only once all five values are read. Each column keeps its value
        // until its next one, so the references hold.
        const CString& strPathName = reader.GetText(0);
        const CString& strCode = reader.GetText(1);
        const CString& strProductDwgCode = reader.GetText(2);
        const CString& strPartCode = reader.GetText(3);
        const CString& strCreateWay = reader.GetText(4);
        m_rowPathNames.Add(strPathName);
        m_rowCodes.Add(strCode);
        m_rowProductDwgCodes.Add(strProductDwgCode);
        m_rowPartCodes.Add(strPartCode);
        m_rowCreateWays.Add(strCreateWay);
        if (++m_nRowCount % kProgressEvery == 0)
            ShowLoadProgress(m_nRowCount);
    }
}

void CResourceMainView::AddTopLevelItems(const CStringArray& codes, const CStringArray& createWays)
{
    // The model hears of the new items once, when the last one is in.
    CTreeBulkInsert bulk(m_tree);
    for (int i = 0; i < codes.GetSize(); ++i)
    {
        m_strCurCode = codes[i];
        if (CItemRules::IsPartBound(createWays[i]))
            m_rootItem.AddTail(codes[i], TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED, 1);
        else if (IsByHand(createWays[i]))
            BuildSubTree(m_rootItem.AddTail(codes[i], TREE_IMAGE_TOP_LEVEL, TREE_IMAGE_TOP_LEVEL, 0));
        else
            m_rootItem.AddTail(codes[i], TREE_IMAGE_TOP_LEVEL);
    }
}

// Depth first, as the rows' paths nest. Each waiting item carries the group of its children's rows,
// found from its own row: no path text is built on the way.
void CResourceMainView::BuildSubTree(CTreeCursor topItem)
{
    std::vector<std::pair<CTreeCursor, int>> pending;
    CTreeCursor parent = topItem;
    int nGroup = m_childRowIndex.FindGroup(m_strCurCode + "\\");
    for (;;)
    {
        if (nGroup >= 0)
            AddChildItems(parent, nGroup, pending);
        if (pending.empty())
            break;
        parent = pending.back().first;
        nGroup = pending.back().second;
        pending.pop_back();
    }
}

void CResourceMainView::AddChildItems(CTreeCursor parent, int nGroup,
                                      std::vector<std::pair<CTreeCursor, int>>& pending)
{
    const int nCount = m_childRowIndex.GetRowCount(nGroup);
    if ((m_nBuiltItems + nCount) / kProgressEvery != m_nBuiltItems / kProgressEvery)
        ShowLoadProgress(m_nBuiltItems + nCount);
    m_nBuiltItems += nCount;
    for (int k = 0; k < nCount; ++k)
    {
        const int nRow = m_childRowIndex.GetRow(nGroup, k);
        const CString& strCode = m_rowCodes[nRow];
        const CString& strCreateWay = m_rowCreateWays[nRow];
        if (CItemRules::IsPartBound(strCreateWay))
        {
            parent.AddTail(strCode, TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED, 1);
            continue;
        }
        if (!IsByHand(strCreateWay))
        {
            parent.AddTail(strCode, TREE_IMAGE_DEEPER);
            continue;
        }
        const CTreeCursor child = parent.AddTail(strCode, TREE_IMAGE_DEEPER, TREE_IMAGE_DEEPER, 0);
        const int nChildGroup = m_childRowIndex.FindChildGroup(nGroup, nRow);
        if (nChildGroup >= 0)
            pending.emplace_back(child, nChildGroup);
    }
}

void CResourceMainView::SelectItem(CTreeCursor item)
{
    m_tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item.GetItem()));
}

void CResourceMainView::SetItemData(CTreeCursor item, DWORD_PTR dwData)
{
    m_tree.SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData));
}
