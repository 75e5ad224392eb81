// Rows a database returned in no order, put in the order the tree load needs: each path's rows side
// by side, by Code as the databases sort Codes (UTF-8 bytes, ASCII letters lowered), whose order
// differs from that of the GB18030 bytes the rows hold.
#include "roworder.h"

#include <gtest/gtest.h>

#include <utility>

TEST(RowOrder, ComparesTextsAsTheDatabasesSortThem)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"a", "A", 0},
        {"abc", "ABC", 0},
        {"B", "a", 1},
        {"_", "a", -1}, // '_' lies between the capitals and the small letters
        {"_", "A", -1},
        {"[", "b", -1},
        {"a", "ab", -1},
        {"ab", "a", 1},
        {"", "a", -1},
        {"Z", "一", -1},        // ASCII before every other character
        {"一", "啊", -1},       // U+4E00 before U+554A; in GBK bytes D2BB comes after B0A1
        {"ａ", "一", 1},        // U+FF41 after U+4E00; in GBK bytes A3E1 comes first
        {"节点A", "节点b", -1}, // the same characters first, then the letters lowered
        {"节点a", "节点一", -1},
        {"层\\x", "层 x", 1}, // a backslash (0x5C) after a space
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CRowOrder::CompareAsDatabase(c.a, c.b), c.expected) << c.a << " : " << c.b;
        EXPECT_EQ(CRowOrder::CompareAsDatabase(c.b, c.a), -c.expected) << c.b << " : " << c.a;
    }
}

TEST(RowOrder, FourByteCharactersCompareByCodePoint)
{
    const CString strEmoji = CString::FromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a four-byte GB18030 character
    const CString strLast = CString::FromUtf8("\xEF\xBF\xBD");      // U+FFFD, also four bytes
    EXPECT_GT(CRowOrder::CompareAsDatabase(strEmoji.View(), "一"), 0);
    EXPECT_GT(CRowOrder::CompareAsDatabase(strEmoji.View(), strLast.View()), 0);
    EXPECT_LT(CRowOrder::CompareAsDatabase("ａ", strLast.View()), 0);
}

namespace
{
struct CRows
{
    CSharedTextList paths;
    CStringArray codes;
};

CRows Rows(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    CRows out;
    for (const auto& [pszPath, pszCode] : rows)
    {
        out.paths.Add(pszPath);
        out.codes.Add(pszCode);
    }
    return out;
}
} // namespace

TEST(RowOrder, GroupsEachPathsRowsInCodeOrder)
{
    struct Case
    {
        const char* name;
        CRows rows;
        std::vector<int> expected; // empty: already in order
    };
    Case cases[] = {
        {"no rows", Rows({}), {}},
        {"runs in Code order", Rows({{"V", "a"}, {"V", "b"}, {"a\\", "x"}, {"A\\", "y"}}), {}},
        {"a path that comes again",
         Rows({{"V", "a"}, {"a\\", "x"}, {"V", "b"}, {"b\\", "y"}, {"a\\", "w"}}),
         {0, 2, 4, 1, 3}},
        {"Codes going down in one run", Rows({{"V", "b"}, {"V", "a"}, {"V", "C"}}), {1, 0, 2}},
        {"Codes in the databases' order, not GBK's", Rows({{"V", "啊"}, {"V", "一"}, {"V", "ａ"}}), {1, 0, 2}},
        {"paths differing in letter case are one path",
         Rows({{"Mix\\", "m2"}, {"V", "Mix"}, {"MIX\\", "m1"}, {"mix\\", "M3"}}),
         {2, 0, 3, 1}},
    };
    for (Case& c : cases)
        EXPECT_EQ(CRowOrder::GroupByPath(c.rows.paths, c.rows.codes), c.expected) << c.name;
}

TEST(RowOrder, PermutedListsKeepEachRowsTexts)
{
    CRows rows = Rows({{"V", "b"}, {"a\\", "x"}, {"V", "a"}});
    const std::vector<int> order = CRowOrder::GroupByPath(rows.paths, rows.codes);
    ASSERT_EQ(order, (std::vector<int>{2, 0, 1}));
    rows.paths.Permute(order);
    CRowOrder::Permute(rows.codes, order);
    const char* const kExpected[][2] = {{"V", "a"}, {"V", "b"}, {"a\\", "x"}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rows.paths[i], kExpected[i][0]);
        EXPECT_EQ(rows.codes[i], kExpected[i][1]);
    }
}

// More paths than the first table of groups holds: each path's two rows, which came far apart.
TEST(RowOrder, GroupsThousandsOfPaths)
{
    constexpr int kPaths = 5000;
    CRows rows;
    for (int nPass = 0; nPass < 2; ++nPass)
        for (int i = 0; i < kPaths; ++i)
        {
            rows.paths.Add(CString::Formatted("层%d\\", i));
            rows.codes.Add(nPass == 0 ? "b" : "A");
        }
    std::vector<int> expected;
    for (int i = 0; i < kPaths; ++i)
    {
        expected.push_back(kPaths + i);
        expected.push_back(i);
    }
    EXPECT_EQ(CRowOrder::GroupByPath(rows.paths, rows.codes), expected);
}
