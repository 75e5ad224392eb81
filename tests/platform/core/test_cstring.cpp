/*
 * Pins down how CString treats GBK text: lengths and positions count bytes, while searching,
 * replacing, trimming and case folding go by whole characters, so an ASCII byte inside a two-byte
 * character is no match. The tests are tables or short call sequences on local values, with
 * nothing shared between them. Some check that a change through one CString does not show in its
 * copy, others that tuples order by text and not by address. The expected numbers hold only where
 * narrow literals are stored as GBK.
 */
#include "platform/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace
{
TEST(CStringSubstrings, LeftMidRight)
{
    struct Case
    {
        const char* what;
        CString actual;
        const char* expected;
    };
    // In bytes, abc takes 0 to 2, 设 3 and 4, 计 5 and 6, def 7 to 9, ten in all. So Mid(3, 4) is
    // exactly 设计 and Mid(10) is empty. A negative start counts as 0 and the count is kept: Mid(-2,
    // 2) gives ab.
    const CString s("abc设计def");
    const Case cases[] = {
        {"Left 3", s.Left(3), "abc"},
        {"Left 0", s.Left(0), ""},
        {"Left -1", s.Left(-1), ""},
        {"Left past end", s.Left(99), "abc设计def"},
        {"Mid from 3", s.Mid(3), "设计def"},
        {"Mid 3,4", s.Mid(3, 4), "设计"},
        {"Mid negative start", s.Mid(-2, 2), "ab"},
        {"Mid past end", s.Mid(10), ""},
        {"Mid count past end", s.Mid(7, 50), "def"},
        {"Right 3", s.Right(3), "def"},
        {"Right 0", s.Right(0), ""},
        {"Right past end", s.Right(99), "abc设计def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(CStringTrim, Table)
{
    struct Case
    {
        const char* input;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        {"  ab c \t\r\n", "ab c", "ab c \t\r\n", "  ab c"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {" 设计 ", "设计", "设计 ", " 设计"},
        {"誠\t", "誠", "誠\t", "誠"}, // trail byte 0x5C is never taken for white space
    };
    for (const Case& c : cases)
    {
        // Each call gets a CString of its own, so what one trim removes cannot hide what another
        // leaves.
        EXPECT_EQ(CString(c.input).Trim(), c.both) << '"' << c.input << '"';
        EXPECT_EQ(CString(c.input).TrimLeft(), c.left) << '"' << c.input << '"';
        EXPECT_EQ(CString(c.input).TrimRight(), c.right) << '"' << c.input << '"';
    }
}

TEST(CStringReplace, Table)
{
    struct Case
    {
        const char* input;
        const char* from;
        const char* to;
        // Matches are counted without overlap: aa is found in aaaa at 0 and 2, not at 1, which
        // makes 2. An empty text to look for matches nothing, and a null replacement deletes the
        // match.
        int count;
        const char* expected;
    } cases[] = {
        {"a\\b\\c", "\\", "/", 2, "a/b/c"},
        {"设计\\视图\\", "\\", "", 2, "设计视图"},
        {"乗\\乗", "\\", "/", 1, "乗/乗"}, // 乗 is 0x81 0x5C
        {"aaaa", "aa", "b", 2, "bb"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", "b", nullptr, 1, "ac"},
        {"设计视图", "视图", "view", 1, "设计view"},
    };
    for (const Case& c : cases)
    {
        CString s(c.input);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.input;
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

TEST(CStringFind, AtCharacterBoundariesOnly)
{
    // The bytes are 乗 at 0 and 1, a backslash at 2, 誠 at 3 and 4, a backslash at 5. Both
    // characters end in 0x5C, so a search by bytes would answer 1 and 4 instead of 2 and 5.
    CString s("乗\\誠\\");
    EXPECT_EQ(s.Find('\\'), 2);
    EXPECT_EQ(s.Find('\\', 3), 5);
    EXPECT_EQ(s.Find("\\", 6), -1);
    // An empty text is not found, unlike in std::string::find, which would answer 0; null gives
    // the same -1.
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(CString("abcabc").Find("ca"), 2);
}

TEST(CStringFormat, Table)
{
    CString s;
    s.Format("%s-%04d", "20240101", 7);
    EXPECT_EQ(s, "20240101-0007");
    s.Format("%s", "设计视图");
    EXPECT_EQ(s, "设计视图");
    s.Format("%s%s", s.GetString(), "x"); // the own text as an argument
    EXPECT_EQ(s, "设计视图x");
    std::string longText(5000, 'q');
    EXPECT_EQ(CString::Formatted("<%s>", longText.c_str()).GetLength(), 5002);
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringCase, FoldsAsciiLettersOnly)
{
    // 丄 is 0x81 0x41 and 乤 is 0x81 0x61, the codes of A and a in the trail byte. Folding byte by
    // byte would turn one character into the other.
    CString s("aB丄乤z");
    s.MakeUpper();
    EXPECT_EQ(s, "AB丄乤Z");
    s.MakeLower();
    EXPECT_EQ(s, "ab丄乤z");
    EXPECT_EQ(CString("ADMIN").CompareNoCase("admin"), 0);
    EXPECT_NE(CString("丄").CompareNoCase("乤"), 0);
    EXPECT_EQ(CString("b").Compare("a"), 1);
    EXPECT_EQ(CString("a").Compare(nullptr), 1);
}

TEST(CStringSharing, ChangingACopyNeverChangesTheOriginal)
{
    CString original("设计视图");
    CString viaAppend = original;
    CString viaBuffer = original;
    CString viaUpper("abc");
    CString upperCopy = viaUpper;
    CString viaReplace = original;

    viaAppend += "\\";
    // Four bytes are written without a terminator, so ReleaseBuffer must be told the length;
    // measuring would run on into the old text.
    std::memcpy(viaBuffer.GetBuffer(4), "ABCD", 4);
    viaBuffer.ReleaseBuffer(4);
    upperCopy.MakeUpper();
    viaReplace.Replace("视图", "x");

    EXPECT_EQ(original, "设计视图");
    EXPECT_EQ(viaAppend, "设计视图\\");
    EXPECT_EQ(viaBuffer, "ABCD");
    EXPECT_EQ(viaUpper, "abc");
    EXPECT_EQ(upperCopy, "ABC");
    EXPECT_EQ(viaReplace, "设计x");
}

TEST(CStringSharing, AssignmentAndMove)
{
    CString a("one");
    CString b("two");
    b = a;
    a += "!";
    EXPECT_EQ(b, "one");
    EXPECT_EQ(a, "one!");

    a = a; // self-assignment keeps the text
    EXPECT_EQ(a, "one!");

    CString moved(std::move(a));
    EXPECT_EQ(moved, "one!");
    b = std::move(moved);
    EXPECT_EQ(b, "one!");

    b = static_cast<const char*>(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_STREQ(b.GetString(), "");

    CString c("abc");
    // The source points into the text being replaced, so it must be read before that buffer is
    // released or overwritten.
    c = c.GetString() + 1; // assigning from the own buffer
    EXPECT_EQ(c, "bc");
}

TEST(CStringAppend, Table)
{
    CString s;
    for (int i = 0; i < 100; ++i)
        s += "设";
    EXPECT_EQ(s.GetLength(), 200);
    EXPECT_EQ(s.Left(4), "设设");

    CString self("ab");
    self += self; // appending itself
    EXPECT_EQ(self, "abab");
    // Takes the two bytes ba from inside abab. If appending moves the text to a larger buffer, the
    // source must still be readable while it is copied.
    self.Append(self.GetString() + 1, 2);
    EXPECT_EQ(self, "ababba");

    EXPECT_EQ(CString("a") + "b" + CString("c") + 'd', "abcd");
    EXPECT_EQ("x" + CString("y"), "xy");
    EXPECT_EQ(CString('-', 3), "---");
    EXPECT_EQ(CString('-', 0), "");
    EXPECT_EQ(CString("abc", 2), "ab");
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
}

TEST(CStringBuffer, GetBufferAndReleaseBuffer)
{
    CString s("abc");
    char* p = s.GetBuffer(100);
    EXPECT_STREQ(p, "abc"); // the old content stays in the buffer
    std::strcpy(p, "设计视图");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 8);
    EXPECT_EQ(s, "设计视图");

    p = s.GetBuffer(0);
    p[2] = '\0';
    s.ReleaseBuffer(); // length taken from the terminator
    EXPECT_EQ(s, "设");

    CString empty;
    p = empty.GetBuffer(10);
    // Ten characters and the terminator make eleven bytes, so GetBuffer(10) has to leave room for
    // one more than it is asked for.
    std::strcpy(p, "0123456789");
    empty.ReleaseBuffer(5);
    EXPECT_EQ(empty, "01234");

    CString shared("xyz");
    CString copy = shared;
    // The write goes straight to memory, so GetBuffer must have separated the copy from the other
    // string before it returns, even when no extra room is asked for.
    copy.GetBuffer(0)[0] = 'Q';
    copy.ReleaseBuffer();
    EXPECT_EQ(shared, "xyz");
    EXPECT_EQ(copy, "Qyz");
}

TEST(CStringEmpty, EmptyAndTheSharedEmptyText)
{
    CString s("abc");
    CString copy = s;
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(copy, "abc");
    CString a, b;
    EXPECT_EQ(a, b);
    a += "";
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ(static_cast<const char*>(b), "");
}

TEST(CStringConversion, ChineseTextRoundTrips)
{
    CString s("资源视图信息\\视图其他1");
    std::u16string utf16 = s.ToUtf16();
    // Checked against a literal as well, because a round trip alone would also pass with two
    // mistakes that cancel out.
    EXPECT_EQ(utf16, u"资源视图信息\\视图其他1");
    EXPECT_EQ(CString::FromUtf16(utf16), s);
    EXPECT_EQ(CString::FromUtf8(s.ToUtf8()), s);
}

TEST(CStringArray, AddAndAccess)
{
    CStringArray list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.Add("设计"), 1);
    list.SetAt(0, "b");
    list[1] += "x";
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.GetAt(0), "b");
    EXPECT_EQ(list[1], "设计x");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}
} // namespace

TEST(CStringOrder, TuplesAndPairsCompareTheText)
{
    // Equal texts in two buffers: an order by address would put one before the other.
    const CString a1("abc"), a2(std::string("abc")), b("abd");
    // This compares the two pointers, not the texts. With one common buffer, an order by address
    // would pass the checks below as well.
    ASSERT_NE(a1.GetString(), a2.GetString());
    EXPECT_FALSE(std::make_tuple(a1, 1) < std::make_tuple(a2, 1));
    EXPECT_FALSE(std::make_tuple(a2, 1) < std::make_tuple(a1, 1));
    EXPECT_TRUE(std::make_pair(a1, 1) == std::make_pair(a2, 1));
    EXPECT_TRUE(std::make_tuple(a1, b) < std::make_tuple(a2, CString("abe")));
    // The first elements decide, abd after abc, so 0 against 9 is not looked at.
    EXPECT_TRUE(std::make_tuple(b, 0) > std::make_tuple(a1, 9));
    EXPECT_FALSE(std::make_tuple(a1, 9) > std::make_tuple(b, 0));
}
