// Listing lines as servers send them, in UTF-8: which are entries, their names and kinds.
#include "platform/ftplistingparser.h"

#include <gtest/gtest.h>

namespace
{
// Servers send UTF-8; narrow literals here would be GBK.
struct CLineCase
{
    // The raw line handed to the parser, also printed as the failure message so that a failing row
    // can be found in its table.
    const char8_t* pszLine;
    // When false the parser must reject the line, and the remaining fields of the row are not
    // compared.
    bool bEntry;
    const char8_t* pszName;
    bool bDirectory;
    // Rows that are neither links nor carry a unique fact leave these last two members at their
    // defaults.
    bool bLink = false;
    const char* pszUnique = "";
};

// char8_t is a distinct type that does not convert to char, so the bytes are reread through a cast
// and copied unchanged. The pointer must be non-null and zero-terminated.
std::string Utf8(const char8_t* psz)
{
    return reinterpret_cast<const char*>(psz);
}

// The name begins after a semicolon followed by one space: two spaces give " leading space", and a
// line with no such space is rejected. Fact names and values match in any case, yet "slinky" must
// not pass for "slink". A missing type still yields a plain file.
const CLineCase kMlsdLines[] = {
    {u8"type=dir;modify=20261222015800;perm=flcdmpe; 子 目录\r", true, u8"子 目录", true},
    {u8"type=file;size=12;modify=20261222015800; a b.txt", true, u8"a b.txt", false},
    {u8"Type=DIR;Size=0; Upper", true, u8"Upper", true},
    {u8"modify=20261222015800;type=file;unix.mode=0644;  leading space", true, u8" leading space", false},
    {u8"type=OS.unix=slink:/etc; link", true, u8"link", false, true},
    {u8"type=OS.unix=symlink;unique=801g2; link2", true, u8"link2", false, true, "801g2"},
    {u8"type=os.UNIX=SLINK; upper link", true, u8"upper link", false, true},
    {u8"type=dir;unique=fd01g3a;perm=el; shared", true, u8"shared", true, false, "fd01g3a"},
    {u8"type=OS.unix=slinky; not a link", true, u8"not a link", false, false},
    {u8"type=cdir;perm=el; /Qv/Resource", false, u8"", false},
    {u8"type=pdir;perm=el; ..", false, u8"", false},
    {u8"type=dir; .", false, u8"", false},
    {u8"type=file;size=3;name-without-space", false, u8"", false},
    {u8"size=3; no type", true, u8"no type", false},
    {u8"", false, u8"", false},
};

// Columns cannot simply be counted, since one row has no group. The name follows the first date,
// so a name that itself looks like "Dec 22 01:58 x" stays whole, as does a second leading space.
// For links the name stops before the arrow.
const CLineCase kListLines[] = {
    {u8"drwxr-xr-x   2 owner    group        4096 Dec 22 01:58 子 目录\r", true, u8"子 目录", true},
    {u8"-rw-r--r--   1 owner    group          12 Jan  1  2024 a b.txt", true, u8"a b.txt", false},
    {u8"-rw-r--r--   1 owner    group          12 Jan  1  2024  two spaces", true, u8" two spaces", false},
    {u8"-rw-r--r--   1 owner    group          12 Jan  1 12:00 Dec 22 01:58 x", true, u8"Dec 22 01:58 x",
     false},
    {u8"drwxrwxrwx   1 owner           0 Feb 29 23:59 no group", true, u8"no group", true},
    {u8"lrwxrwxrwx   1 owner    group           7 Mar  3 10:00 link -> target", true, u8"link", false, true},
    {u8"lrwxrwxrwx   1 owner    group           2 Mar  3 10:00 up -> ../../../keep", true, u8"up", false, true},
    {u8"-rw-r--r--+  1 owner    group          12 Apr 10 09:09 acl", true, u8"acl", false},
    {u8"drwxr-xr-x   2 owner    group        4096 Dec 22 01:58 .", false, u8"", false},
    {u8"drwxr-xr-x   2 owner    group        4096 Dec 22 01:58 ..", false, u8"", false},
    {u8"total 24", false, u8"", false},
    {u8"12-22-26  01:58AM       <DIR>          工装 夹具", true, u8"工装 夹具", true},
    {u8"12-22-26  01:58PM                 1234 说明.txt", true, u8"说明.txt", false},
    {u8"drwxr-xr-x   2 owner", false, u8"", false},
    {u8"", false, u8"", false},
};

void ExpectLine(const CLineCase& c, bool bParsed, const CFtpListingEntry& entry)
{
    EXPECT_EQ(bParsed, c.bEntry) << Utf8(c.pszLine);
    // The entry holds something to compare only if the line was both expected and parsed as one; a
    // mismatch has already been reported above.
    if (!bParsed || !c.bEntry)
        return;
    EXPECT_EQ(entry.strName, Utf8(c.pszName)) << Utf8(c.pszLine);
    EXPECT_EQ(entry.bDirectory, c.bDirectory) << Utf8(c.pszLine);
    EXPECT_EQ(entry.bLink, c.bLink) << Utf8(c.pszLine);
    EXPECT_EQ(entry.strUnique, c.pszUnique) << Utf8(c.pszLine);
}
} // namespace

TEST(FtpListingParser, MlsdLinesGiveNameKindLinkAndUniqueFactAndLeaveOutTheFolderItself)
{
    for (const CLineCase& c : kMlsdLines)
    {
        // A new entry for each row keeps values from an earlier line from hiding a field the
        // parser failed to set.
        CFtpListingEntry entry;
        // The entry is passed by reference, so ExpectLine reads it after the parser has filled it,
        // whatever order the arguments are evaluated in.
        ExpectLine(c, CFtpListingParser::ParseMlsdLine(Utf8(c.pszLine), entry), entry);
    }
}

TEST(FtpListingParser, UnixAndDosListLinesGiveNameKindAndLinksAndLeaveOutDots)
{
    for (const CLineCase& c : kListLines)
    {
        CFtpListingEntry entry;
        ExpectLine(c, CFtpListingParser::ParseListLine(Utf8(c.pszLine), entry), entry);
    }
}

TEST(FtpListingParser, WholeListingKeepsTheServersOrderAndSkipsNonEntries)
{
    // Five lines go in; the total and the dot folder drop out, leaving z, a and last. Having z
    // before a shows that nothing is sorted.
    const auto entries = CFtpListingParser::ParseList("total 8\r\n"
                                                      "drwxr-xr-x 2 o g 4096 Dec 22 01:58 .\r\n"
                                                      "-rw-r--r-- 1 o g 1 Dec 22 01:58 z\r\n"
                                                      "drwxr-xr-x 2 o g 4096 Dec 22 01:58 a\r\n"
                                                      "-rw-r--r-- 1 o g 1 Dec 22 01:58 last, no line end");
    // Stops the test here on a wrong count, because the lines below index the result.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].strName, "z");
    EXPECT_EQ(entries[1].strName, "a");
    EXPECT_TRUE(entries[1].bDirectory);
    EXPECT_EQ(entries[2].strName, "last, no line end");
    EXPECT_TRUE(CFtpListingParser::ParseMlsd("").empty());
}
