/*
 * Exercises reading and writing INI files through ReadProfileText, GetPrivateProfileString and
 * WritePrivateProfileString against real files on disk. A test starts from a fresh copy of
 * kSettings in its own temporary folder. Tests that change a file look at it afterwards through
 * Read for the meaning, through ReadBytes for the exact bytes, or both. The two views complete
 * each other, because a value can read back correctly while its encoding, neighbours or line
 * breaks have changed.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Narrow literals are GBK, so this text is written to disk as GBK bytes.
const char kSettings[] =
    "; settings of the installation\r\n"
    "[ZUZIR功能配置]\r\n"
    "默认视图名称=工艺视图\r\n"
    "Empty=\r\n"
    "\r\n"
    "; captions of the extension fields\r\n"
    "[资源视图信息]\r\n"
    "视图其他1=材料\r\n"
    "Ascii120="
    "0123456789012345678901234567890123456789012345678901234567890123456789"
    "01234567890123456789012345678901234567890123456789\r\n"
    "Chinese60=设计视图设计视图设计视图设计视图设计视图设计视图设计视图设计视图设计视图设计视图"
    "设计视图设计视图设计视图设计视图设计视图\r\n"
    "OddChinese=a设计视图设计视图设计视图设计视图设计视图设计视图设计视图设计视图设计视图"
    "设计视图设计视图设计视图设计视图设计视图设计视图\r\n"
    "; closing comment\r\n";

class Profile : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qvprofile.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Paths from the file system are UTF-8 while CString holds GBK, so a path is converted at
        // the crossing: FromUtf8 here, ToUtf8 when a stream is opened.
        m_strFile = CString::FromUtf8((m_dir / "qvpdmcad.ini").string());
        WriteBytes(m_strFile, kSettings);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static void WriteBytes(const CString& file, const std::string& bytes)
    {
        // Binary mode keeps the line breaks as given. The stream is a temporary, so it is flushed
        // and closed at the end of this statement and the next read sees the whole text.
        std::ofstream(file.ToUtf8(), std::ios::binary) << bytes;
    }
    static std::string ReadBytes(const CString& file)
    {
        std::ifstream in(file.ToUtf8(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Read(const char* section, const char* key, const char* fileName, DWORD size = 260)
    {
        // The default is a text that no test file holds as a value, so a missing entry can be told
        // from one that is present but empty.
        return ReadProfileText(section, key, "<default>", fileName, size).ToStdString();
    }

    fs::path m_dir;
    CString m_strFile;
};

TEST_F(Profile, ReadsValuesOrTheDefault)
{
    // The table stores plain pointers taken from these CStrings and from m_strFile, so the strings
    // have to outlive the loop.
    const CString missingFile = CString::FromUtf8((m_dir / "none.ini").string());
    const CString folder = CString::FromUtf8(m_dir.string());
    struct Case
    {
        const char* what;
        const char* section;
        const char* key;
        const char* fileName;
        std::string expected;
    } cases[] = {
        {"Chinese section and key", "ZUZIR功能配置", "默认视图名称", m_strFile, "工艺视图"},
        {"second section", "资源视图信息", "视图其他1", m_strFile, "材料"},
        {"section ignores case", "zuzir功能配置", "默认视图名称", m_strFile, "工艺视图"},
        {"key ignores case", "ZUZIR功能配置", "EMPTY", m_strFile, ""},
        {"empty value is empty text", "ZUZIR功能配置", "Empty", m_strFile, ""},
        {"missing key", "ZUZIR功能配置", "视图其他1", m_strFile, "<default>"},
        {"missing section", "其他", "默认视图名称", m_strFile, "<default>"},
        {"missing file", "ZUZIR功能配置", "默认视图名称", missingFile, "<default>"},
        {"unreadable file", "ZUZIR功能配置", "默认视图名称", folder, "<default>"},
        {"empty file name", "ZUZIR功能配置", "默认视图名称", "", "<default>"},
        {"null file name", "ZUZIR功能配置", "默认视图名称", nullptr, "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.section, c.key, c.fileName), c.expected) << c.what;
}

TEST_F(Profile, BufferTakesAtMostSizeMinusOneBytesAndNeverHalfACharacter)
{
    const std::string ascii120 = Read("资源视图信息", "Ascii120", m_strFile, 200);
    const std::string chinese60 = Read("资源视图信息", "Chinese60", m_strFile, 200);
    const std::string odd = Read("资源视图信息", "OddChinese", m_strFile, 200);
    // The sizes are counted in bytes: 60 Chinese characters of two bytes give 120, and the single
    // letter in front of OddChinese makes it 121, which moves the character boundaries to odd
    // offsets.
    ASSERT_EQ(ascii120.size(), 120u);
    ASSERT_EQ(chinese60.size(), 120u);
    ASSERT_EQ(odd.size(), 121u);
    // One byte of size goes to the closing NUL. With size 100 there is room for 99 bytes:
    // Chinese60 stops at 98, while OddChinese fills all 99 with its letter and 49 characters. Size
    // 121 just holds 120 bytes, size 3 holds one character, and size 2 leaves one byte, too little
    // for a Chinese character.
    struct Case
    {
        const char* key;
        const char* defaultText;
        DWORD size;
        std::string expected;
    } cases[] = {
        {"Ascii120", "", 100, ascii120.substr(0, 99)},
        {"Chinese60", "", 100, chinese60.substr(0, 98)}, // 99 bytes would split the 50th character
        {"OddChinese", "", 100, odd.substr(0, 99)},
        {"Chinese60", "", 121, chinese60},
        {"Chinese60", "", 3, "设"},
        {"Chinese60", "", 2, ""},
        {"Chinese60", "", 1, ""},
        {"missing", "设计视图", 4, "设"}, // the default obeys the buffer too
    };
    for (const Case& c : cases)
    {
        // The buffer must be larger than the largest size in the table, 121, because the byte at
        // index size is inspected. The filling of X shows whether that first byte past the allowed
        // range was touched.
        char buffer[256];
        std::memset(buffer, 'X', sizeof buffer);
        DWORD n = GetPrivateProfileString("资源视图信息", c.key, c.defaultText, buffer, c.size, m_strFile);
        EXPECT_EQ(n, c.expected.size()) << c.key << " " << c.size;
        EXPECT_EQ(std::string(buffer), c.expected) << c.key << " " << c.size;
        EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
    }
}

TEST_F(Profile, ZeroSizedBufferIsLeftAlone)
{
    char buffer[4] = {'X', 'X', 'X', 'X'};
    // With size 0 not even the closing NUL fits, so nothing is stored and 0 comes back; a null
    // buffer gives 0 as well, here with a size of 10.
    EXPECT_EQ(GetPrivateProfileString("资源视图信息", "视图其他1", "", buffer, 0, m_strFile), 0u);
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(GetPrivateProfileString("资源视图信息", "视图其他1", "", nullptr, 10, m_strFile), 0u);
}

TEST_F(Profile, WriteChangesOneKeyAndKeepsTheRest)
{
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他1", "尺寸", m_strFile));

    EXPECT_EQ(Read("资源视图信息", "视图其他1", m_strFile), "尺寸");
    EXPECT_EQ(Read("ZUZIR功能配置", "默认视图名称", m_strFile), "工艺视图");
    EXPECT_EQ(Read("ZUZIR功能配置", "Empty", m_strFile), "");
    EXPECT_EQ(Read("资源视图信息", "Ascii120", m_strFile).size(), 120u);
    const std::string bytes = ReadBytes(m_strFile);
    EXPECT_NE(bytes.find("; settings of the installation"), std::string::npos);
    EXPECT_NE(bytes.find("; captions of the extension fields"), std::string::npos);
    EXPECT_NE(bytes.find("; closing comment"), std::string::npos);
    EXPECT_LT(bytes.find("[ZUZIR功能配置]"), bytes.find("[资源视图信息]")); // order kept
}

TEST_F(Profile, WrittenFileIsGbk)
{
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他2", "颜色", m_strFile));
    // The check needs raw bytes: Read also understands UTF-8 files and would return the same text
    // for either encoding.
    const std::string bytes = ReadBytes(m_strFile);
    // 视图其他2=颜色 in GBK
    const std::string expected = "\xCA\xD3\xCD\xBC\xC6\xE4\xCB\xFB"
                                 "2=\xD1\xD5\xC9\xAB";
    EXPECT_NE(bytes.find(expected), std::string::npos);
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos); // no UTF-8 signature
    EXPECT_EQ(CString(bytes).ToUtf8().find("颜色"), std::string::npos) << "must not be UTF-8 on disk";
}

// A file an editor saved as UTF-8 (valid UTF-8, not valid GBK) is read as UTF-8 and stays UTF-8.
TEST_F(Profile, AUtf8FileIsReadAsUtf8AndWrittenBackInItsForm)
{
    const std::string strUtf8 = gbk::ToUtf8(kSettings);
    for (const std::string& strBom : {std::string(), std::string("\xEF\xBB\xBF")})
    {
        SCOPED_TRACE(strBom.empty() ? "without signature" : "with signature");
        // The file starts over in each round, with or without the three signature bytes, so the
        // key added by the first round is not found by the second.
        WriteBytes(m_strFile, strBom + strUtf8);
        EXPECT_EQ(Read("ZUZIR功能配置", "默认视图名称", m_strFile), "工艺视图");
        EXPECT_EQ(Read("资源视图信息", "视图其他1", m_strFile), "材料");

        ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他2", "颜色", m_strFile));
        const std::string bytes = ReadBytes(m_strFile);
        // Without a signature this compares two empty texts and holds by itself; the search on the
        // next line, then starting at 0, shows that none was added. With one, the search starts at
        // 3 and rules out a second.
        EXPECT_EQ(bytes.substr(0, strBom.size()), strBom);
        EXPECT_EQ(bytes.find("\xEF\xBB\xBF", strBom.size()), std::string::npos);
        EXPECT_NE(bytes.find(gbk::ToUtf8("视图其他2=颜色")), std::string::npos);
        EXPECT_NE(bytes.find(gbk::ToUtf8("默认视图名称=工艺视图")), std::string::npos);
        EXPECT_EQ(Read("资源视图信息", "视图其他2", m_strFile), "颜色");
        EXPECT_EQ(Read("ZUZIR功能配置", "默认视图名称", m_strFile), "工艺视图");
    }
}

TEST_F(Profile, WriteIgnoresCaseOfExistingNames)
{
    // Both names differ from the file in letter case. The entry is changed in place, and the file
    // keeps its own spelling of section and key.
    ASSERT_TRUE(WritePrivateProfileString("zuzir功能配置", "EMPTY", "filled", m_strFile));
    EXPECT_EQ(Read("ZUZIR功能配置", "Empty", m_strFile), "filled");
    const std::string bytes = ReadBytes(m_strFile);
    EXPECT_EQ(bytes.find("zuzir"), std::string::npos) << "a second section was made";
    EXPECT_EQ(bytes.find("EMPTY"), std::string::npos) << "a second key was made";
}

TEST_F(Profile, WriteCreatesFileSectionAndKey)
{
    const CString fresh = CString::FromUtf8((m_dir / u8"新建.ini").string());
    // Right counts bytes: two Chinese characters take four and .ini takes four more.
    ASSERT_EQ(fresh.Right(8), "新建.ini");
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他3", "重量", fresh));
    EXPECT_TRUE(fs::exists(m_dir / u8"新建.ini")) << "file name must be UTF-8 on disk";
    EXPECT_EQ(Read("资源视图信息", "视图其他3", fresh), "重量");

    ASSERT_TRUE(WritePrivateProfileString("新节", "键", "值", m_strFile));
    EXPECT_EQ(Read("新节", "键", m_strFile), "值");
    EXPECT_EQ(Read("资源视图信息", "视图其他1", m_strFile), "材料");
}

TEST_F(Profile, WriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    // Mode 0640 is neither the 0644 a new file gets under the common umask 022 nor the 0600 of
    // mkstemp, so finding it after the write shows that the mode was carried over to the
    // replacement.
    fs::permissions(m_dir / "qvpdmcad.ini",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他1", "尺寸", m_strFile));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(fs::status(m_dir / "qvpdmcad.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Profile, NullValueRemovesTheKeyAndNullKeyTheSection)
{
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", "视图其他1", nullptr, m_strFile));
    EXPECT_EQ(Read("资源视图信息", "视图其他1", m_strFile), "<default>");
    EXPECT_EQ(Read("资源视图信息", "Ascii120", m_strFile).size(), 120u);
    // A null key drops the section with its remaining entries; the value is not needed then.
    ASSERT_TRUE(WritePrivateProfileString("资源视图信息", nullptr, nullptr, m_strFile));
    EXPECT_EQ(Read("资源视图信息", "Ascii120", m_strFile), "<default>");
    EXPECT_EQ(Read("ZUZIR功能配置", "默认视图名称", m_strFile), "工艺视图");
}

// A write changes the bytes of its own entry and nothing else, whatever else the file holds.
TEST_F(Profile, WriteKeepsEveryOtherByteOfTheFile)
{
    struct Case
    {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        const char* value; // null removes the key
        std::string after;
    };
    // New lines take over the file's own line break, and a last line without a break gets one
    // before a section is added behind it. A new key goes straight after the last entry, ahead of
    // the blank line and the comment that lead to the next section. In 'k = 1 ' the text up to the
    // value stays and the blank behind it goes. A byte 0x5D after a lead byte belongs to the
    // character and does not close the header.
    const Case cases[] = {
        {"bytes that are no GBK text", "[s]\r\nk=\x80\xFF old\r\nx=\xFE\x39\x81\x30\x81\r\n", "s", "k", "new",
         "[s]\r\nk=new\r\nx=\xFE\x39\x81\x30\x81\r\n"},
        {"a lead byte before a line break", "[s]\r\na=\x81\r\nk=1\r\n", "s", "k", "2", "[s]\r\na=\x81\r\nk=2\r\n"},
        {"unknown lines and blanks around the value", "[t]\r\njunk line\r\n  ; note\r\nk = 1 \r\n", "t", "k", "2",
         "[t]\r\njunk line\r\n  ; note\r\nk = 2\r\n"},
        {"a new key after the section's last entry", "[s]\na=1\n\n; about t\n[t]\nb=2", "s", "k", "v",
         "[s]\na=1\nk=v\n\n; about t\n[t]\nb=2"},
        {"a new section after a last line without a break", "[s]\ra=1", "t", "k", "v", "[s]\ra=1\r[t]\rk=v\r"},
        {"of equal keys the last one, which the reader takes", "[s]\nk=1\n[S]\nK=2\n", "s", "k", "3",
         "[s]\nk=1\n[S]\nK=3\n"},
        {"a trail byte ']' inside the section name", "[\xD5\x5D]\r\nk=1\r\n", "\xD5\x5D", "k", "2",
         "[\xD5\x5D]\r\nk=2\r\n"},
        {"removing a key removes all its lines only", "[s]\nk=1\n#c\nk=2\nm=3\n", "s", "k", nullptr,
         "[s]\n#c\nm=3\n"},
    };
    for (const Case& c : cases)
    {
        WriteBytes(m_strFile, c.before);
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, m_strFile)) << c.what;
        EXPECT_EQ(ReadBytes(m_strFile), c.after) << c.what;
        // Reading back checks that writer and reader agree on which of several equal keys counts.
        EXPECT_EQ(Read(c.section, c.key, m_strFile), c.value ? c.value : "<default>") << c.what;
    }
}

// Where the change would lose bytes or not read back, the file stays as it was and the reason is given.
TEST_F(Profile, WriteRefusesWhatItCannotKeepAndSaysWhy)
{
    struct Case
    {
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        const char* reason;
    };
    // The explicit length keeps the NUL of the first case; as a plain literal the text would end
    // after the ten bytes in front of it. The names and values refused here would not survive a
    // reading: an entry for key 'a=b', for instance, would be cut at its first '='.
    const Case cases[] = {
        {std::string("[s]\r\nk=1\r\n\0[t]\r\nm=2\r\n", 19), "t", "m", "3", "NUL"},
        {"[s]\r\nk=1\r\n", "s", "a\nb", "v", "line break"},
        {"[s]\r\nk=1\r\n", "s", "k", "1\r\nx=2", "line break"},
        {"[s]\r\nk=1\r\n", "s", "a=b", "v", "'='"},
        {"[s]\r\nk=1\r\n", "s]x", "k", "v", "']'"},
        {"[s]\r\nk=1\r\n", "s", "[k", "v", "'['"},
        {"[s]\r\nk=1\r\n", "s", " k", "v", "blank"},
        {"[s]\r\nk=1\r\n", "", "k", "v", "empty"},
        {"[s\r\n[t]\r\nk=1\r\n", "t", "k", "2", "line 1 is a section header without ']'"},
    };
    for (const Case& c : cases)
    {
        WriteBytes(m_strFile, c.before);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, m_strFile)) << c.reason;
        EXPECT_EQ(ReadBytes(m_strFile), c.before) << c.reason;
        // Find gives the position or -1, so 0 and above mean that the reason is part of the
        // message.
        EXPECT_GE(GetProfileWriteError().Find(c.reason), 0) << GetProfileWriteError().GetString();
    }
    // The loop leaves an error behind, so this shows that a successful write clears it.
    WriteBytes(m_strFile, "[s]\r\nk=1\r\n");
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "2", m_strFile));
    EXPECT_TRUE(GetProfileWriteError().IsEmpty());
}

TEST_F(Profile, WriteFailsWithoutAFolderOrAName)
{
    const CString inMissingFolder = CString::FromUtf8((m_dir / "none" / "x.ini").string());
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", inMissingFolder));
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", ""));
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", nullptr));
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", CString::FromUtf8(m_dir.string())));
}
} // namespace
