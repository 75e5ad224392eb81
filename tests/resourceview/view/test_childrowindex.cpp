// The child search of the tree load: every row of a path, whatever order the database gave.
#include "childrowindex.h"

#include <gtest/gtest.h>

namespace
{
CStringArray Paths(std::initializer_list<const char*> paths)
{
    CStringArray out;
    for (const char* p : paths)
        out.Add(p);
    return out;
}
} // namespace

TEST(ChildRowIndex, FindsEveryRowOfAPathInRowOrder)
{
    struct Case
    {
        const char* name;
        CStringArray rows;
        const char* path;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"empty list", Paths({}), "A\\", {}},
        {"runs split apart", Paths({"A\\", "B\\", "A\\", "C\\", "A\\"}), "A\\", {0, 2, 4}},
        {"letter case ignored", Paths({"a\\b\\", "A\\B\\", "A\\b\\x"}), "A\\B\\", {0, 1}},
        {"prefix is not a match", Paths({"A\\", "A\\B\\", "AB\\"}), "A\\", {0}},
        {"path with at sign", Paths({"Z", "Z", "@x\\", "Y", "@x\\"}), "@x\\", {2, 4}},
        // 0xC4 0x5C is one character whose trail byte is a backslash; no ASCII folding inside it.
        {"trail byte not folded",
         Paths({"\xC4\x5C\\", "\xC4\x7C\\", "\xB0\x61\\", "\xB0\x41\\"}),
         "\xB0\x61\\",
         {2}},
        {"missing path", Paths({"A\\", "B\\"}), "C\\", {}},
    };
    for (const Case& c : cases)
    {
        CChildRowIndex index;
        index.Build(c.rows);
        EXPECT_EQ(index.Find(c.path), c.expected) << c.name;
    }
}

TEST(ChildRowIndex, KeepsAllChildrenOfAWideItem)
{
    // More children than any window around a probe would hold, mixed with other paths in an
    // order that is not byte order.
    CStringArray rows;
    std::vector<int> expected;
    for (int i = 0; i < 12000; ++i)
    {
        if (i % 3 == 1)
        {
            expected.push_back(rows.GetSize());
            rows.Add("\xD6\xD0\\"); // one Chinese label as the parent
        }
        else
        {
            rows.Add(CString::Formatted("p%05d\\", 12000 - i));
        }
    }
    CChildRowIndex index;
    index.Build(rows);
    EXPECT_EQ(index.Find("\xD6\xD0\\"), expected);
    EXPECT_EQ(index.Find("P00001\\"), std::vector<int>{11999}); // letter case ignored
}
