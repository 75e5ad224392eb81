/*
 * Checks the gbk helpers and conversions on which the handling of Chinese text rests. Text is
 * walked by whole characters of one, two or four bytes, and a byte that looks like ASCII inside a
 * longer character is not a character of its own. The parameterized tests try this rule with
 * awkward trail bytes, and the tables cover comparing and cutting. The conversion tests then show
 * that UTF-8 taken in by FromUtf8 comes back from ToUtf8 unchanged, even when it was broken, while
 * UTF-16 shows broken bytes as U+FFFD.
 */
#include "platform/cstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Characters whose trail byte is also an ASCII character that the system treats specially.
struct TrailCase
{
    const char* name;
    std::string character; // two GBK bytes
    char trail;
};

// Escapes fix the bytes whatever character set the compiler uses. The last entry is a plain
// literal instead, so it also shows that literals are stored as GBK.
const TrailCase kTrailCases[] = {
    {"backslash", "\x81\x5C", '\\'}, {"at", "\x81\x40", '@'},          {"caret", "\x81\x5E", '^'},
    {"upper A", "\x81\x41", 'A'},    {"lower a", "\x81\x61", 'a'},     {"bar", "\x81\x7C", '|'},
    {"bracket", "\xD5\x5D", ']'},    {"\xD5\x5C literal", "誠", '\\'},
};

class TrailByte : public testing::TestWithParam<TrailCase>
{
};

// Guards the table the other tests rely on. Were literals stored as UTF-8, 誠 would take three
// bytes and fail the size check.
TEST_P(TrailByte, LiteralsAndBytesAgree)
{
    ASSERT_EQ(GetParam().character.size(), 2u);
    EXPECT_EQ(GetParam().character[1], GetParam().trail);
}

TEST_P(TrailByte, SeparatorIsNeverFoundInsideACharacter)
{
    const std::string& c = GetParam().character;
    std::string sep(1, GetParam().trail);
    // Two characters of two bytes and the x put the real separator at 5; a search by bytes would
    // stop at 1, inside the first character.
    std::string text = c + c + "x" + sep + c;
    EXPECT_EQ(gbk::Find(text, sep), 5);
    EXPECT_EQ(gbk::Find(c + c, sep), -1);
    EXPECT_EQ(CString(text.c_str()).Find(GetParam().trail), 5);
}

TEST_P(TrailByte, ReplaceLeavesTrailBytesAlone)
{
    const std::string& c = GetParam().character;
    CString s((c + std::string(1, GetParam().trail) + c).c_str());
    // The byte occurs three times, at 1, 2 and 4, but only the one at 2 is a character, hence the
    // count of 1.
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

// Tests are named by index because GoogleTest accepts only ASCII letters, digits and underscores
// in these names, and the labels hold spaces and other bytes.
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
        // The exact result is compared, so CompareNoCase must return -1, 0 or 1 and not just a
        // value of the right sign.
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
        // The longest length, in bytes, that is within maxBytes and does not split a character:
        // 设计视图 at 5 would end inside 视, so it gives 4. A negative limit gives 0, one past the end
        // the whole length.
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
    // Stops here if literals are not GBK, since the comparisons below would then fail for a reason
    // that has nothing to do with the conversions.
    ASSERT_EQ(std::string("机"), std::string("\xBB\xFA"));
    std::string utf8 = gbk::ToUtf8(gbkText);
    std::u8string expected = u8"设计视图\\机械零件 A-1";
    EXPECT_EQ(utf8, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(gbk::FromUtf8(utf8), gbkText);
    std::u16string utf16 = gbk::ToUtf16(gbkText);
    EXPECT_EQ(utf16, u"设计视图\\机械零件 A-1");
    EXPECT_EQ(gbk::FromUtf16(utf16), gbkText);
}

// Every double-byte character comes back as the same two bytes.
TEST(GbkConversion, EveryDoubleByteCharacterRoundTrips)
{
    // The loops try 126 lead bytes with 190 trail bytes, 23940 pairs, and skip those not assigned.
    // The count at the end keeps the test from passing because HasInvalidSequence rejected nearly
    // everything.
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
    {
        for (int trail = 0x40; trail <= 0xFE; ++trail)
        {
            if (trail == 0x7F)
                continue;
            std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            if (gbk::HasInvalidSequence(c))
                continue; // not assigned
            ++checked;
            ASSERT_EQ(gbk::FromUtf8(gbk::ToUtf8(c)), c) << std::hex << lead << " " << trail;
            ASSERT_EQ(gbk::FromUtf16(gbk::ToUtf16(c)), c) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(checked, 21000);
}

// Encodes one code point by hand, so that the expected bytes do not come from the code under test.
// U+0100 gives 0xC0 | 4 and 0x80 | 0, that is C4 80. Surrogates are not refused; the caller has to
// skip them.
std::string Utf8Of(char32_t u)
{
    std::string out;
    if (u < 0x80)
        out = {static_cast<char>(u)};
    else if (u < 0x800)
        out = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    else if (u < 0x10000)
        out = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
               static_cast<char>(0x80 | (u & 0x3F))};
    else
        out = {static_cast<char>(0xF0 | (u >> 18)), static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
    return out;
}

// Whatever valid UTF-8 the database holds comes back byte for byte, and two different
// characters never become the same text.
TEST(GbkConversion, EveryUnicodeCharacterRoundTripsAndStaysDistinct)
{
    std::string previous;
    // Takes every code point up to U+FFFF but only each 97th above, which keeps the run short. It
    // starts at 0x80, where UTF-8 stops being a single byte.
    for (char32_t u = 0x80; u <= 0x10FFFF; u += (u < 0x10000 ? 1 : 97))
    {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const std::string utf8 = Utf8Of(u);
        const std::string text = gbk::FromUtf8(utf8);
        ASSERT_EQ(gbk::ToUtf8(text), utf8) << std::hex << static_cast<unsigned>(u);
        ASSERT_FALSE(gbk::HasInvalidSequence(text)) << std::hex << static_cast<unsigned>(u);
        // Compares neighbours only. That any two characters differ follows from the round trip
        // above: one text cannot go back to two different UTF-8 sequences.
        ASSERT_NE(text, previous) << std::hex << static_cast<unsigned>(u);
        ASSERT_EQ(gbk::FromUtf16(gbk::ToUtf16(text)), text) << std::hex << static_cast<unsigned>(u);
        previous = text;
    }
}

TEST(GbkConversion, CharactersOutsideGbkTakeFourBytesThatHelpersTreatAsOne)
{
    // U+1F600 above the BMP, U+0100 inside it but outside GBK.
    const std::string emoji = gbk::FromUtf8("\xF0\x9F\x98\x80");
    const std::string macron = gbk::FromUtf8("\xC4\x80");
    // GB18030 counts four-byte forms from 90 30 81 30, which is U+10000. Here 4 * 12600 + 9 * 1260
    // + 123 * 10 + 6 = 62976 = 0xF600, which gives U+1F600. The bytes 0x39 and 0x36 are also the
    // digits 9 and 6.
    ASSERT_EQ(emoji, "\x94\x39\xFC\x36");
    ASSERT_EQ(macron.size(), 4u);
    EXPECT_EQ(gbk::CharLength(emoji.data(), 0, 4), 4);
    EXPECT_EQ(gbk::ToUtf16(emoji), u"\U0001F600");
    // The a is at 0, the emoji at 1 to 4, a backslash at 5, the macron at 6 to 9 and a backslash
    // at 10. A cut at 4 would split the emoji and so falls back to 1.
    const std::string text = "a" + emoji + "\\" + macron + "\\";
    EXPECT_EQ(gbk::Find(text, "\\"), 5);
    EXPECT_EQ(gbk::Find(text, "\\", 6), 10);
    EXPECT_EQ(gbk::Find(text, "9"), -1); // the digits inside are no characters of their own
    EXPECT_EQ(gbk::CutAtBoundary(text, 4), 1);
    EXPECT_EQ(gbk::CutAtBoundary(text, 5), 5);
    EXPECT_NE(gbk::CompareNoCase(emoji, macron), 0);
    EXPECT_EQ(gbk::CompareNoCase("A" + emoji, "a" + emoji), 0);
}

// Bytes that are not UTF-8 at all are kept apart: each shows as U+FFFD, goes back to the
// database as it came, and two different broken texts stay different.
TEST(GbkConversion, BrokenUtf8IsShownAsReplacementButKeptByteForByte)
{
    // In order: a stray continuation byte, a byte UTF-8 never uses, a lead byte at the end, an
    // overlong slash, a surrogate, a value above U+10FFFF and a character cut short. The literals
    // are split before b because a hex escape would take it in as another digit.
    const std::string broken[] = {"a\x80"
                                  "b",
                                  "a\xFF"
                                  "b",
                                  "a\xC3",
                                  "\xC0\xAF",
                                  "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80",
                                  "\xE6\x9C"};
    std::vector<std::string> texts;
    for (const std::string& utf8 : broken)
    {
        const std::string text = gbk::FromUtf8(utf8);
        EXPECT_TRUE(gbk::HasInvalidSequence(text)) << utf8;
        EXPECT_EQ(gbk::ToUtf8(text), utf8);
        EXPECT_NE(gbk::ToUtf16(text).find(u'\uFFFD'), std::u16string::npos);
        EXPECT_EQ(gbk::Find(text, "?"), -1);
        // Each text is compared with all those before it, so every pair is covered.
        for (const std::string& other : texts)
            EXPECT_NE(text, other);
        texts.push_back(text);
    }
    // A real U+FFFD is a character of its own, not a kept byte.
    const std::string replacement = gbk::FromUtf8("\xEF\xBF\xBD");
    EXPECT_FALSE(gbk::HasInvalidSequence(replacement));
    for (const std::string& text : texts)
        EXPECT_NE(text, replacement);
}

// Only bytes that FromUtf8 itself kept go back as they came; other invalid bytes in a text turn
// into U+FFFD.
TEST(GbkConversion, InvalidTextBecomesReplacementCharacter)
{
    EXPECT_EQ(gbk::ToUtf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(gbk::ToUtf8("ab\x81"), "ab\xEF\xBF\xBD"); // text ending inside a character
    EXPECT_EQ(gbk::ToUtf16("\xFE\x39\xFE\x39"), u"\uFFFD"); // four bytes beyond U+10FFFF
    // The last valid four-byte form is E3 32 9A 35 for U+10FFFF, so this is the first one past the
    // range.
    EXPECT_EQ(gbk::ToUtf16("\xE3\x32\x9A\x36"), u"\uFFFD"); // no second form of U+0000
    EXPECT_EQ(gbk::FromUtf16(u"a\xD800"
                             "b"),
              gbk::FromUtf8("a\xEF\xBF\xBD"
                            "b")); // a lone surrogate
}

TEST(GbkConversion, AsciiIsCopiedAsIs)
{
    EXPECT_EQ(gbk::ToUtf8("plain/ascii\\text"), "plain/ascii\\text");
    EXPECT_EQ(gbk::FromUtf16(u"plain"), "plain");
    EXPECT_EQ(gbk::ToUtf16(""), u"");
}
} // namespace
