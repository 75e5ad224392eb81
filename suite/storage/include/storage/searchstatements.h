// The search index: every item's label, number, part code, drawing code and remark, and every
// document's name and file name, found by any part of two characters or more, Latin letter case
// ignored. The database keeps it itself, in the transaction of each write on the item and document
// tables (triggers), so no write has to name it and a result is never older than the last commit;
// a write that only moves rows (a sub-tree's new path) does not touch it.
//   SQLite: FTS5 tables with the trigram tokenizer over the rows (external content, one row per
//   item by its rowid, one per document); every field is indexed with a closing mark, so that each
//   place of a two-character text begins an indexed trigram and the trigrams it begins answer it.
//   PostgreSQL: QvSearchText, one row per item (by its number) and per document, with the fields'
//   lower-case text and a GIN index of its two- and three-character pieces (pg_trgm takes only
//   what the server's character class calls letters or digits, which leaves out Chinese under the
//   "C" locale). Its rows are read by the role's views only (a row-level policy); the search runs
//   in a function of the owner that applies the same rule, so that the index serves it.
#pragma once

#include "platform/ado.h"

#include <functional>
#include <vector>

class CSearchIndex
{
public:
    // Whether the installation has the index.
    static bool Exists(const _ConnectionPtr& pConnection);
    // Makes the index, empty, with its triggers (inside the caller's transaction).
    static void Create(const _ConnectionPtr& pConnection);
    // Makes the index on an installation that lacks it and fills it from the rows, a batch at a
    // time, telling pfnProgress (rows done, rows in all) after each. Inside the caller's transaction.
    static void AddAndFill(const _ConnectionPtr& pConnection,
                           const std::function<void(long long, long long)>& pfnProgress = {});
    // Drops the index (before the tables it is made from).
    static void Drop(const _ConnectionPtr& pConnection);
    // The tables and views the index is made of (SQLite: with the vocabularies of its trigrams).
    static const char* const* TableNames(int* pnCount);
};

// One result: the item, and what of it matched.
struct CSearchHit
{
    enum EField
    {
        FIELD_LABEL,
        FIELD_NUMBER,
        FIELD_PART,
        FIELD_DRAWING,
        FIELD_REMARK,
        FIELD_DOCNAME,
        FIELD_FILENAME
    };
    int nRank = 0; // 0 label equal, 1 label begins with, 2 label contains, 3 another field
    CString strView;
    CString strPath; // PathName
    CString strCode;
    CString strUpCode;
    EField field = FIELD_LABEL;
    CString strMatched; // the whole text of the field that matched
    int nMatchAt = -1;  // where the searched text starts in it (bytes), its length the text's
    int nMatchLength = 0;

    static const char* FieldName(EField field);
    // The item's path as Locate takes it: its labels from the top, each closed by a backslash.
    CString LocatePath() const;
};

struct CSearchResult
{
    std::vector<CSearchHit> hits; // ranked, at most the page
    long long nTotal = 0;         // every match counted, at most the cap
    bool bMore = false;           // there are more than the cap
};

class CItemSearch
{
public:
    // Who searches, as the tree load decides who may see a view: every view, or the views named.
    // PostgreSQL decides it on the server for the session's role and ignores this.
    struct CScope
    {
        bool bEveryView = false;
        std::vector<CString> views;
    };
    // The views a login may see, decided as the tree load does: an administrator, or a holder of
    // "视图管理" with "数据超级查看", sees every view; a holder of "视图管理" the views of a
    // "维护" grant not ended before strDate (YYYYMMDD); anyone else none.
    static CScope ScopeOf(const _ConnectionPtr& pConnection, const CString& strLogin, bool bAdmin,
                          bool bViewManage, bool bSuperView, const CString& strDate);

    // Texts shorter than this are not searched.
    static int MinimumLength() { return 2; }
    // The characters of a text (GBK: one or two bytes, GB18030 four).
    static int CharacterCount(const CString& strText);

    // The first nPage results ranked (label equal, label begins with, label contains, then the
    // other fields), in strView only when it is not empty, and the count of all up to nCap.
    // Throws _com_error.
    static CSearchResult Run(const _ConnectionPtr& pConnection, const CString& strText, const CScope& scope,
                             const CString& strView = CString(), int nPage = 200, int nCap = 10000);
    // A step of a search that can stop between its statements: called before each, false ends it.
    static CSearchResult Run(const _ConnectionPtr& pConnection, const CString& strText, const CScope& scope,
                             const CString& strView, int nPage, int nCap,
                             const std::function<bool()>& pfnGoOn, bool* pbStopped);
};
