// The context menu of the view tree and the commands it runs. One object lives for one right
// click: it works out the user's rights, shows the root menu or the item menu, and runs the chosen
// command on the state of the view before it returns.
#pragma once

#include "treecommands.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/cstring.h"
#include "resource/treecursor.h"
#include "user/user.h"

class CResourceMainView;
class CWnd;

class CViewTreeMenu
{
public:
    // Entries of the root menu.
    enum ERootCommand
    {
        ROOT_EXPAND = 1,
        ROOT_FIND = 2,
        ROOT_REFRESH = 3,
        ROOT_RIGHTS = 4,
        ROOT_NEW = 5
    };
    // Entries of the item menu.
    enum EItemCommand
    {
        ITEM_EXPAND = 1,
        ITEM_FIND = 2,
        ITEM_NEW = 3,
        ITEM_DELETE = 4,
        ITEM_MODIFY = 5,
        ITEM_DOCUMENTS = 6
    };

    CViewTreeMenu();
    virtual ~CViewTreeMenu();
    CViewTreeMenu(const CViewTreeMenu&) = delete;
    CViewTreeMenu& operator=(const CViewTreeMenu&) = delete;

    int InitRights();
    void ShowMenu(int x, int y, CTreeCursor item, CTreeCursor root, CWnd* pOwner);
    void ShowRootMenu();
    void ShowItemMenu();

    // The commands.
    void NewViewItem(const CString& strPath);
    void ModifyViewItem();
    void RemoveViewItem();
    void ManageDocuments();
    // Moves the item with everything below it under the target (the root or a hand-made item),
    // after the user's yes; the numbers, documents and folders stay with it.
    void MoveViewItem(CTreeCursor item, CTreeCursor target);

    static int ExecuteStatement(CQVDBConnect* pDBConnect, const CSqlStatement& statement);

    int m_nMenuX;
    int m_nMenuY;
    CTreeCursor m_curItem;
    CTreeCursor m_rootItem;
    CWnd* m_pOwner;
    CResourceMainView* m_pView;
    CQVDBConnect* m_pDBConnect;
    CUser* m_pUser;
    CString m_strLogName;
    int m_bViewManage;
    int m_bMaintain;

private:
    bool MaySaveChanges() const { return m_bViewManage && m_bMaintain; }
    UINT MaintainFlags() const;
    UINT TrackMenu(class IconMenu& menu);
    void DispatchRootCommand(UINT nCommand);
    void DispatchItemCommand(UINT nCommand);
    void ExpandCurrent();
    void ManageRights();
    enum EMove
    {
        MOVE_DONE,
        MOVE_GONE,    // the item or the target changed meanwhile
        MOVE_CLASH,   // the target holds an item of that name
        MOVE_PART,    // the target is bound to a part
        MOVE_FAILED
    };
    EMove StoreMove(const CString& strPath, const CString& strCode, const CString& strTargetPath,
                    const CString& strTargetCode, bool bTargetIsRoot, const CString& strNewPath, CString& strReason);
    // The child prefix of m_curItem, from the view's current path name and the item's label.
    CString CurrentChildPrefix() const;
};

// The view's tree commands: each call runs on a menu object of its own, as one right click does.
class CMaintainCommands : public CTreeCommands
{
public:
    void ShowMenu(CResourceMainView& view, int x, int y, CTreeCursor item) override;
    void MoveItem(CResourceMainView& view, CTreeCursor item, CTreeCursor target) override;
    void ShowRecycleBin(CResourceMainView& view) override;
};
