// The view's window, its layout and the hosted object page.
#include "resourcemainview.h"

#include "resource.h"
#include "resourceviewres.h"

#include "search/qvpdmsearchfunction.h"
#include "ui/installpath.h"
#include "ui/noticecaption.h"

#include <cstring>

namespace
{
constexpr const char* kPageLibrary = "Pdm\\DAZevUrirOdoz.dll";
constexpr UINT kRelayoutPage = WM_USER + 1000;

// Gives the child's rectangle in the parent's client coordinates, the ones MoveWindow expects for
// a child; GetWindowRect alone would give screen coordinates.
CRect ChildRect(const CWnd& child, const CWnd& parent)
{
    CRect rc;
    child.GetWindowRect(&rc);
    parent.ScreenToClient(&rc);
    return rc;
}
} // namespace

// WM_TIMER is mapped with ON_MESSAGE, so OnLiveTimer gets the raw parameters and has to tell the
// timers apart by wParam.
BEGIN_MESSAGE_MAP(CResourceMainView, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(kRelayoutPage, OnRelayoutPage)
ON_MESSAGE(WM_TIMER, OnLiveTimer)
ON_CBN_SELCHANGE(IDC_VIEW_COMBO, OnSelChangeViewCombo)
ON_NOTIFY(TVN_SELCHANGED, IDC_VIEW_TREE, OnSelChangedTree)
ON_NOTIFY(NM_RCLICK, IDC_VIEW_TREE, OnRclickTree)
ON_NOTIFY(TVN_ENDDRAG, IDC_VIEW_TREE, OnEndDragTree)
ON_NOTIFY(TVN_KEYDOWN, IDC_VIEW_TREE, OnKeyDownTree)
END_MESSAGE_MAP()

CResourceMainView::CResourceMainView(CWnd* pParent)
    : CDialog(IDD, pParent), m_nViewSite(0), m_hPageWnd(nullptr), m_hPageModule(nullptr),
      m_pDBConnect(nullptr), m_pUser(nullptr), m_bCloseRecordset(0), m_bLoading(1), m_nRowCount(0),
      m_bMaintainRight(0), m_bViewManageRight(0), m_bSuperView(0)
{
}

CResourceMainView::~CResourceMainView()
{
    // The window must go while this object is still whole, so that OnDestroy closes the page.
    if (GetSafeHwnd())
        DestroyWindow();
}

BOOL CResourceMainView::CreateView(CWnd* pParent)
{
    // The dialog template is looked up in the current module state, so the switch has to come
    // before Create.
    AFX_MANAGE_STATE(&ResourceViewModule());
    return Create(IDD, pParent);
}

HWND CResourceMainView::GetHwnd()
{
    return GetSafeHwnd();
}

int CResourceMainView::ExecuteCommand(const char* pszName, const void* pArgument)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    const char* pszCommand = pszName ? pszName : "";
    if (gbk::CompareNoCase(pszCommand, "Locate") == 0)
        LocateItem(static_cast<const char*>(pArgument));
    else if (std::strcmp(pszCommand, "SetTreeForSearch") == 0)
    {
        CQVPDMSearchFunction::m_pTreeEx = &m_tree;
        CQVPDMSearchFunction::SetResultShower([this](const CString& strView, const CString& strPath)
                                              { return ShowFoundItem(strView, strPath); });
    }
    else if (std::strcmp(pszCommand, "RecycleBin") == 0 && m_pTreeCommands)
        m_pTreeCommands->ShowRecycleBin(*this);
    return 0;
}

void CResourceMainView::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VIEW_COMBO, m_comboView);
    DDX_Control(pDX, IDC_PAGE_PLACEHOLDER, m_staticPage);
    DDX_Control(pDX, IDC_VIEW_TREE, m_tree);
}

// Runs before the dialog's controls exist, so only the page is set up here. Returning -1 makes the
// creation of the whole view fail.
int CResourceMainView::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CDialog::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!LoadPageLibrary())
    {
        MessageBox("不能正常加载产品数据对象属性页...", kNoticeCaption, MB_OK | MB_ICONWARNING);
        return -1;
    }
    CreatePageWindow();
    return 0;
}

BOOL CResourceMainView::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members; the splitter and
    // InitView come after it because they work on those controls.
    CDialog::OnInitDialog();
    BindSplitter();
    InitView();
    return TRUE;
}

void CResourceMainView::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Stays 0 when ResizeTree finds no tree window, as for a WM_SIZE that arrives before the
    // controls are attached.
    int nTreeWidth = 0;
    ResizeTree(cy, nTreeWidth);
    ResizePage(cx, cy, nTreeWidth);
    ResizeSplitterBar(cy);
}

void CResourceMainView::OnDestroy()
{
    StopLiveView();
    DestroyPageWindow();
    // The search module must not keep a tree that is going away.
    if (CQVPDMSearchFunction::m_pTreeEx == &m_tree)
    {
        CQVPDMSearchFunction::m_pTreeEx = nullptr;
        CQVPDMSearchFunction::SetResultShower({});
    }
    m_splitter.Unbind();
    CDialog::OnDestroy();
    if (m_hPageModule)
    {
        FreeLibrary(m_hPageModule);
        m_hPageModule = nullptr;
    }
}

LRESULT CResourceMainView::OnRelayoutPage(WPARAM, LPARAM)
{
    RelayoutPage();
    return 1;
}

void CResourceMainView::RelayoutPage()
{
    if (!m_staticPage.GetSafeHwnd())
        return;
    const CRect rcPlace = ChildRect(m_staticPage, *this);
    if (!m_hPageWnd)
        return;
    // The page gets the placeholder's right and bottom coordinates as its size.
    ::MoveWindow(m_hPageWnd, rcPlace.left, rcPlace.top, rcPlace.right, rcPlace.bottom, TRUE);
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    // Sent, not posted: OnSize has laid out the tree, placeholder, page and splitter bar by the
    // time this returns.
    SendMessage(WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(rcWindow.Width()), static_cast<WORD>(rcWindow.Height())));
}

// Gives -1 when the library lacks the entry or hands out no command object for the page window;
// otherwise the page's own result.
int CResourceMainView::SendPageCommand(const char* pszName, const void* pArgument)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    auto pfnGetCommandBase = reinterpret_cast<PFN_GETCOMMANDBASE>(PageEntry(QV_EXPORT_GETCOMMANDBASE));
    if (!pfnGetCommandBase)
        return -1;
    CCommandBase* pPage = pfnGetCommandBase(m_hPageWnd);
    if (!pPage)
        return -1;
    return pPage->ExecuteCommand(pszName, pArgument);
}

BOOL CResourceMainView::LoadPageLibrary()
{
    char szPath[QV_MAX_PATH];
    if (!ResolveInstallPath(kPageLibrary, szPath, QV_MAX_PATH))
        return FALSE;
    m_hPageModule = LoadLibrary(szPath);
    return m_hPageModule != nullptr;
}

// Null without a loaded library as well as for a missing export, so callers need to test only the
// returned pointer.
FARPROC CResourceMainView::PageEntry(const char* pszName) const
{
    return m_hPageModule ? GetProcAddress(m_hPageModule, pszName) : nullptr;
}

void CResourceMainView::CreatePageWindow()
{
    // A page library without this entry leaves the view without a page.
    auto pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(PageEntry(QV_EXPORT_CREATEDLLWINDOW));
    m_hPageWnd = pfnCreate ? pfnCreate(GetSafeHwnd()) : nullptr;
}

void CResourceMainView::DestroyPageWindow()
{
    if (!m_hPageWnd)
        return;
    if (auto pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(PageEntry(QV_EXPORT_DELETEDLLWINDOW)))
        pfnDelete(m_hPageWnd);
    // A page that cannot delete its window must not leave one behind: its code is unloaded next.
    if (IsWindow(m_hPageWnd))
        ::DestroyWindow(m_hPageWnd);
    // Clearing the handle makes a second call do nothing and keeps the resize code off a dead
    // window.
    m_hPageWnd = nullptr;
}

void CResourceMainView::BindSplitter()
{
    m_splitter.BindWithControl(this, IDC_SPLITTER_BAR);
    m_splitter.SetMinWidth(0, 0);
    m_splitter.AttachAsLeftPane(IDC_VIEW_COMBO);
    m_splitter.AttachAsLeftPane(IDC_VIEW_TREE);
    m_splitter.AttachAsRightPane(IDC_PAGE_PLACEHOLDER);
    m_splitter.RecalcLayout();
}

// Keeps the tree's position and width and stretches it to 5 pixels above the bottom: with cy 600
// and top 40 the height is 555. Without a tree window nTreeWidth is left as the caller set it.
void CResourceMainView::ResizeTree(int cy, int& nTreeWidth)
{
    if (!m_tree.GetSafeHwnd())
        return;
    const CRect rc = ChildRect(m_tree, *this);
    nTreeWidth = rc.Width();
    m_tree.MoveWindow(rc.left, rc.top, nTreeWidth, cy - 5 - rc.top);
}

// The placeholder ends at nRight and nBottom, while the page takes these two as its width and
// height. With cx 1000, a tree width of 250 and left 260, nRight is 735: the placeholder becomes
// 475 wide, and the page 735 wide, reaching x 995.
void CResourceMainView::ResizePage(int cx, int cy, int nTreeWidth)
{
    if (!m_staticPage.GetSafeHwnd())
        return;
    const CRect rc = ChildRect(m_staticPage, *this);
    const int nRight = cx - nTreeWidth - 15;
    const int nBottom = cy - 10;
    m_staticPage.MoveWindow(rc.left, rc.top, nRight - rc.left, nBottom - rc.top);
    if (!m_hPageWnd)
        return;
    ::MoveWindow(m_hPageWnd, rc.left, rc.top, nRight, nBottom, TRUE);
    ::InvalidateRect(m_hPageWnd, nullptr, TRUE);
}

// Only the height changes, so that the bar reaches the bottom edge; its left edge, top and width
// stay as they are.
void CResourceMainView::ResizeSplitterBar(int cy)
{
    CWnd* pBar = GetDlgItem(IDC_SPLITTER_BAR);
    if (!pBar)
        return;
    const CRect rc = ChildRect(*pBar, *this);
    pBar->MoveWindow(rc.left, rc.top, rc.Width(), cy - rc.top);
}
