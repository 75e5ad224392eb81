// Other clients' changes appear in the open tree as they commit, without a reload: every write
// leaves a record in QvViewChange in its own transaction; the view reads the records after the
// last one it applied when the database signals a commit (PostgreSQL: a notification on the
// connection; SQLite: PRAGMA data_version on a timer) and changes only the items they name.
#include "resource.h"
#include "resourcemainview.h"

#include "platform/cursor.h"
#include "storage/itemrules.h"
#include "ui/databasewaitdisplay.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr UINT kLiveTimerMs = 250;
// PostgreSQL: how often the view makes sure its session (and with it the listening) is there.
constexpr UINT kSessionCheckMs = 2000;
constexpr const char* kSessionLost = "与数据库的连接已中断, 正在重新连接...";
constexpr const char* kSessionBack = "已重新连接数据库";
// More records than this at once: reading the view again costs less.
constexpr int kMostApplied = 2000;

bool SameLabel(const CString& a, const CString& b)
{
    return gbk::CompareNoCase(a.View(), b.View()) == 0;
}
} // namespace

struct CResourceMainView::CChange
{
    long long nSeq = 0;
    CString strKind;
    CString strPath;
    CString strCode;
    CString strNewPath;
    CString strNewCode;
    CString strClient;
    // The item as the write left it: ProductDwgCode, PartCode, CreateWay, and its number (empty
    // for a deletion; a record of an earlier version has none, and is applied as an item without
    // them).
    CString strValues[3];
    CString strUpCode;
    // At most as new as the newest record when the rows were read: it may be in them already.
    bool bMaybeLoaded = false;
};

namespace
{
// Labels compare ignoring ASCII letter case, as the database compares them; the bytes of a
// double-byte character stay as they are.
std::string FoldedLabel(const CString& strLabel)
{
    return CString(strLabel).MakeLower().ToStdString();
}
} // namespace

CResourceMainView::CCommandScope::CCommandScope(CResourceMainView& view)
    : m_view(view), m_writer(view.m_strWriterId)
{
    ++m_view.m_nCommandDepth;
}

CResourceMainView::CCommandScope::~CCommandScope()
{
    if (--m_view.m_nCommandDepth == 0 && m_view.m_bChangesWaiting)
        m_view.OnChangesSignalled();
}

// The newest record of the view, read before its rows: a change committed in between is applied
// again, which finds it done. -1 when there is no record table (an installation from before it).
long long CResourceMainView::ReadLatestChange()
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::SelectLatestChange(m_strViewName), m_pConnection);
        const long long nSeq = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
        m_nSeenLatest = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(1).ToInt64();
        pRecordset->Close();
        return nSeq;
    }
    catch (const _com_error& e)
    {
        std::fprintf(stderr, "live view off: %s\n", e.Description().ToUtf8().c_str());
        return -1;
    }
}

// Before the rows are read: what signals a commit is set up first, then the newest record is
// read, so that a commit during the load is either in the rows or signalled (and applied after).
void CResourceMainView::BeginLiveView()
{
    m_nChangeSeq = -1;
    if (m_strWriterId.IsEmpty())
        m_strWriterId = CString::Formatted("%s/%p", CViewWriteTransaction::ProcessWriterId().GetString(),
                                           static_cast<const void*>(this));
    if (!m_bLiveRefresh || !m_pConnection)
        return;
    if (m_pConnection->GetDriver() == CAdoDriver::Postgres)
    {
        if (!m_nListener)
            m_nListener = m_pConnection->Listen(CViewWriteTransaction::ChangeChannel(),
                                                [this] { OnChangesSignalled(); });
        if (!m_nListener)
        {
            std::fprintf(stderr, "live view: the installation's changes cannot be listened to\n");
            return;
        }
    }
    else
    {
        m_nDataVersion = m_pConnection->DataVersion();
        m_bUnrecordedCommit = false;
    }
    m_nChangeSeq = ReadLatestChange();
}

// After a complete load.
void CResourceMainView::StartLiveView()
{
    if (m_nChangeSeq < 0)
        return;
    // Records up to here may be in the rows read: finding one done already is no fault.
    m_nLoadedSeq = std::max(m_nChangeSeq, ReadLatestChange());
    SetTimer(kLiveTimerId, m_pConnection->GetDriver() == CAdoDriver::Sqlite ? kLiveTimerMs : kSessionCheckMs);
    if (m_bChangesWaiting)
        OnChangesSignalled();
}

void CResourceMainView::StopLiveView()
{
    m_nChangeSeq = -1;
    m_bChangesWaiting = false;
    KillTimer(kLiveTimerId);
    if (m_nListener && m_pConnection)
        m_pConnection->StopListening(m_nListener);
    m_nListener = 0;
}

LRESULT CResourceMainView::OnLiveTimer(WPARAM wParam, LPARAM)
{
    if (wParam != kLiveTimerId || !m_pConnection || m_nChangeSeq < 0)
        return 0;
    if (m_pConnection->GetDriver() == CAdoDriver::Postgres)
    {
        // Not inside a command's transaction, nor while a load reads.
        if (m_nCommandDepth == 0 && !m_bLoading)
            CheckSession();
        return 0;
    }
    const long long nVersion = m_pConnection->DataVersion();
    if (nVersion == m_nDataVersion)
        return 0;
    m_nDataVersion = nVersion;
    const long long nNewest = ReadNewestRecord();
    if (nNewest >= 0 && nNewest == m_nSeenLatest)
        m_bUnrecordedCommit = true;
    m_nSeenLatest = nNewest;
    OnChangesSignalled();
    return 0;
}

// PostgreSQL: a session the server dropped hears no notification. The view's newest record is read
// now and then: a statement opens a lost session again, which listens again; records committed
// while nothing was heard are applied (or the view reads itself again when they were pruned).
void CResourceMainView::CheckSession()
{
    long long nLatest = -1;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::SelectLatestChange(m_strViewName), m_pConnection);
        nLatest = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        if (!m_bSessionLost)
        {
            std::fprintf(stderr, "live view: the database cannot be reached: %s\n",
                         e.Description().ToUtf8().c_str());
            CDatabaseWaitDisplay::ShowStatusText(kSessionLost);
        }
        m_bSessionLost = true;
        return;
    }
    if (m_bSessionLost)
    {
        m_bSessionLost = false;
        CDatabaseWaitDisplay::ShowStatusText(kSessionBack);
    }
    if (nLatest > m_nChangeSeq)
        OnChangesSignalled();
}

void CResourceMainView::OnChangesSignalled()
{
    if (m_nChangeSeq < 0)
        return;
    if (m_bLoading || m_nCommandDepth > 0 || m_bApplying)
    {
        m_bChangesWaiting = true;
        return;
    }
    m_bChangesWaiting = false;
    ApplyChanges();
}

// SQLite: the newest record of any view; -1 when it cannot be read.
long long CResourceMainView::ReadNewestRecord()
{
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::SelectLatestChange(), m_pConnection);
        const long long nLatest = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
        pRecordset->Close();
        return nLatest;
    }
    catch (const _com_error&)
    {
        return -1;
    }
}

// A commit that left no record of any view is another program's (SQLite sees every commit). When
// the view's rows are not as many as the tree holds, it is read again. (A program that renames
// rows without a record is not seen by this; it should write a "reload" record.)
bool CResourceMainView::RowsChangedUnrecorded()
{
    FlushRowChanges();
    const int nRows = m_pDBConnect->GetRecordCount(CViewStatements::CountViewRows(m_strViewName), "PDM");
    return nRows >= 0 && nRows != m_rowPathNames.GetSize();
}

int CResourceMainView::ApplyChanges()
{
    if (m_nChangeSeq < 0 || !m_pConnection)
        return 0;
    const bool bSqlite = m_pConnection->GetDriver() == CAdoDriver::Sqlite;
    std::vector<CChange> changes;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CViewStatements::SelectChangesAfter(m_strViewName, m_nChangeSeq, kMostApplied + 1),
                         m_pConnection);
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CChange change;
            change.nSeq = pRecordset->GetCollect(0).ToInt64();
            change.strKind = pRecordset->GetText(1);
            change.strPath = pRecordset->GetText(2);
            change.strCode = pRecordset->GetText(3);
            change.strNewPath = pRecordset->GetText(4);
            change.strNewCode = pRecordset->GetText(5);
            change.strClient = pRecordset->GetText(6);
            for (int i = 0; i < 3; ++i)
                change.strValues[i] = pRecordset->GetText(7 + i);
            change.strUpCode = pRecordset->GetText(10);
            change.bMaybeLoaded = change.nSeq <= m_nLoadedSeq;
            changes.push_back(change);
        }
        pRecordset->Close();
    }
    catch (const _com_error& e)
    {
        // The next signal tries again; the tree stays as it is meanwhile.
        std::fprintf(stderr, "live view: the changes cannot be read: %s\n", e.Description().ToUtf8().c_str());
        return 0;
    }
    // Read again: records this view had not read were pruned (the view's "pruned" mark then comes
    // first), too many wait, one asks for it, or (SQLite) a commit without a record changed the
    // view's rows. A load reads the newest record afresh.
    bool bReload = static_cast<int>(changes.size()) > kMostApplied;
    for (const CChange& change : changes)
        bReload = bReload || change.strKind == "pruned";
    CString strRenamedTo; // a reload that names a new path: the view's new name
    for (const CChange& change : changes)
        if (change.strKind == "reload" && change.strClient != m_strWriterId)
        {
            bReload = true;
            if (!change.strNewPath.IsEmpty())
                strRenamedTo = change.strNewPath;
        }
    const bool bUnrecorded = bSqlite && m_bUnrecordedCommit;
    m_bUnrecordedCommit = false;
    if (!bReload && changes.empty())
        bReload = bUnrecorded && RowsChangedUnrecorded();
    if (bReload)
    {
        if (!strRenamedTo.IsEmpty())
            FollowViewRename(strRenamedTo);
        ReloadKeepingState();
        return -1;
    }
    if (changes.empty())
        return 0;
    m_bApplying = true;
    m_liveChildren.clear();
    m_liveByHand.clear();
    int nApplied = 0;
    {
        const CTreeCursor selectedBefore(m_tree.GetSelectedItem(), &m_tree);
        for (const CChange& change : changes)
        {
            m_nChangeSeq = change.nSeq;
            if (change.strClient == m_strWriterId)
                continue; // this view changed itself when it wrote
            if (ApplyChange(change))
                ++nApplied;
        }
        m_bApplying = false;
        m_liveChildren.clear();
        m_liveByHand.clear();
        if (m_bReloadWanted)
        {
            m_bReloadWanted = false;
            m_bPageStale = false;
            ReloadKeepingState();
            return -1;
        }
        // The page follows the current item: its name, its path or its documents changed.
        if (m_bPageStale && IsSameItem(selectedBefore, CTreeCursor(m_tree.GetSelectedItem(), &m_tree)))
            UpdateObjectPage();
        m_bPageStale = false;
    }
    if (m_bChangesWaiting)
        OnChangesSignalled();
    return nApplied;
}

bool CResourceMainView::ApplyChange(const CChange& change)
{
    if (change.strKind == "new")
        return ApplyNewItem(change);
    if (change.strKind == "modify")
        return ApplyModify(change);
    if (change.strKind == "delete")
        return ApplyDelete(change);
    if (change.strKind == "move")
        return ApplyMove(change);
    if (change.strKind == "documents")
    {
        const CTreeCursor item = FindLiveItem(change.strPath, change.strCode);
        if (item.IsNull())
            return NotApplied(change, change.strPath);
        if (!IsSameItem(item, CTreeCursor(m_tree.GetSelectedItem(), &m_tree)))
            return false;
        m_bPageStale = true;
        return true;
    }
    return false; // a kind of a later version: the next reload shows it
}

// The item of the path's place; null when it is not in the tree, with the deepest item on the way
// that is in it.
CTreeCursor CResourceMainView::FindPlace(const CString& strPathName, CTreeCursor* pDeepest)
{
    CTreeCursor place = m_rootItem;
    if (pDeepest)
        *pDeepest = place;
    if (CViewPaths::IsTopLevelPath(m_strViewName, strPathName))
        return place;
    for (const auto& step : CViewWriteTransaction::PlaceItems(m_strViewName, strPathName))
    {
        const CTreeCursor found = FindLiveChild(place, step.second);
        if (found.IsNull())
            return found;
        place = found;
        if (pDeepest)
            *pDeepest = place;
    }
    return place;
}

CTreeCursor CResourceMainView::FindLiveItem(const CString& strPathName, const CString& strCode)
{
    const CTreeCursor place = FindPlace(strPathName);
    return place.IsNull() ? place : FindLiveChild(place, strCode);
}

// The first child of the label. Within a batch a place searched again is indexed once, and the
// index follows what the batch adds, renames and removes there.
CTreeCursor CResourceMainView::FindLiveChild(CTreeCursor place, const CString& strLabel)
{
    const auto search = [&]
    {
        for (CTreeCursor child = place.GetChild(); !child.IsNull(); child = child.GetNextSibling())
            if (SameLabel(child.GetText(), strLabel))
                return child;
        return CTreeCursor(nullptr, &m_tree);
    };
    if (!m_bApplying)
        return search();
    CLiveChildren& children = m_liveChildren[place.GetItem()];
    if (!children.bIndexed)
    {
        if (++children.nSearches < 2)
            return search();
        children.bIndexed = true;
        for (CTreeCursor child = place.GetChild(); !child.IsNull(); child = child.GetNextSibling())
        {
            auto& entry =
                children.labels.try_emplace(FoldedLabel(child.GetText()), child.GetItem(), 0).first->second;
            if (++entry.second > 1)
                entry.first = nullptr;
        }
    }
    const auto found = children.labels.find(FoldedLabel(strLabel));
    if (found == children.labels.end())
        return CTreeCursor(nullptr, &m_tree);
    if (found->second.first)
        return CTreeCursor(found->second.first, &m_tree);
    // Several children of the label (the first counts), or the one left after others went.
    const CTreeCursor child = search();
    if (found->second.second == 1)
        found->second.first = child.GetItem();
    return child;
}

// A child the batch put below an indexed place.
void CResourceMainView::LiveChildAdded(CTreeCursor child)
{
    const auto children = m_liveChildren.find(child.GetParent().GetItem());
    if (children == m_liveChildren.end() || !children->second.bIndexed)
        return;
    auto& entry =
        children->second.labels.try_emplace(FoldedLabel(child.GetText()), child.GetItem(), 0).first->second;
    if (++entry.second > 1)
        entry.first = nullptr;
}

// Before a child leaves its place's index under its present label (renamed, moved or deleted);
// with its sub-tree, what the batch knows of the items that go is forgotten, as their handles may
// be taken again.
void CResourceMainView::LiveChildGoes(CTreeCursor child, bool bWithSubTree)
{
    const auto children = m_liveChildren.find(child.GetParent().GetItem());
    if (children != m_liveChildren.end() && children->second.bIndexed)
    {
        const auto found = children->second.labels.find(FoldedLabel(child.GetText()));
        if (found != children->second.labels.end())
        {
            if (--found->second.second == 0)
                children->second.labels.erase(found);
            else
                found->second.first = nullptr;
        }
    }
    if (!bWithSubTree || (m_liveChildren.empty() && m_liveByHand.empty()))
        return;
    std::vector<CTreeCursor> pending{child};
    while (!pending.empty())
    {
        const CTreeCursor item = pending.back();
        pending.pop_back();
        m_liveChildren.erase(item.GetItem());
        m_liveByHand.erase(item.GetItem());
        for (CTreeCursor next = item.GetChild(); !next.IsNull(); next = next.GetNextSibling())
            pending.push_back(next);
    }
}

bool CResourceMainView::IsInSubTree(CTreeCursor item, CTreeCursor top) const
{
    for (CTreeCursor node = item; !node.IsNull(); node = node.GetParent())
        if (IsSameItem(node, top))
            return true;
    return false;
}

// The tree shows the children of the root and of hand-made items only, as the load does. An item
// with children shows them; for a childless one its row is asked, once a batch.
bool CResourceMainView::ShowsChildrenOf(CTreeCursor place)
{
    if (IsSameItem(place, m_rootItem) || !place.GetChild().IsNull())
        return true;
    if (m_tree.GetItemData(place.GetItem()) == 1)
        return false;
    auto way = m_liveByHand.find(place.GetItem());
    if (way == m_liveByHand.end())
    {
        const CString strWay = m_pDBConnect->GetSelectItemData(
            CViewStatements::SelectItemCreateWay(m_strViewName, GetItemPathName(place), place.GetText()),
            "PDM");
        // In doubt the children are shown: a reload then finds out.
        const bool bByHand = !m_pDBConnect->GetLastError().IsEmpty() || IsByHand(strWay);
        way = m_liveByHand.emplace(place.GetItem(), bByHand).first;
    }
    return way->second;
}

// A record whose item or place the tree lacks: no fault when the rows read at the load may hold it
// already or when it lies where the tree shows nothing; otherwise the tree is not what the records
// were written on, and the view reads itself again after the batch.
bool CResourceMainView::NotApplied(const CChange& change, const CString& strPathName)
{
    if (change.bMaybeLoaded)
        return false;
    CTreeCursor deepest(nullptr, &m_tree);
    const CTreeCursor place = FindPlace(strPathName, &deepest);
    if (!ShowsChildrenOf(place.IsNull() ? deepest : place))
        return false;
    m_bReloadWanted = true;
    return false;
}

bool CResourceMainView::ApplyNewItem(const CChange& change)
{
    const CTreeCursor place = FindPlace(change.strPath);
    if (place.IsNull())
        return NotApplied(change, change.strPath);
    if (!ShowsChildrenOf(place))
        return false;
    if (!FindLiveChild(place, change.strCode).IsNull())
    {
        if (!change.bMaybeLoaded)
            m_bReloadWanted = true; // a label the place should not have yet
        return false;
    }
    const bool bTopLevel = IsSameItem(place, m_rootItem);
    const int nImage = bTopLevel ? TREE_IMAGE_TOP_LEVEL : TREE_IMAGE_DEEPER;
    if (CItemRules::IsPartBound(change.strValues[2]))
        LiveChildAdded(place.AddTail(change.strCode, TREE_IMAGE_PART, TREE_IMAGE_PART_SELECTED, 1));
    else
        LiveChildAdded(place.AddTail(change.strCode, nImage, nImage, 0));
    DeferRowChange(RowAppend(CViewPaths::EffectivePath(m_strViewName, change.strPath), change.strCode,
                             change.strValues[0], change.strValues[1], change.strValues[2]));
    return true;
}

bool CResourceMainView::ApplyModify(const CChange& change)
{
    const CTreeCursor item = FindLiveItem(change.strPath, change.strCode);
    if (item.IsNull())
        return NotApplied(change, change.strPath);
    const CString* strValues = change.strValues;
    if (item.GetText() != change.strNewCode)
    {
        LiveChildGoes(item, false);
        m_tree.SetItemText(item.GetItem(), change.strNewCode);
        LiveChildAdded(item);
    }
    m_liveByHand.erase(item.GetItem());
    // Bound to a part or freed from one: whether its rows below show changes, which a load decides.
    const bool bWasPart = m_tree.GetItemData(item.GetItem()) == 1;
    if (bWasPart != CItemRules::IsPartBound(strValues[2]) ||
        (!IsByHand(strValues[2]) && !item.GetChild().IsNull()))
        m_bReloadWanted = true;
    const CTreeCursor selected(m_tree.GetSelectedItem(), &m_tree);
    if (!selected.IsNull() && IsInSubTree(selected, item))
        m_bPageStale = true;
    DeferRowChange(RowUpdate(change.strPath, change.strCode, change.strNewCode, strValues[0], strValues[1],
                             strValues[2]));
    return true;
}

bool CResourceMainView::ApplyDelete(const CChange& change)
{
    const CTreeCursor item = FindLiveItem(change.strPath, change.strCode);
    if (item.IsNull())
        return NotApplied(change, change.strPath);
    const CTreeCursor selected(m_tree.GetSelectedItem(), &m_tree);
    const CTreeCursor parent = item.GetParent();
    const bool bCurrentGoes = !selected.IsNull() && IsInSubTree(selected, item);
    // The nearest remaining ancestor becomes current first: the tree would pick a sibling.
    if (bCurrentGoes && !parent.IsNull())
        SelectItem(parent);
    LiveChildGoes(item, true);
    m_tree.DeleteItem(item.GetItem());
    DeferRowChange(RowRemove(change.strPath, change.strCode));
    return true;
}

bool CResourceMainView::ApplyMove(const CChange& change)
{
    const CTreeCursor item = FindLiveItem(change.strPath, change.strCode);
    const CTreeCursor target = FindPlace(change.strNewPath);
    if (item.IsNull())
    {
        NotApplied(change, change.strPath);
        // From a place this tree does not show into one it shows: only a reload knows its rows.
        if (!change.bMaybeLoaded && !target.IsNull() && ShowsChildrenOf(target))
            m_bReloadWanted = true;
        return false;
    }
    if (target.IsNull() || !ShowsChildrenOf(target) || IsInSubTree(target, item))
    {
        // To a place this tree does not show: only a reload knows what is left.
        m_bReloadWanted = true;
        return false;
    }
    if (!FindLiveItem(change.strNewPath, change.strCode).IsNull())
    {
        m_bReloadWanted = true; // two items of one label in one place
        return false;
    }
    const bool bTargetExpanded = (m_tree.GetItemState(target.GetItem(), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    MoveTreeItem(item, target);
    if (!bTargetExpanded)
        m_tree.Expand(target.GetItem(), TVE_COLLAPSE);
    DeferRowChange(RowMove(change.strPath, change.strCode, change.strNewPath));
    return true;
}

// The item's copy with its sub-tree under the new parent, as it was (labels, images, data,
// expanded); the item goes. A hand-made item shows by its depth: its own image under the root,
// the other one deeper. When the current item was in the sub-tree, its copy becomes current.
CTreeCursor CResourceMainView::MoveTreeItem(CTreeCursor item, CTreeCursor target)
{
    const CTreeCursor selected(m_tree.GetSelectedItem(), &m_tree);
    const bool bCurrentMoves = !selected.IsNull() && IsInSubTree(selected, item);
    std::vector<CTreeCursor> selectedPath; // from the item down to the current item
    if (bCurrentMoves)
        for (CTreeCursor node = selected; !IsSameItem(node, item); node = node.GetParent())
            selectedPath.insert(selectedPath.begin(), node);

    std::vector<std::pair<CTreeCursor, CTreeCursor>> pending{{item, target}};
    CTreeCursor top(nullptr, &m_tree);
    std::vector<CTreeCursor> expanded;
    std::vector<CTreeCursor> copies; // of selectedPath's items, in its order
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        int nImage = 0;
        int nSelectedImage = 0;
        m_tree.GetItemImage(from.GetItem(), nImage, nSelectedImage);
        const CTreeCursor copy = to.AddTail(from.GetText(), nImage, nSelectedImage,
                                            static_cast<LPARAM>(m_tree.GetItemData(from.GetItem())));
        if (top.IsNull())
        {
            top = copy;
            LiveChildAdded(copy);
        }
        // An item of the path is copied after its parent, so they come in the path's order.
        if (copies.size() < selectedPath.size() && IsSameItem(from, selectedPath[copies.size()]))
            copies.push_back(copy);
        if (m_tree.GetItemState(from.GetItem(), TVIS_EXPANDED) & TVIS_EXPANDED)
            expanded.push_back(copy);
        // Children in their order: pushed last first.
        std::vector<CTreeCursor> children;
        for (CTreeCursor child = from.GetChild(); !child.IsNull(); child = child.GetNextSibling())
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, copy);
    }
    for (const CTreeCursor& node : expanded)
        m_tree.Expand(node.GetItem(), TVE_EXPAND);
    if (m_tree.GetItemData(top.GetItem()) == 0)
    {
        const int nImage = IsSameItem(target, m_rootItem) ? TREE_IMAGE_TOP_LEVEL : TREE_IMAGE_DEEPER;
        m_tree.SetItemImage(top.GetItem(), nImage, nImage);
    }
    // Current first where the copy is, so that deleting the item does not make a sibling current.
    if (bCurrentMoves)
        SelectItem(copies.size() == selectedPath.size() && !copies.empty() ? copies.back() : top);
    LiveChildGoes(item, true);
    m_tree.DeleteItem(item.GetItem());
    return top;
}

namespace
{
// An item's key: the child prefix of its path and label; empty for the root.
CString ItemKey(const CString& strView, const CString& strPathName, const CString& strLabel)
{
    return CViewPaths::ChildPrefix(strView, strPathName, strLabel);
}
} // namespace

void CResourceMainView::FollowViewRename(const CString& strNewName)
{
    m_strViewName = strNewName;
    LoadViewList();
    const int nIndex = m_comboView.FindStringExact(-1, strNewName);
    if (nIndex < 0)
        return; // gone again: the tree shows what the name still has
    m_comboView.SetCurSel(nIndex);
    m_strViewPrompt = m_viewPrompts[nIndex];
}

void CResourceMainView::ReloadKeepingState()
{
    std::vector<CString> expanded;
    CString strSelected;
    CString strFirstVisible;
    const CTreeCursor selected(m_tree.GetSelectedItem(), &m_tree);
    const CTreeCursor firstVisible(m_tree.GetNextItem(nullptr, TVGN_FIRSTVISIBLE), &m_tree);
    // Depth first; a path is built only for the items that need one.
    std::vector<std::pair<CTreeCursor, CString>> pending;
    if (!m_rootItem.IsNull())
        pending.emplace_back(m_rootItem, CString());
    while (!pending.empty())
    {
        const auto [item, strKey] = pending.back();
        pending.pop_back();
        if (IsSameItem(item, selected))
            strSelected = strKey;
        if (IsSameItem(item, firstVisible))
            strFirstVisible = strKey;
        const bool bExpanded = (m_tree.GetItemState(item.GetItem(), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        if (!bExpanded && !IsSameItem(item, selected) && !IsInSubTree(selected, item) &&
            !IsInSubTree(firstVisible, item))
            continue;
        if (bExpanded)
            expanded.push_back(strKey);
        const CString strPath = strKey.IsEmpty() ? m_strViewName : strKey;
        for (CTreeCursor child = item.GetChild(); !child.IsNull(); child = child.GetNextSibling())
            pending.emplace_back(child, ItemKey(m_strViewName, strPath, child.GetText()));
    }
    ReloadTree();
    if (m_rootItem.IsNull())
        return;
    const auto find = [this](const CString& strKey)
    { return strKey.IsEmpty() ? m_rootItem : FindPlace(strKey); };
    for (const CString& strKey : expanded)
    {
        const CTreeCursor item = find(strKey);
        if (!item.IsNull())
            m_tree.Expand(item.GetItem(), TVE_EXPAND);
    }
    // The selected item, or the nearest of its ancestors that is still there.
    CString strKey = strSelected;
    CTreeCursor item = find(strKey);
    while (item.IsNull() && !strKey.IsEmpty())
    {
        const auto steps = CViewWriteTransaction::PlaceItems(m_strViewName, strKey);
        strKey = steps.size() > 1 ? steps[steps.size() - 1].first : CString();
        item = find(strKey);
    }
    if (!item.IsNull() && !IsSameItem(item, CTreeCursor(m_tree.GetSelectedItem(), &m_tree)))
        SelectItem(item);
    const CTreeCursor top = find(strFirstVisible);
    if (!top.IsNull())
        m_tree.Select(top.GetItem(), TVGN_FIRSTVISIBLE);
}
