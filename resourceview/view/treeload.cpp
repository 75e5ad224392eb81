// Building the tree of the current view and deciding the user's maintenance right on it.
#include "resource.h"
#include "resourcemainview.h"

#include "resdata/viewstatements.h"
#include "ui/recordreader.h"
#include "ui/reportcomerror.h"
#include "ui/varianttostring.h"

namespace
{
constexpr const char* kRightExpired = "视图资源的维护权限已过期，请与系统管理员联系...";
constexpr const char* kRightMissing = "无维护该视图资源的权限，请与系统管理员联系...";

bool IsByHand(const CString& strCreateWay)
{
    return strCreateWay == "H" || strCreateWay.IsEmpty();
}
} // namespace

void CResourceMainView::ReloadTree()
{
    CWaitCursor wait;
    m_bLoading = 1;
    LoadViewTree();
    m_bLoading = 0;
}

void CResourceMainView::LoadViewTree()
{
    ClearTree();
    if (m_strViewName.IsEmpty() || m_strViewPrompt.IsEmpty())
        return;
    m_bLoading = 1;
    AddRootItem();
    if (!DecideRights())
    {
        RefuseLoad(kRightExpired);
        return;
    }
    if (!m_bMaintainRight || !m_bViewManageRight)
    {
        RefuseLoad(kRightMissing);
        return;
    }
    CWaitCursor wait;
    LoadViewRows();
    CStringArray topCodes;
    CStringArray topCreateWays;
    if (!ReadTopLevelRows(topCodes, topCreateWays))
        return; // the root item only, neither expanded nor selected; ReloadTree clears the flag
    AddTopLevelItems(topCodes, topCreateWays);
    m_tree.Expand(m_rootItem, TVE_EXPAND);
    m_bLoading = 0;
    SelectItem(m_rootItem);
    UpdateWindow();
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
    return CRecordReader(m_pConnection, m_bCloseRecordset)
        .ReadAllOrReport(statement,
                         [&](ADORecordset& rs)
                         {
                             CString strCode = VariantToString(rs.GetCollect("Code"));
                             CString strCreateWay = VariantToString(rs.GetCollect("CreateWay"));
                             codes.Add(strCode);
                             createWays.Add(strCreateWay);
                         });
}

// Sets the three right flags; FALSE when the user's maintenance right on the view has expired.
BOOL CResourceMainView::DecideRights()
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
    const int nRight = DecideMaintainRightFromTable();
    m_bMaintainRight = nRight > 0 ? 1 : 0;
    return nRight >= 0;
}

// From the user's "维护" row on the view: 1 held, 0 none, -1 expired (its end date sorts before
// the server's date). A read that fails proves nothing: it is shown, and the right is not held.
int CResourceMainView::DecideMaintainRightFromTable()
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
    // A server date that could not be read cannot prove that the right still holds.
    if (strServerDate.IsEmpty() || gbk::CompareNoCase(strEndDate.View(), strServerDate.View()) < 0)
        return -1;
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
    MessageBox(pszMessage, "操作提示", MB_OK | MB_ICONWARNING);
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
    const CSqlStatement statement = CViewStatements::SelectViewRows(m_strViewName);
    CRecordReader(m_pConnection, m_bCloseRecordset)
        .ReadAllOrReport(statement,
                     [this](ADORecordset& rs)
                     {
                         // A row joins the lists only once all five values are read.
                         CString strPathName = rs.GetText("PathName");
                         CString strCode = rs.GetText("Code");
                         CString strProductDwgCode = rs.GetText("ProductDwgCode");
                         CString strPartCode = rs.GetText("PartCode");
                         CString strCreateWay = rs.GetText("CreateWay");
                         m_rowPathNames.Add(strPathName);
                         m_rowCodes.Add(strCode);
                         m_rowProductDwgCodes.Add(strProductDwgCode);
                         m_rowPartCodes.Add(strPartCode);
                         m_rowCreateWays.Add(strCreateWay);
                         ++m_nRowCount;
                     });
    m_childRowIndex.Build(m_rowPathNames);
}

void CResourceMainView::AddTopLevelItems(const CStringArray& codes, const CStringArray& createWays)
{
    for (int i = 0; i < codes.GetSize(); ++i)
    {
        CTreeCursor item = m_rootItem.AddTail(codes[i], TREE_IMAGE_TOP_LEVEL);
        m_strCurCode = codes[i];
        if (createWays[i] == "A")
        {
            SetItemData(item, 1);
            SetItemImages(item, TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED);
        }
        else if (IsByHand(createWays[i]))
        {
            SetItemData(item, 0);
            BuildSubTree(item);
        }
    }
}

void CResourceMainView::BuildSubTree(CTreeCursor topItem)
{
    // Grows past its initial room: an element dropped here would be a sub-tree missing.
    TreeStack stack(1500);
    stack.MAKENULL();
    CTreeCursor parent = topItem;
    CString strPath = m_strCurCode + "\\";
    while (!strPath.IsEmpty())
    {
        FindChildRows(strPath);
        const CStringArray childCodes = m_childCodes;
        for (int k = 0; k < childCodes.GetSize(); ++k)
        {
            CTreeCursor child = parent.AddTail(childCodes[k], TREE_IMAGE_DEEPER);
            if (m_childCreateWays[k] == "A")
            {
                SetItemData(child, 1);
                SetItemImages(child, TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED);
            }
            else if (IsByHand(m_childCreateWays[k]))
            {
                SetItemData(child, 0);
                m_stackItem.treeItem = child;
                m_stackItem.strText1 = strPath + childCodes[k] + "\\";
                stack.PUSH(m_stackItem);
            }
        }
        strPath.Empty();
        if (!stack.EMPTY())
        {
            m_stackItem = stack.TOP();
            parent = m_stackItem.treeItem;
            strPath = m_stackItem.strText1;
            stack.POP();
        }
    }
}

// Every row whose path equals strPath ignoring letter case, in row list order (by Code).
void CResourceMainView::FindChildRows(CString strPath)
{
    m_nChildCount = 0;
    m_childCodes.RemoveAll();
    m_childCreateWays.RemoveAll();
    m_childProductDwgCodes.RemoveAll();
    m_childPartCodes.RemoveAll();
    for (int nRow : m_childRowIndex.Find(strPath))
    {
        m_childCodes.Add(m_rowCodes[nRow]);
        m_childCreateWays.Add(m_rowCreateWays[nRow]);
        m_childProductDwgCodes.Add(m_rowProductDwgCodes[nRow]);
        m_childPartCodes.Add(m_rowPartCodes[nRow]);
        ++m_nChildCount;
    }
}

void CResourceMainView::SelectItem(CTreeCursor item)
{
    m_tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item.GetItem()));
}

void CResourceMainView::SetItemImages(CTreeCursor item, int nImage, int nSelectedImage)
{
    m_tree.SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
}

void CResourceMainView::SetItemData(CTreeCursor item, DWORD_PTR dwData)
{
    m_tree.SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData));
}
