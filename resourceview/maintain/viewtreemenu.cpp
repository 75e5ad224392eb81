// The two popup menus of the view tree and the dispatch of their entries.
#include "viewtreemenu.h"

#include "resourcemainview.h"

#include "platform/afxwin.h"
#include "storage/viewpaths.h"
#include "search/qvpdmsearchfunction.h"
#include "ui/iconmenu.h"

namespace
{
constexpr int kNoImage = -1;
constexpr const char* kExpand = "展开(&E)...";
constexpr const char* kFind = "查找(&F)...";
constexpr const char* kRefresh = "刷新(&R)...";
constexpr const char* kRights = "权限管理(&M)...";
constexpr const char* kNew = "新建(&N)...";
constexpr const char* kDelete = "删除(&D)";
constexpr const char* kModify = "修改(&M)";
constexpr const char* kDocuments = "文档管理(&F)";

void AppendSeparator(IconMenu& menu)
{
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr, kNoImage);
}
} // namespace

// Both rights start at 0, so MaySaveChanges() is false until InitRights() has run.
CViewTreeMenu::CViewTreeMenu()
    : m_nMenuX(0), m_nMenuY(0), m_pOwner(nullptr), m_pView(nullptr), m_pDBConnect(nullptr), m_pUser(nullptr),
      m_bViewManage(0), m_bMaintain(0)
{
}

CViewTreeMenu::~CViewTreeMenu() = default;

// The menu object lives on the stack and runs the chosen command before ShowMenu() returns.
// m_pView has to be set first, because InitRights() takes the maintain right from it.
void CMaintainCommands::ShowMenu(CResourceMainView& view, int x, int y, CTreeCursor item)
{
    CViewTreeMenu menu;
    menu.m_pView = &view;
    menu.ShowMenu(x, y, item, view.m_rootItem, &view);
}

// No menu is shown here, so InitRights() has not run: MoveViewItem() starts with the connection
// and the user still null and both rights at 0.
void CMaintainCommands::MoveItem(CResourceMainView& view, CTreeCursor item, CTreeCursor target)
{
    CViewTreeMenu menu;
    menu.m_pView = &view;
    menu.MoveViewItem(item, target);
}

// Returns 0 only when there is no database connection. Missing rights are no failure: they leave
// the menu usable with its maintaining entries grayed.
int CViewTreeMenu::InitRights()
{
    m_pUser = GetCurrentUser();
    if (m_pUser)
        m_strLogName = m_pUser->GetLogName();
    // The name "admin", in upper or lower case, has the right without HasedRight() being asked.
    if (!m_pUser)
        m_bViewManage = 0; // nobody is logged in: nobody may maintain
    else if (gbk::CompareNoCase(m_strLogName.View(), "admin") == 0)
        m_bViewManage = 1;
    else
        m_bViewManage = m_pUser->HasedRight("视图管理") ? 1 : 0;
    m_bMaintain = m_pView ? m_pView->m_bMaintainRight : 0;
    m_pDBConnect = CQVDBConnect::ObtainPdmConnection();
    return m_pDBConnect ? 1 : 0;
}

void CViewTreeMenu::ShowMenu(int x, int y, CTreeCursor item, CTreeCursor root, CWnd* pOwner)
{
    if (!InitRights())
        return;
    // TrackMenu() and the commands read these members, so they are filled before either menu is
    // built.
    m_nMenuX = x;
    m_nMenuY = y;
    m_curItem = item;
    m_rootItem = root;
    m_pOwner = pOwner;
    // Tree handles are compared, not labels, so an item named like the root still gets the item
    // menu.
    if (item.GetItem() == root.GetItem())
        ShowRootMenu();
    else
        ShowItemMenu();
}

UINT CViewTreeMenu::MaintainFlags() const
{
    // A grayed entry cannot be chosen, so its id does not come back from TrackMenu().
    return MaySaveChanges() ? 0 : MF_GRAYED;
}

UINT CViewTreeMenu::TrackMenu(IconMenu& menu)
{
    // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND. A dismissed menu gives
    // 0, which is why the command ids start at 1.
    const UINT nCommand = static_cast<UINT>(
        menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, m_nMenuX, m_nMenuY, m_pOwner, nullptr));
    menu.DestroyMenu();
    return nCommand;
}

void CViewTreeMenu::ShowRootMenu()
{
    IconMenu menu;
    menu.Attach(::CreatePopupMenu());
    menu.AppendMenu(0, ROOT_EXPAND, kExpand, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(0, ROOT_FIND, kFind, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(0, ROOT_REFRESH, kRefresh, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(MaintainFlags(), ROOT_RIGHTS, kRights, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(MaintainFlags(), ROOT_NEW, kNew, kNoImage);
    // The ids of the two menus overlap: 3 is refresh here but new in the item menu. Each menu's
    // result must go to its own dispatcher.
    DispatchRootCommand(TrackMenu(menu));
}

void CViewTreeMenu::ShowItemMenu()
{
    // Item data 0 marks an item made by hand. Other items, or a cursor without a tree, get neither
    // the new nor the modify entry; the remaining ids do not shift, so delete stays 4.
    const bool bByHand = m_curItem.GetTree() && m_curItem.GetTree()->GetItemData(m_curItem) == 0;
    IconMenu menu;
    menu.Attach(::CreatePopupMenu());
    menu.AppendMenu(0, ITEM_EXPAND, kExpand, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(0, ITEM_FIND, kFind, kNoImage);
    AppendSeparator(menu);
    if (bByHand)
        menu.AppendMenu(MaintainFlags(), ITEM_NEW, kNew, kNoImage);
    menu.AppendMenu(MaintainFlags(), ITEM_DELETE, kDelete, kNoImage);
    if (bByHand)
        menu.AppendMenu(MaintainFlags(), ITEM_MODIFY, kModify, kNoImage);
    AppendSeparator(menu);
    menu.AppendMenu(MaintainFlags(), ITEM_DOCUMENTS, kDocuments, kNoImage);
    DispatchItemCommand(TrackMenu(menu));
}

void CViewTreeMenu::DispatchRootCommand(UINT nCommand)
{
    switch (nCommand)
    {
    case ROOT_EXPAND:
        ExpandCurrent();
        break;
    case ROOT_FIND:
        CQVPDMSearchFunction::ShowSearchMain(1);
        break;
    case ROOT_REFRESH:
        if (m_pView)
            m_pView->ReloadTree();
        break;
    case ROOT_RIGHTS:
        ManageRights();
        break;
    case ROOT_NEW:
        // An item below the root takes the view name alone as its path; one below another item
        // takes that item's child prefix.
        if (m_pView)
            NewViewItem(m_pView->m_strViewName);
        break;
    default:
        break; // dismissed
    }
}

void CViewTreeMenu::DispatchItemCommand(UINT nCommand)
{
    switch (nCommand)
    {
    case ITEM_EXPAND:
        ExpandCurrent();
        break;
    case ITEM_FIND:
        CQVPDMSearchFunction::ShowSearchMain(1);
        break;
    case ITEM_NEW:
        NewViewItem(CurrentChildPrefix());
        break;
    case ITEM_DELETE:
        RemoveViewItem();
        break;
    case ITEM_MODIFY:
        ModifyViewItem();
        break;
    case ITEM_DOCUMENTS:
        ManageDocuments();
        break;
    default:
        break; // dismissed
    }
}

void CViewTreeMenu::ExpandCurrent()
{
    if (!m_pView)
        return;
    // Expanding can push the item out of the visible area, so it is scrolled back into view
    // afterwards.
    m_pView->ExpandAll(m_curItem);
    m_pView->m_tree.SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(m_curItem.GetItem()));
}

CString CViewTreeMenu::CurrentChildPrefix() const
{
    if (!m_pView)
        return CString();
    // The prefix is right only while m_strCurPath is the path of m_curItem itself, since just the
    // item's label is added to it.
    return CViewPaths::ChildPrefix(m_pView->m_strViewName, m_pView->m_strCurPath, m_curItem.GetText());
}
