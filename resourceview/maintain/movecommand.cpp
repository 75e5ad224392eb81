// Moving an item under another parent: checked against the tree first, then, under the holds of
// the item and the target, against the database, in one transaction with the rewrite of the paths.
#include "viewtreemenu.h"

#include "resource.h"
#include "resourcemainview.h"

#include "common/logcontrol.h"
#include "storage/viewwritetransaction.h"
#include "platform/afxwin.h"
#include "platform/cursor.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "ui/noticecaption.h"
#include "storage/itemrules.h"

namespace
{
constexpr const char* kNoRight = "没有维护该视图的权限, 不能移动视图项...";
constexpr const char* kRootStays = "视图的根节点不能移动...";
constexpr const char* kIntoItself = "不能把视图项移动到它自己或它的下级视图项下面...";
constexpr const char* kOntoPart = "关联零部件的视图项下不能有子视图项, 不能移动到它下面...";
constexpr const char* kNameClash = "目标下已有同名的视图项, 不能移动...";
constexpr const char* kGone = "该视图项或目标视图项已不存在(可能已被其他用户删除或改名), 没有移动任何数据, 请刷新视图后重试...";
constexpr const char* kFailed = "移动视图项失败, 数据库保持原样:\n";

// Equal texts count as a match, and a text shorter than the prefix never does.
bool StartsWithNoCase(const CString& strText, const CString& strPrefix)
{
    const std::string_view text = strText.View();
    const std::string_view prefix = strPrefix.View();
    return text.size() >= prefix.size() && gbk::CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
} // namespace

// The checks against the tree come first because they need no transaction and can refuse before
// the user is asked. StoreMove repeats the part and name checks in the database, since the tree
// may be older than the data. The tree and the row lists change only after StoreMove returned
// MOVE_DONE, so a refused or failed move leaves them as they were.
void CViewTreeMenu::MoveViewItem(CTreeCursor item, CTreeCursor target)
{
    if (!m_pView || !InitRights())
        return;
    CResourceMainView& view = *m_pView;
    CTreeCtrlEx& tree = view.m_tree;
    const auto notice = [&](const char* pszText)
    { view.MessageBox(pszText, kNoticeCaption, MB_OK | MB_ICONWARNING); };
    if (!MaySaveChanges())
        return notice(kNoRight);
    if (view.IsSameItem(item, view.m_rootItem))
        return notice(kRootStays);
    // Dropped where it lies already: nothing to do.
    if (view.IsSameItem(item.GetParent(), target))
        return;
    const bool bTargetIsRoot = view.IsSameItem(target, view.m_rootItem);
    const CString strLabel = item.GetText();
    const CString strPath = view.GetItemPathName(item);
    const CString strPrefix = CViewPaths::ChildPrefix(view.m_strViewName, strPath, strLabel);
    const CString strTargetLabel = target.GetText();
    const CString strTargetPath = bTargetIsRoot ? view.m_strViewName : view.GetItemPathName(target);
    // The path the item itself will have after the move: the view name below the root, otherwise
    // the prefix shared by the target's children.
    const CString strNewPath =
        bTargetIsRoot ? view.m_strViewName : CViewPaths::ChildPrefix(view.m_strViewName, strTargetPath, strTargetLabel);
    // Everything below the item has a path beginning with strPrefix. If the new path begins with
    // it too, the target lies inside the item's own sub-tree, and the move would cut that sub-tree
    // off from the root.
    if (view.IsSameItem(item, target) || (!bTargetIsRoot && StartsWithNoCase(strNewPath, strPrefix)))
        return notice(kIntoItself);
    // Non-zero item data marks an item linked to a part, as NewViewItem sets it; such an item
    // takes no children.
    if (!bTargetIsRoot && tree.GetItemData(target.GetItem()) != 0)
        return notice(kOntoPart);
    // Names that differ only in letter case clash as well.
    for (CTreeCursor child = target.GetChild(); !child.IsNull(); child = child.GetNextSibling())
        if (child.GetText().CompareNoCase(strLabel) == 0)
            return notice(kNameClash);
    const CString strQuestion = CString("移动 ") + strLabel + " 到 " + strTargetLabel + " 下?";
    if (view.MessageBox(strQuestion, kNoticeCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    CString strReason;
    // The inner block ends the wait cursor before any of the messages below appears.
    EMove result = MOVE_FAILED;
    {
        CWaitCursor wait;
        result = StoreMove(strPath, strLabel, strTargetPath, strTargetLabel, bTargetIsRoot, strNewPath, strReason);
    }
    // Every result except MOVE_DONE returns here, so the log entry and the changes to the tree run
    // only for a stored move. Only MOVE_FAILED shows strReason.
    switch (result)
    {
    case MOVE_DONE:
        break;
    case MOVE_GONE:
        return notice(kGone);
    case MOVE_CLASH:
        return notice(kNameClash);
    case MOVE_PART:
        return notice(kOntoPart);
    case MOVE_FAILED:
        return notice(CString(kFailed) + strReason);
    }
    CLogControl log;
    log.AddLogInformation("视图管理", "移动", strLabel, "移动视图项");

    // Asked before the move, because afterwards the item is reached through the cursor that
    // MoveTreeItem returns.
    const bool bWasSelected = view.IsSameItem(item, CTreeCursor(tree.GetSelectedItem(), &tree));
    const CTreeCursor moved = view.MoveTreeItem(item, target);
    view.MoveRows(strPath, strLabel, strNewPath);
    tree.SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(target.GetItem()));
    // The moved item becomes current, so the page names it by its new path.
    if (bWasSelected || tree.GetSelectedItem() == nullptr)
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(moved.GetItem()));
    else
        view.UpdateObjectPage();
}

// Item and target held in the order of their paths, so that two moves across each other wait
// instead of locking each other out.
CViewTreeMenu::EMove CViewTreeMenu::StoreMove(const CString& strPath, const CString& strCode,
                                              const CString& strTargetPath, const CString& strTargetCode,
                                              bool bTargetIsRoot, const CString& strNewPath, CString& strReason)
{
    const CString strView = m_pView->m_strViewName;
    CViewWriteTransaction transaction(m_pDBConnect);
    if (!transaction.Begin())
    {
        strReason = transaction.GetError();
        return MOVE_FAILED;
    }
    const auto holdItem = [&] { return transaction.HoldItem(strView, strPath, strCode, true); };
    const auto holdTarget = [&]
    {
        return bTargetIsRoot ? transaction.HoldPlace(strView, strView)
                             : transaction.HoldItem(strView, strTargetPath, strTargetCode, false);
    };
    const CString strItemKey = CString(CViewPaths::ChildPrefix(strView, strPath, strCode)).MakeLower();
    const bool bItemFirst = bTargetIsRoot || strItemKey.View() < CString(strNewPath).MakeLower().View();
    for (int nStep = 0; nStep < 2; ++nStep)
    {
        const CViewWriteTransaction::EHold hold = (nStep == 0) == bItemFirst ? holdItem() : holdTarget();
        if (hold == CViewWriteTransaction::HOLD_GONE)
            return MOVE_GONE;
        if (hold == CViewWriteTransaction::HOLD_FAILED)
        {
            strReason = transaction.GetError();
            return MOVE_FAILED;
        }
    }
    if (!bTargetIsRoot)
    {
        const CString strWay = m_pDBConnect->GetSelectItemData(
            CViewStatements::SelectItemCreateWay(strView, strTargetPath, strTargetCode), "PDM");
        if (!m_pDBConnect->GetLastError().IsEmpty())
        {
            strReason = m_pDBConnect->GetLastError();
            return MOVE_FAILED;
        }
        if (!CItemRules::IsByHand(strWay))
            return MOVE_PART;
    }
    const int nClash = m_pDBConnect->GetRecordCount(CViewStatements::CountItems(strView, strNewPath, strCode), "PDM");
    if (nClash != 0)
    {
        strReason = m_pDBConnect->GetLastError();
        return nClash > 0 ? MOVE_CLASH : MOVE_FAILED;
    }
    const CString strOldPrefix = CViewPaths::ChildPrefix(strView, strPath, strCode);
    const CString strNewPrefix = CViewPaths::ChildPrefix(strView, strNewPath, strCode);
    if (!ExecuteStatement(m_pDBConnect, CViewStatements::UpdateItemPath(strView, CViewPaths::EffectivePath(strView, strPath),
                                                                        strCode, strNewPath)) ||
        !ExecuteStatement(m_pDBConnect, CViewStatements::UpdateSubTreePaths(strView, strOldPrefix, strNewPrefix,
                                                                            m_pDBConnect->GetPtrPDM()->GetDriver())))
    {
        strReason = m_pDBConnect->GetLastError();
        // An item of the same name that another client put there meanwhile refuses the move by its
        // key; the user hears of the clash, as when it is found first.
        transaction.Rollback();
        const int nTaken =
            m_pDBConnect->GetRecordCount(CViewStatements::CountItems(strView, strNewPath, strCode), "PDM");
        return nTaken > 0 ? MOVE_CLASH : MOVE_FAILED;
    }
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_MOVE, strView, strPath, strCode, strNewPath, strCode) ||
        !transaction.Commit())
    {
        strReason = transaction.GetError();
        return MOVE_FAILED;
    }
    return MOVE_DONE;
}

// A null connection gives 0, which callers treat like a failed statement.
int CViewTreeMenu::ExecuteStatement(CQVDBConnect* pDBConnect, const CSqlStatement& statement)
{
    return pDBConnect ? pDBConnect->ExecuteSQLStatement(statement, 0) : 0;
}
