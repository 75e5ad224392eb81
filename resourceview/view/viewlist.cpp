// The list of views and the setting that chooses the first one.
#include "pdmconnection.h"
#include "resource.h"
#include "resourcemainview.h"

#include "platform/profile.h"
#include "storage/viewstatements.h"
#include "ui/installpath.h"
#include "ui/recordreader.h"
#include "ui/reportcomerror.h"
#include "ui/varianttostring.h"

namespace
{
constexpr const char* kNoViewPrompt = "未指定视图提示符...";
constexpr const char* kViewListUnread = "视图未能打开: 无法读取数据库。请右击此处选择\"刷新\"...";
constexpr int kDefaultViewBuffer = 100;
} // namespace

int CResourceMainView::InitView()
{
    CWaitCursor wait;
    m_pUser = GetCurrentUser();
    if (m_pUser)
        m_strLogName = m_pUser->GetLogName();
    CreateTreeImages();
    ReadSettings();
    return OpenViewList();
}

BOOL CResourceMainView::ObtainConnection(CString* pstrError)
{
    return ObtainViewConnection(m_pDBConnect, m_pConnection, m_bCloseRecordset, pstrError);
}

// The connection, the list of views and the default view. A database that cannot be read is told
// as a failed read is, and leaves an item to call 刷新 on, not an empty tree.
int CResourceMainView::OpenViewList()
{
    CString strError;
    if (!m_pConnection && !ObtainConnection(&strError))
    {
        ReportComError(_com_error(strError));
        ShowViewListUnread();
        return 0;
    }
    if (!LoadViewList()) // told already
    {
        ShowViewListUnread();
        return 0;
    }
    m_bViewListUnread = false;
    ClearTree();
    SelectDefaultView();
    return 1;
}

void CResourceMainView::ShowViewListUnread()
{
    m_bViewListUnread = true;
    m_strViewName.Empty();
    m_strViewPrompt.Empty();
    ClearTree();
    m_rootItem = CTreeCursor(nullptr, &m_tree).AddTail(kViewListUnread, TREE_IMAGE_ROOT);
    SetItemData(m_rootItem, 0);
}

void CResourceMainView::CreateTreeImages()
{
    m_imageList.Create(IDB_TREE_IMAGES, TREE_IMAGE_WIDTH, 0, TREE_IMAGE_MASK);
    m_imageList.SetBkColor(GetSysColor(COLOR_WINDOW));
    m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
}

// A setting that names no listed view leaves the choice to the user: nothing is selected and no
// tree is loaded. No message either, or a removed view would greet every start with one.
void CResourceMainView::SelectDefaultView()
{
    const int nIndex = m_comboView.FindStringExact(-1, m_strDefaultView);
    if (nIndex < 0)
        return;
    m_comboView.SetCurSel(nIndex);
    // SetCurSel sends no CBN_SELCHANGE, so the handler is called here; without it the name would
    // show but no tree would load.
    OnSelChangeViewCombo();
}

void CResourceMainView::ReadSettings()
{
    char szIniFile[QV_MAX_PATH];
    ResolveInstallPath("yelt\\spt\\qvpdmcad.ini", szIniFile, QV_MAX_PATH);
    char szDefaultView[kDefaultViewBuffer];
    GetPrivateProfileString("ZUZIR功能配置", "默认视图名称", "设计视图", szDefaultView, kDefaultViewBuffer,
                            szIniFile);
    m_strDefaultView = szDefaultView;
    char szLive[8];
    GetPrivateProfileString("ZUZIR功能配置", "实时刷新", "1", szLive, sizeof(szLive), szIniFile);
    // Only a 0, with blanks around it ignored, turns live refresh off: " 0 " gives 0, while "1",
    // "00" or an empty value gives 1.
    m_bLiveRefresh = CString(szLive).Trim() == "0" ? 0 : 1;
}

BOOL CResourceMainView::LoadViewList()
{
    CWaitCursor wait;
    m_comboView.ResetContent();
    m_viewPrompts.RemoveAll();
    const CSqlStatement statement = CViewStatements::SelectViews();
    return CRecordReader(m_pConnection, m_bCloseRecordset)
        .ReadAllOrReport(statement,
                         [this](ADORecordset& rs)
                         {
                             m_comboView.AddString(VariantToString(rs.GetCollect("ViewName")));
                             CString strPrompt = VariantToString(rs.GetCollect("ViewPrompt"));
                             m_viewPrompts.Add(strPrompt.IsEmpty() ? CString(kNoViewPrompt) : strPrompt);
                         });
}

void CResourceMainView::OnSelChangeViewCombo()
{
    CWaitCursor wait;
    const int nIndex = m_comboView.GetCurSel();
    // GetCurSel gives -1 when nothing is selected. The name and prompt are cleared then, but the
    // tree is not reloaded.
    if (nIndex < 0 || nIndex >= m_viewPrompts.GetSize())
    {
        m_strViewName.Empty();
        m_strViewPrompt.Empty();
        return;
    }
    m_strViewName = m_comboView.GetLBText(nIndex);
    m_strViewPrompt = m_viewPrompts[nIndex];
    ReloadTree();
}
