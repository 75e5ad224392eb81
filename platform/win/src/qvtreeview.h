// The tree control's widget: items of its own (HTREEITEM points at one), a thin model over them, and
// the caret (selected item) kept here so that every change of it is notified once.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <QAbstractItemModel>
#include <QTreeView>

#include <vector>

// Kept small: a view of a million rows has a million of them.
struct _TREEITEM
{
    _TREEITEM* pParent = nullptr;
    CString strText;
    LPARAM lParam = 0;
    std::vector<_TREEITEM*> children;
    int nRow = 0;
    int nImage = 0;
    int nSelectedImage = 0;
    bool bExpanded = false;
};

class CQvTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit CQvTreeModel(QObject* pParent);
    ~CQvTreeModel() override;

    _TREEITEM* Root() { return &m_root; }
    QModelIndex IndexOf(const _TREEITEM* pItem) const;
    static _TREEITEM* ItemOf(const QModelIndex& index);
    _TREEITEM* Insert(_TREEITEM* pParent, int nRow, const CString& strText);
    void Remove(_TREEITEM* pItem); // with its sub-tree
    void RemoveAll();
    void ItemChanged(_TREEITEM* pItem);
    int Count() const { return m_nCount; }

    // Changes between the two reach the views as one reset. EndBulk is true when the outermost
    // bulk ended.
    void BeginBulk();
    bool EndBulk();
    bool InBulk() const { return m_nBulk > 0; }

    HIMAGELIST m_hImageList = nullptr;
    _TREEITEM* m_pCaret = nullptr;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int DeleteTree(_TREEITEM* pItem); // the number of items deleted
    _TREEITEM* NewItem();
    void FreeItem(_TREEITEM* pItem);
    void ReleaseChunks();

    _TREEITEM m_root;
    int m_nCount = 0;
    int m_nBulk = 0;
    // Items come from chunks: one allocation per thousands of items, none freed one by one.
    std::vector<void*> m_chunks;
    size_t m_nChunkUsed = 0;
    void* m_pFree = nullptr;
};

class CQvTreeView : public QTreeView
{
    Q_OBJECT
public:
    CQvTreeView(DWORD dwStyle, QWidget* pParent);
    ~CQvTreeView() override;

    CQvTreeModel* Model() const { return m_pModel; }
    _TREEITEM* Insert(_TREEITEM* pParent, _TREEITEM* pAfter,
                      const CString& strText); // pAfter: TVI_* or a child
    BOOL SelectCaret(_TREEITEM* pItem, UINT nAction);
    BOOL ExpandItem(_TREEITEM* pItem, UINT nCode);
    BOOL EnsureItemVisible(_TREEITEM* pItem);
    BOOL DeleteItem(_TREEITEM* pItem);
    BOOL DeleteAll();
    void BeginBulkInsert();
    void EndBulkInsert();
    _TREEITEM* ItemAt(QPoint ptViewport, UINT* pFlags) const;
    HIMAGELIST SetImages(HIMAGELIST hImageList);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void RestoreAfterReset();
    void NotifySelChanged(const TVITEM& itemOld, _TREEITEM* pNew, UINT nAction);
    void SendNotify(UINT nCode, QPoint ptGlobal);
    void SendDragNotify(UINT nCode, _TREEITEM* pItem, _TREEITEM* pTarget, QPoint ptViewport);
    bool SendKeyNotify(QKeyEvent* pEvent);
    void EndDrag();
    // A drag the tree carries itself: the item pressed, where, and whether it moved far enough.
    _TREEITEM* m_pPressItem = nullptr;
    QPoint m_ptPress;
    bool m_bDragging = false;
    bool m_bSyncing = false;
    bool m_bUserInput = false;
    UINT m_nInputAction = TVC_UNKNOWN;
    CQvTreeModel* m_pModel;
};

// Info of an item for a notification.
TVITEM QvTreeItemInfo(const _TREEITEM* pItem);
