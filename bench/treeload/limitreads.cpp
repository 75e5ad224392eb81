/*
 * Builds the same tree from the rows of one view in three ways, at different costs. They share one
 * rule for linking: top rows have the view name as their path, and a row made by hand owns the
 * rows whose path is its own prefix, its code and a backslash. Each way stores siblings side by
 * side, which the first-child and count fields rely on. Texts are copied into the arena of the
 * tree, so labels outlive the connection, which closes when the function returns.
 */
#include "limitreads.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace
{
// One connection with one current statement. A failure in opening, preparing or stepping is thrown
// with the message of SQLite.
class CDb
{
public:
    explicit CDb(const std::string& strFile)
    {
        // As the installation opens it: read and write, waiting up to 5 s for another client.
        if (sqlite3_open_v2(strFile.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            Fail();
        sqlite3_busy_timeout(m_pDb, 5000);
    }
    ~CDb()
    {
        // The statement goes first, since sqlite3_close refuses to close a connection that still
        // has one. Finalizing a null statement does nothing.
        sqlite3_finalize(m_pStmt);
        sqlite3_close(m_pDb);
    }
    sqlite3_stmt* Prepare(const std::string& strText)
    {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        if (sqlite3_prepare_v2(m_pDb, strText.c_str(), -1, &m_pStmt, nullptr) != SQLITE_OK)
            Fail();
        return m_pStmt;
    }
    bool Step()
    {
        const int rc = sqlite3_step(m_pStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Fail();
        return rc == SQLITE_ROW;
    }
    // The result points into memory of SQLite and holds until the next Step, Reset or Prepare, so
    // callers copy what they keep. NULL comes back as an empty text.
    std::string_view Text(int n) const
    {
        // The text is asked for before its length, so that the byte count belongs to the UTF-8
        // form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, n));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_pStmt, n)))
                 : std::string_view();
    }
    void Reset()
    {
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
    void Bind(int n, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text of the caller may change
        // afterwards.
        sqlite3_bind_text(m_pStmt, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

private:
    [[noreturn]] void Fail() { throw std::runtime_error(sqlite3_errmsg(m_pDb)); }
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pStmt = nullptr;
};

// Tells whether a row can have children. NULL arrives here as an empty text and so counts as made
// by hand.
bool ByHand(std::string_view way)
{
    return way.empty() || way == "H";
}

std::uint8_t Image(std::string_view way, bool bTop)
{
    return way == "A" ? 2 : bTop ? 0 : 1;
}
} // namespace

void ReadLimit(const std::string& strFile, const std::string& strView, const std::string& strStatement,
               CBenchTree& tree, CLimitRows& rows)
{
    CDb db(strFile);
    db.Prepare(strStatement);
    db.Bind(1, strView);
    // Neighbouring rows with the same path, as the first item and their number.
    struct CRun
    {
        int nFirst;
        int nCount;
    };
    // The keys are views of arena texts. They stay valid while the map is in use because the
    // chunks of the arena do not move.
    std::unordered_map<std::string_view, CRun> runs;
    const char* pszLastPath = nullptr;
    while (db.Step())
    {
        const std::string_view path = db.Text(0);
        // Comparing with the row before is enough only if the statement returns rows of one path
        // together; a path that came back later would start its run again.
        const bool bSamePath = pszLastPath && path == pszLastPath;
        const char* pszPath = bSamePath ? pszLastPath : tree.texts.Add(path);
        for (int i = 0; i < 5; ++i)
            rows.columns.push_back(i == 0 ? pszPath : tree.texts.Add(db.Text(i)));
        CBenchItem item;
        // Five columns were just added, so size - 4 is column 1 of this row, the code.
        item.pszLabel = rows.columns[rows.columns.size() - 4];
        const int nRow = static_cast<int>(tree.items.size());
        tree.items.push_back(item);
        if (bSamePath)
            ++runs[pszPath].nCount;
        else
            runs[pszPath] = {nRow, 1};
        pszLastPath = pszPath;
    }
    const auto top = runs.find(strView);
    if (top != runs.end())
    {
        tree.nTopFirst = top->second.nFirst;
        tree.nTopCount = top->second.nCount;
    }
    std::string key;
    // Linking waits until all rows are in, because the run of the children may come before or
    // after the row that owns it.
    for (size_t nRow = 0; nRow < tree.items.size(); ++nRow)
    {
        const char* const* pColumns = &rows.columns[nRow * 5];
        const bool bTop = std::strcmp(pColumns[0], strView.c_str()) == 0;
        tree.items[nRow].nImage = Image(pColumns[4], bTop);
        if (!ByHand(pColumns[4]))
            continue;
        key.assign(bTop ? "" : pColumns[0]);
        key += pColumns[1];
        key += '\\';
        const auto run = runs.find(key);
        if (run == runs.end())
            continue;
        CBenchItem& item = tree.items[nRow];
        item.nFirstChild = run->second.nFirst;
        item.nChildren = run->second.nCount;
        for (int i = 0; i < item.nChildren; ++i)
            tree.items[static_cast<size_t>(item.nFirstChild + i)].nParent = static_cast<int>(nRow);
    }
}

void ReadPerItem(const std::string& strFile, const std::string& strView, CBenchTree& tree)
{
    CDb db(strFile);
    db.Prepare("SELECT Code, CreateWay FROM QvresAll_View WHERE ViewName = ? AND PathName = ? ORDER BY Code");
    struct CPending
    {
        int nItem;
        std::string strPrefix;
    };
    // The queue grows while it is walked, which reads the tree level by level. Its first entry
    // stands for the root item: parent -1, with the view name as the path to look up.
    std::vector<CPending> pending{{-1, strView}};
    for (size_t next = 0; next < pending.size(); ++next)
    {
        const int nParent = pending[next].nItem;
        // Copied, because push_back below may move the entries of the queue.
        const std::string strPrefix = pending[next].strPrefix;
        db.Bind(1, strView);
        db.Bind(2, strPrefix);
        const int nFirst = static_cast<int>(tree.items.size());
        while (db.Step())
        {
            CBenchItem item;
            item.pszLabel = tree.texts.Add(db.Text(0));
            item.nParent = nParent;
            item.nImage = Image(db.Text(1), nParent < 0);
            if (ByHand(db.Text(1)))
                pending.push_back(
                    {static_cast<int>(tree.items.size()),
                     (nParent < 0 ? std::string() : strPrefix) + std::string(db.Text(0)) + "\\"});
            tree.items.push_back(item);
        }
        // The rows of one query were added without a break, so the growth of the array is the
        // number of children.
        const int nCount = static_cast<int>(tree.items.size()) - nFirst;
        if (nParent < 0)
        {
            tree.nTopFirst = nFirst;
            tree.nTopCount = nCount;
        }
        else if (nCount > 0)
        {
            tree.items[static_cast<size_t>(nParent)].nFirstChild = nFirst;
            tree.items[static_cast<size_t>(nParent)].nChildren = nCount;
        }
        db.Reset();
    }
}

void ReadRecursive(const std::string& strFile, const std::string& strView, CBenchTree& tree)
{
    CDb db(strFile);
    // ?1 is used throughout, so one Bind serves the whole statement. Sorting by parent brings
    // siblings together.
    db.Prepare(
        "WITH RECURSIVE reach(prefix, code, way, parent) AS ("
        " SELECT Code || '\\', Code, CreateWay, '' FROM QvresAll_View WHERE ViewName = ?1 AND PathName = ?1"
        " UNION ALL"
        " SELECT r.prefix || v.Code || '\\', v.Code, v.CreateWay, r.prefix FROM reach r"
        " JOIN QvresAll_View v ON v.ViewName = ?1 AND v.PathName = r.prefix"
        " WHERE r.way = 'H' COLLATE BINARY OR r.way = '' OR r.way IS NULL)"
        " SELECT prefix, code, way, parent FROM reach ORDER BY parent, code");
    db.Bind(1, strView);
    // Parents come before their children: a parent's own prefix is a beginning of theirs.
    std::unordered_map<std::string, int> items;
    // A value unlike the empty parent of the top rows, so that the first row already opens a group
    // and sets nTopFirst.
    std::string strLastParent = "\x01";
    int nParent = -1;
    while (db.Step())
    {
        const std::string_view parent = db.Text(3);
        const int nItem = static_cast<int>(tree.items.size());
        // The parent is looked up once for each group of siblings, not for each row.
        if (parent != strLastParent)
        {
            strLastParent.assign(parent);
            const auto it = parent.empty() ? items.end() : items.find(strLastParent);
            nParent = it == items.end() ? -1 : it->second;
            if (parent.empty())
                tree.nTopFirst = nItem;
            else if (nParent >= 0)
                tree.items[static_cast<size_t>(nParent)].nFirstChild = nItem;
        }
        CBenchItem item;
        item.pszLabel = tree.texts.Add(db.Text(1));
        item.nParent = nParent;
        item.nImage = Image(db.Text(2), parent.empty());
        if (parent.empty())
            ++tree.nTopCount;
        else if (nParent >= 0)
            ++tree.items[static_cast<size_t>(nParent)].nChildren;
        // Only rows made by hand are remembered, since the recursion goes below no others.
        if (ByHand(db.Text(2)))
            items.emplace(std::string(db.Text(0)), nItem);
        tree.items.push_back(item);
    }
}
