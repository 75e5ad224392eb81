// The statements of the recycle bin and of the installation's settings. A deletion into the bin
// copies the item rows of the sub-tree, then the document rows of their numbers, into the bin under
// one entry; a restore copies them back. Every row that hangs on an item is carried by the item's
// number, every file by the whole item folder, so that rows added to an item later follow the same way.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <vector>

class CBinStatements
{
public:
    // --- QvSetting ---
    // The recycle bin's retention in days (0 or none: no bin); a new installation starts with 30.
    static const char* RetentionSetting() { return "BinRetentionDays"; }
    static int NewInstallationRetention() { return 30; }
    static CSqlStatement SelectSetting(const CString& strName);
    // Sets the value, making the row when there is none.
    static CSqlStatement WriteSetting(const CString& strName, const CString& strValue);
    // The server's time nDays days ago, as FetchServerTime writes times ("YYYYMMDD HH:MM:SS").
    static CSqlStatement SelectTimeDaysAgo(int nDays, CAdoDriver driver);

    // --- the move into the bin, in the deletion's transaction ---
    // The item (path, code) and every row below the child prefix, under the entry.
    static CSqlStatement CopyItemsToBin(const CString& strEntry, const CString& strView,
                                        const CString& strPath, const CString& strCode,
                                        const CString& strChildPrefix);
    // The document rows of every number of the entry's items.
    static CSqlStatement CopyDocumentsToBin(const CString& strEntry);
    // An item whose number is no folder name keeps its documents where they are.
    static CSqlStatement DropBinDocumentsOfItem(const CString& strEntry, const CString& strUpCode);
    // The entry, its counts taken from the rows copied under it.
    static CSqlStatement InsertEntry(const CString& strEntry, const CString& strView, const CString& strPath,
                                     const CString& strCode, const CString& strUpCode, const CString& strBy,
                                     const CString& strAt);
    // The document rows the entry copied, from their table.
    static CSqlStatement DeleteDocumentsCopied(const CString& strEntry);

    // --- entries ---
    // EntryId, ViewName, PathName, Code, UpCode, DeletedBy, DeletedAt, Items, Documents: of one
    // view (or of all with an empty view), oldest first.
    static CSqlStatement SelectEntries(const CString& strView);
    // The same columns of one entry, locked for the restore or purge that reads it (PostgreSQL).
    static CSqlStatement LockEntry(const CString& strEntry, CAdoDriver driver);
    // EntryId of the entries deleted before the time.
    static CSqlStatement SelectEntriesBefore(const CString& strTime);
    // UpCode, PathName, Code of the entry's items.
    static CSqlStatement SelectEntryItems(const CString& strEntry);

    // --- the way back ---
    // The entry's top item (path, code) gets another place or label, its sub-tree with it.
    static CSqlStatement RelabelTop(const CString& strEntry, const CString& strPath, const CString& strCode,
                                    const CString& strNewPath, const CString& strNewCode);
    static CSqlStatement MoveSubTree(const CString& strEntry, const CString& strOldPrefix,
                                     const CString& strNewPrefix, CAdoDriver driver);
    static CSqlStatement RestoreItems(const CString& strEntry);
    // Back unchecked-out: a document that was checked out never went into the bin.
    static CSqlStatement RestoreDocuments(const CString& strEntry);
    // The entry's rows, in the order the server's rules let them go: the documents' versions
    // (which stay in QvDocVersion by document while in the bin), documents, items, entry.
    static CSqlStatement DeleteEntryVersions(const CString& strEntry);
    static CSqlStatement DeleteEntryDocuments(const CString& strEntry);
    static CSqlStatement DeleteEntryItems(const CString& strEntry);
    static CSqlStatement DeleteEntry(const CString& strEntry);

    // --- QvPendingMove: item folders still to be moved (Target 'bin', 'resource') or removed ('gone') ---
    static const char* ToBin() { return "bin"; }
    static const char* ToResource() { return "resource"; }
    static const char* Gone() { return "gone"; }
    // One record per numbered item of the entry; the entry's earlier records go first.
    static CSqlStatement InsertMovesOfEntry(const CString& strEntry, const char* pszTarget,
                                            const CString& strAt);
    static CSqlStatement DeleteMovesOfEntry(const CString& strEntry);
    // The record, only while it still says this target.
    static CSqlStatement DeleteMove(const CString& strUpCode, const char* pszTarget);
    // The records of many numbers that still say this target, in one statement.
    static CSqlStatement DeleteMoves(const std::vector<CString>& upCodes, const char* pszTarget);
    // UpCode, EntryId, ViewName, Target of every record, or of one entry's, by number.
    static CSqlStatement SelectMoves();
    static CSqlStatement SelectMovesOfEntry(const CString& strEntry);
    // The views that have records (of the entry, when one is given).
    static CSqlStatement SelectMoveViews(const CString& strEntry);
    // UpCode, Target of at most nLimit records of the view (and entry) whose number sorts after
    // strAfter, by number; locked on PostgreSQL, so that a restore or purge of them waits.
    // --- what check reads ---
    // UpCode of every item in the bin and of every folder on the way.
    static CSqlStatement SelectBinNumbers();
    static CSqlStatement CountBinNumber(const CString& strUpCode);
    // EntryId, ViewName, PathName, Code of the entry and ItemCode of every bin item that has
    // documents (so a folder), by entry.
    static CSqlStatement SelectBinItemsWithDocuments();
    static CSqlStatement LockMovesBatch(const CString& strEntry, const CString& strView,
                                        const CString& strAfter, int nLimit, CAdoDriver driver);
};
