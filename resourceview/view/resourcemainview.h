// The resource main view: the list of views, the tree of the chosen view and, on the right, the
// hosted object page.
#pragma once

#include "childrowindex.h"
#include "roworder.h"
#include "treecommands.h"

#include "dbconnect/qvdbconnect.h"
#include "storage/viewwritetransaction.h"
#include "platform/afxwin.h"
#include "resource/commandbase.h"
#include "resource/treectrlex.h"
#include "ui/cxsplitterwnd.h"
#include "user/user.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CLoadProgress;

class CResourceMainView : public CDialog, public CCommandBase
{
public:
    enum
    {
        IDD = 11000
    };

    explicit CResourceMainView(CWnd* pParent = nullptr);
    ~CResourceMainView() override;

    virtual BOOL CreateView(CWnd* pParent);

    // CCommandBase
    HWND GetHwnd() override;
    int ExecuteCommand(const char* pszName, const void* pArgument) override;

    int SendPageCommand(const char* pszName, const void* pArgument);

    // View list and settings.
    int InitView();
    void ReadSettings();
    BOOL LoadViewList();
    void OnSelChangeViewCombo();
    // A result of the search window: the view switches to strView when it shows another, then the
    // item is located by its path as Locate takes it; false when the view or the item is not there.
    bool ShowFoundItem(const CString& strView, const CString& strLocatePath);

    // Tree loading and maintenance rights.
    void ReloadTree();
    void LoadViewTree();
    void LoadViewRows();
    void BuildSubTree(CTreeCursor topItem);

    // Selection and object page data.
    void OnSelChangedTree(NMHDR* pNMHDR, LRESULT* pResult);
    void UpdateObjectPage();
    CString GetItemPathName(CTreeCursor item);
    // Only the item handles count; the tree part of the cursors is ignored.
    bool IsSameItem(CTreeCursor a, CTreeCursor b) const { return a.GetItem() == b.GetItem(); }

    // Locate by path.
    int LocateItem(const char* pszArgument);
    CTreeCursor FindItemByPath(CTreeCursor start, CString strPath);

    // Tree context menu and its commands, which run through m_pTreeCommands (none: no menu, no move).
    void OnRclickTree(NMHDR* pNMHDR, LRESULT* pResult);
    void ExpandAll(CTreeCursor item);

    // Moving an item to another parent: dragged there, or Ctrl+X on it and Ctrl+V on the target.
    void OnEndDragTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeyDownTree(NMHDR* pNMHDR, LRESULT* pResult);
    void MoveItem(CTreeCursor item, CTreeCursor target);
    // The tree's part of a move: the item with its sub-tree (labels, images, data, what is
    // expanded) under the target, the current item kept; the moved item's new handle.
    CTreeCursor MoveTreeItem(CTreeCursor item, CTreeCursor target);

    // The row lists follow every change the commands make, so that a later document management,
    // Locate or reload sees what the database holds. Paths compare ignoring letter case, as the
    // database compares them.
    void AppendRow(const CString& strPathName, const CString& strCode, const CString& strProductDwgCode,
                   const CString& strPartCode, const CString& strCreateWay);
    // The item (path, old code) now has these values; every row whose path starts with the old
    // child prefix takes the new one instead (a rename).
    void UpdateRow(const CString& strPathName, const CString& strOldCode, const CString& strCode,
                   const CString& strProductDwgCode, const CString& strPartCode, const CString& strCreateWay);
    // The item (path, code) now lies at the new path; every row below it follows.
    void MoveRows(const CString& strPathName, const CString& strCode, const CString& strNewPathName);
    // Removes the item's row and every row whose path starts with its child prefix.
    void RemoveRows(const CString& strPathName, const CString& strCode);
    // The row of (path, code) in the lists, -1 when none.
    int FindRow(const CString& strPathName, const CString& strCode);
    // The live view changes the tree at once and the row lists when they are next read (here, or
    // by the calls above), all waiting changes together: one look at each distinct path, and work
    // only for the rows they touch.
    struct CRowChange
    {
        enum EKind
        {
            APPEND,
            UPDATE,
            MOVE,
            REMOVE
        } kind = APPEND;
        CString strPath; // APPEND: as given; otherwise as the rows hold it
        CString strCode;
        CString strNewCode;                 // UPDATE
        CString strNewPath;                 // MOVE, as the rows hold it
        CString strOldPrefix, strNewPrefix; // the item's child prefix before and after
        CString strValues[3];               // APPEND, UPDATE: ProductDwgCode, PartCode, CreateWay
    };
    CRowChange RowAppend(const CString& strPathName, const CString& strCode, const CString& strProductDwgCode,
                         const CString& strPartCode, const CString& strCreateWay) const;
    CRowChange RowUpdate(const CString& strPathName, const CString& strOldCode, const CString& strCode,
                         const CString& strProductDwgCode, const CString& strPartCode,
                         const CString& strCreateWay) const;
    CRowChange RowMove(const CString& strPathName, const CString& strCode,
                       const CString& strNewPathName) const;
    CRowChange RowRemove(const CString& strPathName, const CString& strCode) const;
    void DeferRowChange(CRowChange change);
    void FlushRowChanges();

    // Other clients' changes, applied as they commit (the setting "实时刷新", on by default): the
    // records after the last one applied, read when the database signals a commit. While a command
    // of this view runs (its dialogs are open) or a load runs they wait. See liveview.cpp.
    void BeginLiveView();
    void StartLiveView();
    void StopLiveView();
    // Reads and applies what is waiting; the number of records applied, -1 when the view was read
    // again instead.
    int ApplyChanges();
    // The view reads its tree again and keeps what was expanded and selected and the scroll
    // position, by path.
    void ReloadKeepingState();
    // The view was renamed: it goes on under the new name, as the list of views now names it.
    void FollowViewRename(const CString& strNewName);
    bool IsLiveViewOn() const { return m_nChangeSeq >= 0; }
    // The number of the last record applied; whether records wait for the view to be free.
    long long LastAppliedChange() const { return m_nChangeSeq; }
    bool AreChangesWaiting() const { return m_bChangesWaiting; }
    bool AreRowChangesWaiting() const { return !m_deferredRowChanges.empty(); }
    // PostgreSQL: the last look found the database out of reach.
    bool IsSessionLost() const { return m_bSessionLost; }
    // Held while one of the view's commands runs: records wait, and this view's writes are its own.
    class CCommandScope
    {
    public:
        explicit CCommandScope(CResourceMainView& view);
        ~CCommandScope();
        CCommandScope(const CCommandScope&) = delete;
        CCommandScope& operator=(const CCommandScope&) = delete;

    private:
        CResourceMainView& m_view;
        CViewWriteTransaction::CWriterScope m_writer;
    };

    int m_nViewSite;
    CTreeCommands* m_pTreeCommands = nullptr;
    CComboBox m_comboView;
    CStatic m_staticPage;
    CTreeCtrlEx m_tree;
    HWND m_hPageWnd;
    HMODULE m_hPageModule;
    CxSplitterWnd m_splitter;
    CQVDBConnect* m_pDBConnect;
    _ConnectionPtr m_pConnection;
    CUser* m_pUser;
    int m_bCloseRecordset;
    CImageList m_imageList;
    CPoint m_ptRClick;
    CTreeCursor m_curItem;
    // The full path of the item Ctrl+X marked for a move (empty: none); a path, not a handle,
    // because a reload or another change may delete the item meanwhile.
    CString m_strCutPath;
    CTreeCursor m_rootItem;
    CString m_strLogName;
    int m_bLoading;
    CString m_strCurCode;
    // The row lists: CStringArray for the codes, which the tree items share; the others keep one
    // copy of a text for the rows that hold it. After a load each path's rows are side by side in
    // Code order (on PostgreSQL the paths in the order the server found them, ArrangeRowsByPath);
    // new rows are appended, and a removed row's place goes to the last row. The child index
    // follows each row that is added, changed or removed (FlushRowChanges).
    CSharedTextList m_rowPathNames;
    CStringArray m_rowCodes;
    CSharedTextList m_rowProductDwgCodes;
    CSharedTextList m_rowPartCodes;
    int m_nRowCount;
    CSharedTextList m_rowCreateWays;
    CString m_strViewName;
    CString m_strViewPrompt;
    CString m_strDefaultView;
    CStringArray m_viewPrompts;
    int m_bMaintainRight;
    int m_bViewManageRight;
    int m_bSuperView;
    // The views could not be read when the view opened: 刷新 tries again.
    bool m_bViewListUnread = false;
    CString m_strCurPath;
    int m_bLiveRefresh = 1;
    static constexpr UINT_PTR kLiveTimerId = 0x5156;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
    LRESULT OnRelayoutPage(WPARAM wParam, LPARAM lParam);
    void RelayoutPage();

    DECLARE_MESSAGE_MAP()

private:
    // Page hosting.
    BOOL LoadPageLibrary();
    FARPROC PageEntry(const char* pszName) const;
    void CreatePageWindow();
    void DestroyPageWindow();
    void BindSplitter();
    void ResizeTree(int cy, int& nTreeWidth);
    void ResizePage(int cx, int cy, int nTreeWidth);
    void ResizeSplitterBar(int cy);

    // Browsing steps.
    BOOL ObtainConnection(CString* pstrError = nullptr);
    int OpenViewList();
    void ShowViewListUnread();
    void CreateTreeImages();
    void SelectDefaultView();
    void ClearTree();
    void AddRootItem();
    BOOL ReadTopLevelRows(CStringArray& codes, CStringArray& createWays);
    BOOL FillTree();
    void ShowLoadProgress(int nDone);
    void ReadViewRows(const CSqlStatement& statement);
    void ArrangeRowsByPath(CRowOrder::CFound& found);
    void AddChildItems(CTreeCursor parent, int nGroup, std::vector<std::pair<CTreeCursor, int>>& pending);
    BOOL DecideRights(CString& strRefusal);
    int DecideMaintainRightFromTable(CString& strRefusal);
    int ReportRightsReadFailure();
    void RefuseLoad(const char* pszMessage);
    void AddTopLevelItems(const CStringArray& codes, const CStringArray& createWays);
    void SelectItem(CTreeCursor item);
    void SetItemData(CTreeCursor item, DWORD_PTR dwData);
    // Only items made by hand show the rows below them.
    static bool IsByHand(const CString& strCreateWay);

    // Live view (liveview.cpp).
    LRESULT OnLiveTimer(WPARAM wParam, LPARAM lParam);
    void OnChangesSignalled();
    void CheckSession();
    struct CChange;
    bool ApplyChange(const CChange& change);
    bool ApplyNewItem(const CChange& change);
    bool ApplyModify(const CChange& change);
    bool ApplyDelete(const CChange& change);
    bool ApplyMove(const CChange& change);
    // The item of the path's place (the root for a top-level path), null when not in the tree.
    CTreeCursor FindPlace(const CString& strPathName, CTreeCursor* pDeepest = nullptr);
    bool ShowsChildrenOf(CTreeCursor place);
    bool NotApplied(const CChange& change, const CString& strPathName);
    CTreeCursor FindLiveItem(const CString& strPathName, const CString& strCode);
    bool IsInSubTree(CTreeCursor item, CTreeCursor top) const;
    long long ReadLatestChange();
    long long ReadNewestRecord();
    bool RowsChangedUnrecorded();

    // Rows of the current view sorted once by path for the child search; built on every load and
    // kept true as the rows change.
    CChildRowIndex m_childRowIndex;
    // While a load runs: its progress window and the items built so far.
    CLoadProgress* m_pLoadProgress = nullptr;
    int m_nBuiltItems = 0;
    // The last record applied (or the newest at the load); -1: the live view is off.
    long long m_nChangeSeq = -1;
    long long m_nLoadedSeq = -1;   // the newest record when the load had read the rows
    long long m_nDataVersion = -1; // SQLite
    long long m_nSeenLatest = -1;  // SQLite: the newest record of any view at the last look
    int m_nCommandDepth = 0;
    bool m_bChangesWaiting = false;
    int m_nListener = 0; // PostgreSQL: this view's listener on the connection, 0: none
    bool m_bApplying = false;
    bool m_bPageStale = false;
    bool m_bReloadWanted = false;
    bool m_bSessionLost = false;
    bool m_bUnrecordedCommit = false; // SQLite: a commit since the last look left no record
    CString m_strWriterId;
    std::vector<CRowChange> m_deferredRowChanges;
    // While a batch of records is applied: the children of a place searched more than once, by
    // folded label (the child, null when several or not yet known, and how many carry it), so that
    // a wide place is not searched per record; whether a place is made by hand.
    struct CLiveChildren
    {
        int nSearches = 0;
        bool bIndexed = false;
        std::unordered_map<std::string, std::pair<HTREEITEM, int>> labels;
    };
    std::unordered_map<HTREEITEM, CLiveChildren> m_liveChildren;
    std::unordered_map<HTREEITEM, bool> m_liveByHand;
    CTreeCursor FindLiveChild(CTreeCursor place, const CString& strLabel);
    void LiveChildAdded(CTreeCursor child);
    void LiveChildGoes(CTreeCursor child, bool bWithSubTree);
    void RemoveRowAt(int i);
};
