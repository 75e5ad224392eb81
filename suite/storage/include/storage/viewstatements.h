// Every statement the view runs on its tables. Each returns the text with '?' placeholders and the
// values bound to it; nothing is pasted into the text. Callers give the effective path (an empty
// path already replaced by the view name, see CViewPaths::EffectivePath) where a path is asked.
#pragma once

#include "platform/ado.h"
#include "storage/viewitemrow.h"

class CViewStatements
{
public:
    // --- ViewManage ---
    // ViewName, ViewPrompt of all views, in the database's order.
    static CSqlStatement SelectViews();
    // count(*) of all views, and of the views of this name.
    static CSqlStatement CountViews();
    static CSqlStatement CountViews(const CString& strView);
    static CSqlStatement InsertView(const CString& strView, const CString& strPrompt);

    // --- ViewRightManage ---
    // count(*) of the user's "维护" rows on the view.
    static CSqlStatement CountMaintainRights(const CString& strView, const CString& strUser);
    // EndDate of the first "维护" row of the user on the view.
    static CSqlStatement SelectMaintainRightEndDate(const CString& strView, const CString& strUser);
    // The "维护" grants on the view: UserName, the user's registered name (NULL when unregistered)
    // and EndDate, by UserName.
    static CSqlStatement SelectMaintainGrants(const CString& strView);
    // A "维护" grant; a second grant of it to the same user changes its end date.
    static CSqlStatement GrantMaintain(const CString& strView, const CString& strUser,
                                       const CString& strEndDate);
    // A "维护" grant that must be new (the unique key refuses a second one).
    static CSqlStatement InsertMaintainGrant(const CString& strView, const CString& strUser,
                                             const CString& strEndDate);
    static CSqlStatement UpdateMaintainEndDate(const CString& strView, const CString& strUser,
                                               const CString& strEndDate);
    static CSqlStatement DeleteMaintainGrant(const CString& strView, const CString& strUser);

    // --- QvresAll_View, reading ---
    // PathName, Code, ProductDwgCode, PartCode, CreateWay of every row of the view, by PathName, Code.
    // On PostgreSQL in no order: no index serves the one the tree needs, and the server's sort cost
    // more than the whole read; the tree load orders the rows itself (CRowOrder).
    static CSqlStatement SelectViewRows(const CString& strView, CAdoDriver driver);
    static CSqlStatement SelectViewRows(const CString& strView);
    // Code, CreateWay of the top-level items (PathName = view name), by Code.
    static CSqlStatement SelectTopLevelItems(const CString& strView);
    // Other<n> (n = 1..4) of one item; other n throw std::invalid_argument.
    static CSqlStatement SelectItemOther(const CString& strView, const CString& strPath,
                                         const CString& strCode, int n);
    // ProductDwgCode, PartCode, CodeRemark, Other1..Other4 of one item.
    static CSqlStatement SelectItemDetails(const CString& strView, const CString& strPath,
                                           const CString& strCode);
    // count(*) of items with this name at this place.
    static CSqlStatement CountItems(const CString& strView, const CString& strPath, const CString& strCode);
    // UpCode of every row of any view whose UpCode starts with the prefix (wildcards escaped), of
    // every folder still due for removal and of every item in the recycle bin or its folder on the
    // way: a new item must not take over such a number.
    static CSqlStatement SelectUpCodesWithPrefix(const CString& strPrefix);
    // count(*) of the rows, of any view, that bear this UpCode.
    static CSqlStatement CountItemsWithUpCode(const CString& strUpCode);
    // UpCode of one item.
    static CSqlStatement SelectItemUpCode(const CString& strView, const CString& strPath,
                                          const CString& strCode);
    // CreateWay of one item.
    static CSqlStatement SelectItemCreateWay(const CString& strView, const CString& strPath, const CString& strCode);
    // Code, UpCode, PathName of one item.
    static CSqlStatement SelectItem(const CString& strView, const CString& strPath, const CString& strCode);
    // Code, UpCode, PathName of every row of the view whose PathName starts with the child prefix.
    static CSqlStatement SelectSubTreeRows(const CString& strView, const CString& strChildPrefix);
    // count(*) of the rows of the view whose PathName starts with the child prefix.
    static CSqlStatement CountSubTreeRows(const CString& strView, const CString& strChildPrefix);

    // --- QvresAll_View, writing ---
    // Inserts one row with all twelve columns.
    static CSqlStatement InsertItem(const CViewItemRow& row);
    // Sets Code, ProductDwgCode, PartCode, CodeRemark, CreateWay, Other1..4 of the item
    // (row.strViewName, row.strPathName, strOldCode) to the values of row.
    static CSqlStatement UpdateItem(const CViewItemRow& row, const CString& strOldCode);
    // Moves one item to a new PathName.
    static CSqlStatement UpdateItemPath(const CString& strView, const CString& strPath,
                                        const CString& strCode, const CString& strNewPath);
    // Moves every row of the view whose PathName starts with strOldPrefix below strNewPrefix, in one
    // statement whatever the size of the sub-tree: PathName = strNewPrefix + the rest behind the old
    // prefix, every byte of it kept. Matching ignores letter case as the column does.
    static CSqlStatement UpdateSubTreePaths(const CString& strView, const CString& strOldPrefix,
                                            const CString& strNewPrefix, CAdoDriver driver);
    // Deletes one item's row.
    static CSqlStatement DeleteItem(const CString& strView, const CString& strPath, const CString& strCode);
    // Deletes every row of the view whose PathName starts with the child prefix.
    static CSqlStatement DeleteSubTree(const CString& strView, const CString& strChildPrefix);

    // --- EngineerViewDoc ---
    // count(*) of the documents of the item (by its UpCode).
    static CSqlStatement CountDocumentsOfItem(const CString& strView, const CString& strPath,
                                              const CString& strCode);
    // count(*) of the documents of every row below the child prefix.
    static CSqlStatement CountDocumentsOfSubTree(const CString& strView, const CString& strChildPrefix);
    // Deletes the documents whose ItemCode is the code.
    static CSqlStatement DeleteDocumentsOfItem(const CString& strUpCode);
    // --- QvPendingRemoval: item folders due for removal from the file server ---
    static CSqlStatement InsertPendingRemoval(const CString& strFolder, const CString& strUpCode,
                                              const CString& strCode, const CString& strView,
                                              const CString& strRequestedAt, const CString& strRequestedBy);
    static CSqlStatement DeletePendingRemoval(const CString& strUpCode);
    // One record per row of the item and its sub-tree that has a number, all in one statement,
    // marked with the deletion's batch: strFolderPrefix + UpCode is the folder.
    static CSqlStatement InsertPendingRemovalsOfItem(const CString& strView, const CString& strPath,
                                                     const CString& strCode, const CString& strChildPrefix,
                                                     const CString& strFolderPrefix, const CString& strRequestedAt,
                                                     const CString& strRequestedBy, const CString& strBatch);
    static CSqlStatement DeletePendingRemovalsOfBatch(const CString& strBatch);
    // UpCode, Code, ViewName of every record, view by view in the order of the numbers (the order
    // in which a write holds several of them).
    static CSqlStatement SelectPendingRemovals();
    // The same of the views the user holds "维护" on, the grant not ended before strDate.
    static CSqlStatement SelectPendingRemovalsOfMaintainer(const CString& strUser, const CString& strDate);
    // UpCode of the record, locked for the retry that reads it; on PostgreSQL none while another
    // transaction has it (another deletion is clearing it).
    static CSqlStatement LockPendingRemoval(const CString& strUpCode, CAdoDriver driver);

    // --- QvViewChange: what other clients changed ---
    // max(Seq) of the view's records and of all records (NULL without any).
    static CSqlStatement SelectLatestChange(const CString& strView);
    // max(Seq) of all records (NULL without any).
    static CSqlStatement SelectLatestChange();
    // Seq, Kind, PathName, Code, NewPathName, NewCode, Client of the view's records after nSeq, in
    // Seq order, at most nLimit; then ProductDwgCode, PartCode, CreateWay and UpCode of the item as
    // the write left it (empty for a deletion).
    static CSqlStatement SelectChangesAfter(const CString& strView, long long nSeq, int nLimit);
    // ProductDwgCode, PartCode, CreateWay of an item.
    static CSqlStatement SelectItemValues(const CString& strView, const CString& strPath, const CString& strCode);
    // count(*) of the view's rows.
    static CSqlStatement CountViewRows(const CString& strView);

    // Sets Other1..4 of the documents whose ItemCode is the code.
    static CSqlStatement UpdateDocumentOthers(const CString& strUpCode, const CString& strOther1,
                                              const CString& strOther2, const CString& strOther3,
                                              const CString& strOther4);
};
