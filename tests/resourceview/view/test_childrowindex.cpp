// The child search of the tree load: every row of a path, whatever order the database gave, and the
// children of a row found from the row itself.
#include "childrowindex.h"
#include "roworder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
struct CRows
{
    CSharedTextList paths;
    CStringArray codes;
};

// Rows as (PathName, Code); codes default to the row number.
CRows Rows(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    CRows out;
    for (const auto& [pszPath, pszCode] : rows)
    {
        out.paths.Add(pszPath);
        out.codes.Add(pszCode ? CString(pszCode) : CString::Formatted("%03d", out.codes.GetSize()));
    }
    return out;
}

// The rows of the group of strPath in the index's order (empty when none).
std::vector<int> RowsOf(const CChildRowIndex& index, const CString& strPath)
{
    std::vector<int> rows;
    const int nGroup = index.FindGroup(strPath);
    for (int i = 0; nGroup >= 0 && i < index.GetRowCount(nGroup); ++i)
        rows.push_back(index.GetRow(nGroup, i));
    return rows;
}
} // namespace

TEST(ChildRowIndex, FindsEveryRowOfAPathInCodeOrder)
{
    struct Case
    {
        const char* name;
        CRows rows;
        const char* path;
        std::vector<int> expected;
    };
    Case cases[] = {
        {"empty list", Rows({}), "A\\", {}},
        {"runs split apart, merged by Code",
         Rows({{"A\\", "b"}, {"B\\", "x"}, {"a\\", "A"}, {"C\\", "x"}, {"A\\", "C"}}),
         "A\\",
         {2, 0, 4}},
        {"letter case ignored",
         Rows({{"a\\b\\", nullptr}, {"A\\B\\", nullptr}, {"A\\b\\x", nullptr}}),
         "A\\B\\",
         {0, 1}},
        {"prefix is not a match",
         Rows({{"A\\", nullptr}, {"A\\B\\", nullptr}, {"AB\\", nullptr}}),
         "A\\",
         {0}},
        // 0xB0 0x61 and 0xB0 0x41 are two characters: their trail bytes are not letters to fold.
        {"trail byte not folded",
         Rows({{"\xC4\x5C\\", nullptr},
               {"\xC4\x7C\\", nullptr},
               {"\xB0\x61\\", nullptr},
               {"\xB0\x41\\", nullptr}}),
         "\xB0\x61\\",
         {2}},
        {"missing path", Rows({{"A\\", nullptr}, {"B\\", nullptr}}), "C\\", {}},
    };
    for (Case& c : cases)
    {
        CChildRowIndex index;
        index.Build(c.rows.paths, c.rows.codes);
        EXPECT_EQ(RowsOf(index, c.path), c.expected) << c.name;
    }
}

TEST(ChildRowIndex, FindsTheChildrenOfARowFromItsPathAndCode)
{
    // A deep chain with a wide level, labels in Chinese, a label whose trail byte is a backslash
    // (0xC4 0x5C) and a run whose letter case differs from its parent's Code.
    CRows rows = Rows({
        {"\xB8\xF9\\", "\xC4\x5C"},        // 0: under the top-level item
        {"\xB8\xF9\\", "Mid"},             // 1
        {"\xB8\xF9\\\xC4\x5C\\", "leaf"},  // 2: child of row 0
        {"\xB8\xF9\\MID\\", "x1"},         // 3: children of row 1, other case
        {"\xB8\xF9\\mid\\", "x2"},         // 4
        {"\xB8\xF9\\Mid\\x1\\", "deep"},   // 5: child of row 3
        {"\xB8\xF9\\Mi\\", "not a child"}, // 6: a shorter label is no parent
    });
    CChildRowIndex index;
    index.Build(rows.paths, rows.codes);
    auto childRows = [&](int nRow)
    {
        std::vector<int> out;
        const int nGroup = index.FindChildGroup(nRow);
        for (int i = 0; nGroup >= 0 && i < index.GetRowCount(nGroup); ++i)
            out.push_back(index.GetRow(nGroup, i));
        return out;
    };
    EXPECT_EQ(childRows(0), std::vector<int>{2});
    EXPECT_EQ(childRows(1), (std::vector<int>{3, 4}));
    EXPECT_EQ(childRows(3), std::vector<int>{5});
    EXPECT_EQ(childRows(2), std::vector<int>{});
    EXPECT_EQ(childRows(5), std::vector<int>{});
    EXPECT_EQ(index.FindGroup("\xB8\xF9\\"), index.FindGroup("\xB8\xF9\\"));
    EXPECT_EQ(childRows(-1), std::vector<int>{});
}

TEST(ChildRowIndex, KeepsAllChildrenOfAWideItem)
{
    // More children than any window around a probe would hold, mixed with other paths in an
    // order that is not byte order.
    CRows rows;
    std::vector<int> expected;
    for (int i = 0; i < 12000; ++i)
    {
        if (i % 3 == 1)
        {
            expected.push_back(rows.paths.GetSize());
            rows.paths.Add("\xD6\xD0\\"); // one Chinese label as the parent
        }
        else
        {
            rows.paths.Add(CString::Formatted("p%05d\\", 12000 - i));
        }
        rows.codes.Add(CString::Formatted("c%05d", i));
    }
    CChildRowIndex index;
    index.Build(rows.paths, rows.codes);
    EXPECT_EQ(RowsOf(index, "\xD6\xD0\\"), expected);
    EXPECT_EQ(RowsOf(index, "P00001\\"), std::vector<int>{11999}); // letter case ignored
}

TEST(ChildRowIndex, HashIsTheSameForAnySplitOfTheText)
{
    const CString strText = "\xB8\xF9\\ABCdefgh\\\xC4\x5C\\0123456789abcdefXYZ\\";
    CChildRowIndex::CPathHash whole;
    whole.Feed(strText.GetString(), strText.GetLength());
    CString strLower = strText;
    strLower.MakeLower();
    CChildRowIndex::CPathHash lower;
    lower.Feed(strLower.GetString(), strLower.GetLength());
    EXPECT_EQ(whole.Final(), lower.Final());
    for (int nSplit = 0; nSplit <= strText.GetLength(); ++nSplit)
    {
        CChildRowIndex::CPathHash pieces;
        pieces.Feed(strText.GetString(), nSplit);
        pieces.Feed(strText.GetString() + nSplit, strText.GetLength() - nSplit);
        EXPECT_EQ(pieces.Final(), whole.Final()) << nSplit;
    }
    CChildRowIndex::CPathHash shorter;
    shorter.Feed(strText.GetString(), strText.GetLength() - 1);
    EXPECT_NE(shorter.Final(), whole.Final());
}

// Each text hashed from what it shares with the one before: the same hash as a fresh one, for
// texts that grow, shrink, differ in the first word or in letter case, or are empty.
TEST(ChildRowIndex, PrefixHashIsTheFreshHashOfEachText)
{
    const CString strDeep = "\xB8\xF9\\ABCdefgh\\\xC4\x5C\\0123456789abcdefXYZ\\";
    const CString texts[] = {strDeep,          strDeep + "next\\", strDeep + "next\\more\\",
                             strDeep,          strDeep + "n",      "",
                             "x" + strDeep,    strDeep.Left(8),    strDeep.Left(7),
                             strDeep.Left(16), "ABCDEFGH",         "abcdefgh"};
    CChildRowIndex::CPrefixHash prefix;
    for (const CString& strText : texts)
    {
        CChildRowIndex::CPathHash fresh;
        fresh.Feed(strText.GetString(), strText.GetLength());
        CChildRowIndex::CPathHash reused = prefix.Of(strText);
        EXPECT_EQ(reused.Final(), fresh.Final()) << strText.ToUtf8();
        // A Code and a backslash fed after it, as the children's lookup does.
        fresh.Feed("c\\", 2);
        reused.Feed("c\\", 2);
        EXPECT_EQ(reused.Final(), fresh.Final()) << strText.ToUtf8();
    }
}

TEST(SharedTextList, SharesRepeatedTextsAndReadsBackWhatWasWritten)
{
    CSharedTextList list;
    const CString strH = "H";
    list.Add("A\\");
    list.Add("A\\");
    list.Add(strH);
    list.Add("A");
    list.Add(strH);
    EXPECT_EQ(list.GetTextId(0), list.GetTextId(1)) << "equal to the row before";
    EXPECT_EQ(list.GetTextId(2), list.GetTextId(4)) << "the same copy again";
    EXPECT_NE(list.GetTextId(2), list.GetTextId(3));

    list.SetAt(1, "B\\");
    list.SetAt(3, list[0]); // a row copied to another place keeps its copy
    EXPECT_EQ(list.GetTextId(3), list.GetTextId(0));
    list.RemoveAt(0, 2);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0], "H");
    EXPECT_EQ(list[1], "A\\");
    EXPECT_EQ(list.GetAt(2), "H");
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

// Rows as a server returns them, a path's rows apart and each with its own copy of the path, one in
// another letter case. What the grouping found gives the index a fresh Build gives, and equal
// copies end in one while every row keeps its text.
TEST(ChildRowIndex, GroupsFoundWhileOrderingGiveTheSameIndex)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> rows;
        std::vector<int> expectedOrder; // empty: in order already
        int nParentRow;                 // after the order
        std::vector<int> expectedChildren;
    };
    const Case cases[] = {
        {"rows apart",
         {{"V\\", "b"},
          {"V\\b\\", "y"},
          {"V\\", "a"},
          {"v\\B\\", "x"},
          {"V\\a\\", "z"},
          {"V\\b\\", "w"},
          {"V\\", "c"}},
         {2, 0, 6, 5, 3, 1, 4},
         1,
         {3, 4, 5}},
        {"in order already",
         {{"V\\", "a"}, {"V\\", "b"}, {"V\\a\\", "x"}, {"v\\A\\", "y"}, {"V\\b\\", "z"}},
         {},
         0,
         {2, 3}},
    };
    for (const Case& c : cases)
    {
        CRows rows;
        for (const auto& [pszPath, pszCode] : c.rows)
        {
            rows.paths.Add(CString(pszPath));
            rows.codes.Add(pszCode);
        }
        CRowOrder::CFound found;
        const std::vector<int> order = CRowOrder::GroupByPath(rows.paths, rows.codes, &found);
        ASSERT_EQ(order, c.expectedOrder) << c.name;
        rows.paths.ShareCopies(found.sameCopy);
        if (!order.empty())
        {
            rows.paths.Permute(order);
            CRowOrder::Permute(rows.codes, order);
        }
        const int nRows = rows.paths.GetSize();
        for (int i = 0; i < nRows; ++i)
        {
            const auto& row = c.rows[static_cast<size_t>(order.empty() ? i : order[static_cast<size_t>(i)])];
            EXPECT_EQ(rows.paths[i], row.first) << c.name << ", row " << i;
            EXPECT_EQ(rows.codes[i], row.second) << c.name << ", row " << i;
            for (int j = 0; j < i; ++j)
                EXPECT_EQ(rows.paths.GetTextId(i) == rows.paths.GetTextId(j), rows.paths[i] == rows.paths[j])
                    << c.name << ", rows " << j << " and " << i;
        }
        CChildRowIndex fresh, known;
        fresh.Build(rows.paths, rows.codes);
        known.Build(rows.paths, rows.codes, found.groups);
        auto children = [](const CChildRowIndex& index, int nGroup)
        {
            std::vector<int> out;
            for (int i = 0; nGroup >= 0 && i < index.GetRowCount(nGroup); ++i)
                out.push_back(index.GetRow(nGroup, i));
            return out;
        };
        for (int i = 0; i < nRows; ++i)
        {
            EXPECT_EQ(children(known, known.FindChildGroup(i)), children(fresh, fresh.FindChildGroup(i)))
                << c.name << ", row " << i;
            EXPECT_EQ(RowsOf(known, rows.paths[i]), RowsOf(fresh, rows.paths[i])) << c.name << ", row " << i;
        }
        EXPECT_EQ(children(known, known.FindChildGroup(c.nParentRow)), c.expectedChildren) << c.name;
    }
}

// Rows changed one by one as the live view changes them (path or Code rewritten, a removed row's
// place taken by the last, rows appended), the index told of each: it finds what a look over the
// rows finds, by path, by key, by child prefix and by a row's children. The texts mix letter case
// and a double-byte character whose trail byte is a backslash.
TEST(ChildRowIndex, FollowsChangedRowsAsALookOverTheRowsFinds)
{
    const char* const kPaths[] = {
        "A\\",  "a\\",        "A\\b\\",        "A\\B\\",  "A\\b\\c\\",
        "AB\\", "\xC4\x5C\\", "\xC4\x5C\\b\\", "\xC4\x5C"}; // the last: a backslash that is a trail byte
    const char* const kCodes[] = {"b", "B", "c", "\xC4\x5C", "x"};
    CRows rows = Rows({{"A\\", "b"},
                       {"A\\", "c"},
                       {"A\\b\\", "c"},
                       {"A\\b\\", "x"},
                       {"A\\b\\c\\", "x"},
                       {"AB\\", "b"},
                       {"\xC4\x5C\\", "b"},
                       {"\xC4\x5C\\b\\", "x"}});
    CChildRowIndex index;
    index.Build(rows.paths, rows.codes);
    const auto same = [](const CString& a, std::string_view b)
    { return gbk::CompareNoCase(a.View(), b) == 0; };
    const auto sorted = [](std::vector<int> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    };
    unsigned nState = 7;
    const auto next = [&nState](unsigned n)
    {
        nState = nState * 1103515245u + 12345u;
        return (nState >> 16) % n;
    };
    for (int nStep = 0; nStep < 400; ++nStep)
    {
        const int nRows = rows.paths.GetSize();
        const unsigned nKind = nRows == 0 ? 0 : next(4);
        const CString strPath = kPaths[next(std::size(kPaths))];
        const CString strCode = kCodes[next(std::size(kCodes))];
        if (nKind == 0)
        {
            rows.paths.Add(strPath);
            rows.codes.Add(strCode);
            index.Link(nRows);
        }
        else
        {
            const int i = static_cast<int>(next(static_cast<unsigned>(nRows)));
            index.Unlink(i);
            if (nKind == 1)
            {
                const int nLast = nRows - 1;
                if (i != nLast)
                {
                    index.Unlink(nLast);
                    rows.paths.SetAt(i, rows.paths[nLast]);
                    rows.codes.SetAt(i, rows.codes[nLast]);
                    index.Link(i);
                }
                rows.paths.RemoveAt(nLast);
                rows.codes.RemoveAt(nLast);
                continue;
            }
            if (nKind == 2)
                rows.paths.SetAt(i, strPath);
            else
                rows.codes.SetAt(i, strCode);
            index.Link(i);
        }
        for (const char* pszPath : kPaths)
        {
            std::vector<int> expected, byPrefix;
            for (int i = 0; i < rows.paths.GetSize(); ++i)
                if (same(rows.paths[i], pszPath))
                    expected.push_back(i);
            std::vector<int> found = RowsOf(index, pszPath);
            EXPECT_EQ(sorted(found), expected) << nStep << " " << pszPath;
            for (size_t k = 1; k < found.size(); ++k)
                EXPECT_LE(CRowOrder::CompareAsDatabase(rows.codes[found[k - 1]].View(),
                                                       rows.codes[found[k]].View()),
                          0);
            // The prefix ends at a backslash that is a character of the row's path.
            const std::string strPrefix = pszPath;
            for (int i = 0; i < rows.paths.GetSize(); ++i)
            {
                const std::string_view path = rows.paths[i].View();
                int nAt = 0;
                while (nAt < static_cast<int>(strPrefix.size()) - 1 && nAt < static_cast<int>(path.size()))
                    nAt += gbk::CharLength(path.data(), nAt, static_cast<int>(path.size()));
                if (path.size() >= strPrefix.size() &&
                    gbk::CompareNoCase(path.substr(0, strPrefix.size()), strPrefix) == 0 &&
                    nAt == static_cast<int>(strPrefix.size()) - 1)
                    byPrefix.push_back(i);
            }
            found.clear();
            index.FindRowsUnder(pszPath, found);
            EXPECT_EQ(sorted(found), byPrefix) << nStep << " under " << pszPath;
            for (const char* pszCode : kCodes)
            {
                expected.clear();
                for (int i = 0; i < rows.paths.GetSize(); ++i)
                    if (same(rows.paths[i], pszPath) && same(rows.codes[i], pszCode))
                        expected.push_back(i);
                for (bool bForChange : {false, true})
                {
                    found.clear();
                    index.FindRows(pszPath, pszCode, found, bForChange);
                    EXPECT_EQ(sorted(found), expected) << nStep << " " << pszPath << pszCode;
                }
            }
        }
        for (int i = 0; i < rows.paths.GetSize(); ++i)
        {
            std::vector<int> children;
            const int nGroup = index.FindChildGroup(i);
            for (int k = 0; nGroup >= 0 && k < index.GetRowCount(nGroup); ++k)
                children.push_back(index.GetRow(nGroup, k));
            EXPECT_EQ(children, RowsOf(index, rows.paths[i] + rows.codes[i] + "\\"))
                << nStep << " children of " << i;
        }
    }
}
