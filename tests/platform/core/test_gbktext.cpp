#include "platform/cstring.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Characters whose trail byte is also an ASCII character that the system treats specially.
struct TrailCase
{
    const char* name;
    std::string character; // two GBK bytes
    char trail;
};

const TrailCase kTrailCases[] = {
    {"backslash", "\x81\x5C", '\\'}, {"at", "\x81\x40", '@'},          {"caret", "\x81\x5E", '^'},
    {"upper A", "\x81\x41", 'A'},    {"lower a", "\x81\x61", 'a'},     {"bar", "\x81\x7C", '|'},
    {"bracket", "\xD5\x5D", ']'},    {"\xD5\x5C literal", "誠", '\\'},
};

class TrailByte : public testing::TestWithParam<TrailCase>
{
};

TEST_P(TrailByte, LiteralsAndBytesAgree)
{
    ASSERT_EQ(GetParam().character.size(), 2u);
    EXPECT_EQ(GetParam().character[1], GetParam().trail);
}

TEST_P(TrailByte, SeparatorIsNeverFoundInsideACharacter)
{
    const std::string& c = GetParam().character;
    std::string sep(1, GetParam().trail);
    std::string text = c + c + "x" + sep + c;
    EXPECT_EQ(gbk::Find(text, sep), 5);
    EXPECT_EQ(gbk::Find(c + c, sep), -1);
    EXPECT_EQ(CString(text.c_str()).Find(GetParam().trail), 5);
}

TEST_P(TrailByte, ReplaceLeavesTrailBytesAlone)
{
    const std::string& c = GetParam().character;
    CString s((c + std::string(1, GetParam().trail) + c).c_str());
    EXPECT_EQ(s.Replace(std::string(1, GetParam().trail).c_str(), "/"), 1);
    EXPECT_EQ(s, CString((c + "/" + c).c_str()));
}

TEST_P(TrailByte, CaseFoldingNeverTouchesTrailBytes)
{
    CString s(GetParam().character.c_str());
    CString upper = s;
    upper.MakeUpper();
    CString lower = s;
    lower.MakeLower();
    EXPECT_EQ(upper, s);
    EXPECT_EQ(lower, s);
}

INSTANTIATE_TEST_SUITE_P(Gbk, TrailByte, testing::ValuesIn(kTrailCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(GbkCompareNoCase, TrailBytesDifferingInCaseAreDifferentCharacters)
{
    EXPECT_NE(gbk::CompareNoCase("\x81\x41", "\x81\x61"), 0);
    EXPECT_NE(gbk::CompareNoCase("x\x81\x41y", "X\x81\x61Y"), 0);
    EXPECT_NE(CString("丄").CompareNoCase("乤"), 0);
}

TEST(GbkCompareNoCase, Table)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Admin", "admin", 0},
        {"ADMIN", "aDmIn", 0},
        {"设计视图A", "设计视图a", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"", "a", -1},
        {"[", "a", -1}, // '[' lies between 'Z' and 'a': folding is to lower case
        {"A\x81\x41", "a\x81\x41", 0},
        // After a double-byte character ends, the next letter is folded again.
        {"\x81\x41Z", "\x81\x41z", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gbk::CompareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(GbkCutAtBoundary, Table)
{
    struct Case
    {
        std::string text;
        int maxBytes;
        int expected;
    } cases[] =
        {
            {"abcdef", 4, 4},       {"abcdef", 10, 6},  {"abc", 0, 0},   {"abc", -1, 0},
            {"设计视图", 4, 4},     {"设计视图", 5, 4}, {"a设计", 2, 1}, {"a设计", 3, 3},
            {"\x81\x5C\x81", 3, 3}, // a lone lead byte at the end counts as one byte
        };
    for (const Case& c : cases)
        EXPECT_EQ(gbk::CutAtBoundary(c.text, c.maxBytes), c.expected) << c.text << " at " << c.maxBytes;
}

TEST(GbkConversion, ChineseTextRoundTrips)
{
    const std::string gbkText = "设计视图\\机械零件 A-1";
    ASSERT_EQ(std::string("机"), std::string("\xBB\xFA"));
    std::string utf8 = gbk::ToUtf8(gbkText);
    std::u8string expected = u8"设计视图\\机械零件 A-1";
    EXPECT_EQ(utf8, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(gbk::FromUtf8(utf8), gbkText);
    std::u16string utf16 = gbk::ToUtf16(gbkText);
    EXPECT_EQ(utf16, u"设计视图\\机械零件 A-1");
    EXPECT_EQ(gbk::FromUtf16(utf16), gbkText);
}

// Every double-byte GBK character comes back as the same two bytes.
TEST(GbkConversion, EveryDoubleByteCharacterRoundTrips)
{
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
    {
        for (int trail = 0x40; trail <= 0xFE; ++trail)
        {
            if (trail == 0x7F)
                continue;
            std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8 = gbk::ToUtf8(c);
            if (utf8 == "?")
                continue; // not assigned in GBK
            ++checked;
            ASSERT_EQ(gbk::FromUtf8(utf8), c) << std::hex << lead << " " << trail;
            ASSERT_EQ(gbk::FromUtf16(gbk::ToUtf16(c)), c) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(checked, 21000);
}

TEST(GbkConversion, UnconvertibleInputBecomesOneQuestionMarkPerCharacter)
{
    EXPECT_EQ(gbk::ToUtf8("a\xFF"
                          "b"),
              "a?b");
    EXPECT_EQ(gbk::ToUtf8("ab\x81"), "ab?"); // text ending inside a character
    // U+1F600 lies outside GBK: one mark for the whole character, in UTF-8 and in UTF-16.
    EXPECT_EQ(gbk::FromUtf8("a\xF0\x9F\x98\x80"
                            "b"),
              "a?b");
    EXPECT_EQ(gbk::FromUtf16(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(gbk::FromUtf8("a\x80"
                            "b"),
              "a?b"); // broken UTF-8
}

TEST(GbkConversion, AsciiIsCopiedAsIs)
{
    EXPECT_EQ(gbk::ToUtf8("plain/ascii\\text"), "plain/ascii\\text");
    EXPECT_EQ(gbk::FromUtf16(u"plain"), "plain");
    EXPECT_EQ(gbk::ToUtf16(""), u"");
}
} // namespace
