// The lock order of every write on an installation's tables, so that two writes on PostgreSQL
// wait for each other instead of deadlocking (on SQLite one writer excludes the others):
//   1. the view's row (ViewManage): FOR SHARE by a write below it, FOR UPDATE by one on the view;
//   2. the item chain from the top down: each item on the path, then the item itself
//      (QvresAll_View; FOR UPDATE for the item a write changes or deletes, FOR SHARE otherwise);
//      a move takes its two chains (the item's, the target's) in the order of their paths,
//      compared in lower case; a write on many places (HoldPlaces) takes all of one depth before
//      the next, each item once;
//   3. the item number (HoldNumber), by a write that gives or frees one; several numbers in
//      their order as the database sorts them;
//   4. only then the rows that hang on the item: its documents (EngineerViewDoc), its pending
//      removal (QvPendingRemoval); last of all the change record (RecordChange).
// A write that starts from a document or a number (removing a document, attaching one) finds its
// item by the number and holds that chain first (HoldItemByNumber) before it touches the rows.
//
// A write on a view's rows that first makes sure of the rows it builds on, inside its own
// transaction: the view, every item on the way down to the place it writes, and the item itself.
// Each is locked top-down before anything is written (PostgreSQL: FOR SHARE, the item of a change
// FOR UPDATE; SQLite: the write transaction itself, taken with BEGIN IMMEDIATE), so a write below
// an item either commits before another client's rename or deletion of it, and is moved or deleted
// with it, or waits for it and then finds its basis gone.
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/types.h"

#include <utility>
#include <vector>

class CViewWriteTransaction
{
public:
    enum EHold
    {
        HOLD_OK,     // every row is there and locked
        HOLD_GONE,   // a row the write builds on is no longer there: another user was first
        HOLD_FAILED  // a statement failed (GetError says why)
    };

    explicit CViewWriteTransaction(CQVDBConnect* pDBConnect);
    // Rolls back whatever was not committed.
    ~CViewWriteTransaction();
    CViewWriteTransaction(const CViewWriteTransaction&) = delete;
    CViewWriteTransaction& operator=(const CViewWriteTransaction&) = delete;

    BOOL Begin();
    // The place where items of this PathName live: the view and each item on the path.
    EHold HoldPlace(const CString& strView, const CString& strPathName);
    // The places of many PathNames at once, for a write that builds on them all: the view, then
    // every item on their ways, each once, all of one depth before the next, a few hundred to a
    // statement. On HOLD_GONE the first item found missing goes to pstrGone as the PathName of its
    // children.
    EHold HoldPlaces(const CString& strView, const std::vector<CString>& pathNames,
                     CString* pstrGone = nullptr);
    // The place of the item, then the item's own row; bChange locks it against other writers too.
    EHold HoldItem(const CString& strView, const CString& strPathName, const CString& strCode, bool bChange);
    // The item that bears this number, with its place; its view, path and label go to the outputs.
    EHold HoldItemByNumber(const CString& strUpCode, CString* pstrView = nullptr, CString* pstrPath = nullptr,
                           CString* pstrCode = nullptr);
    // The view's own row, for change: nothing can be written below it until this one ends.
    EHold HoldView(const CString& strView);
    // The item number itself, borne by a row or not: a new item taking it, a repair of its folder
    // and a retry of its folder's removal wait for each other here, so what one of them decided
    // from the rows still holds when it acts. HOLD_OK when no row bears the number now, HOLD_GONE
    // when one does (its view, path and label go to the outputs). Take it after the item chain.
    EHold HoldNumber(const CString& strUpCode, CString* pstrView = nullptr, CString* pstrPath = nullptr,
                     CString* pstrCode = nullptr);
    // What the write changed, for the views open elsewhere: written last, just before Commit, so
    // that the records of one view commit in the order of their numbers. On PostgreSQL the views
    // listening on the installation hear of it at the commit. A rename or a deletion is one record
    // for its whole sub-tree. The new path and code name where the item is afterwards (empty when
    // it went); the record also carries the item's number and page values as the write left them,
    // so that a view applies it without reading the row as it is by then.
    enum EChange
    {
        CHANGE_NEW,       // the item (path, code) was added
        CHANGE_MODIFY,    // the item (path, code) is now (path, new code), its sub-tree with it
        CHANGE_DELETE,    // the item (path, code) and its sub-tree went
        CHANGE_MOVE,      // the item (path, code) now lies at the new path, its sub-tree with it
        CHANGE_DOCUMENTS, // the documents of the item (path, code) changed
        CHANGE_RELOAD     // too much to name: the view is read again; a new path names the
                          // view's new name when the view itself was renamed
    };
    BOOL RecordChange(EChange change, const CString& strView, const CString& strPathName, const CString& strCode,
                      const CString& strNewPathName = CString(), const CString& strNewCode = CString());
    BOOL Commit();
    void Rollback();

    static const char* ChangeName(EChange change);
    // The notification channel of an installation's changes.
    static const char* ChangeChannel() { return "qvpdm_changes"; }
    // Who the records name as their writer: the view whose command runs (CWriterScope), otherwise
    // this process. A view does not apply its own records: it changed itself already.
    static CString WriterId();
    static CString ProcessWriterId();
    class CWriterScope
    {
    public:
        explicit CWriterScope(const CString& strWriter);
        ~CWriterScope();
        CWriterScope(const CWriterScope&) = delete;
        CWriterScope& operator=(const CWriterScope&) = delete;

    private:
        CString m_strOuter;
    };

    bool IsOpen() const { return m_bOpen; }
    const CString& GetError() const { return m_strError; }

    // The items on the way to a PathName, top-down, as (PathName, Code) pairs; empty for a top-level
    // path. Labels are split at backslashes that start a character.
    static std::vector<std::pair<CString, CString>> PlaceItems(const CString& strView, const CString& strPathName);

private:
    EHold Lock(const CSqlStatement& statement);
    EHold LockItems(const CString& strView, bool bTopLevel,
                    const std::vector<std::pair<CString, CString>>& items, CString* pstrGone);
    void PruneChanges();
    CString LockClause(bool bChange) const;
    CString FailureText(const _com_error& e);

    CQVDBConnect* m_pDBConnect;
    bool m_bOpen = false;
    bool m_bRecorded = false;
    CString m_strRecordedView;
    CString m_strError;
};
