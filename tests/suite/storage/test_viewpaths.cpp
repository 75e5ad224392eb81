#include "storage/viewpaths.h"

#include <gtest/gtest.h>

namespace
{
struct CPrefixCase
{
    const char* pszView;
    const char* pszPath;
    const char* pszCode;
    bool bTopLevel;
    const char* pszChildPrefix;
};

TEST(ViewPaths, ChildPrefixFollowsTheLevelOfTheItem)
{
    const CPrefixCase kCases[] = {
        {"A", "A", "B", true, "B\\"},             // top-level: path is the view name
        {"A", "a", "B", true, "B\\"},             // ... ignoring letter case
        {"A", "", "B", true, "B\\"},              // an empty path stands for the view name
        {"A", "A\\", "B", false, "A\\B\\"},       // "A\" is below the top-level item A
        {"A", "X\\Y\\", "Z", false, "X\\Y\\Z\\"}, // deeper
        {"设计视图", "设计视图", "减速器", true, "减速器\\"},
        {"设计视图", "减速器\\", "部件01", false, "减速器\\部件01\\"},
        {"禱", "禱", "x", true, "x\\"},            // trail byte 0x5C inside the view name
        {"View", "ViewX", "c", false, "ViewXc\\"}, // a longer path is not the view name
    };
    for (const CPrefixCase& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszView) + " | " + c.pszPath + " | " + c.pszCode);
        EXPECT_EQ(CViewPaths::IsTopLevelPath(c.pszView, c.pszPath), c.bTopLevel);
        EXPECT_EQ(CViewPaths::ChildPrefix(c.pszView, c.pszPath, c.pszCode), CString(c.pszChildPrefix));
    }
}

TEST(ViewPaths, EffectivePathReplacesOnlyAnEmptyPath)
{
    EXPECT_EQ(CViewPaths::EffectivePath("视图", ""), CString("视图"));
    EXPECT_EQ(CViewPaths::EffectivePath("视图", "A\\"), CString("A\\"));
}

TEST(ViewPaths, PrefixPatternEscapesWildcardsButNotTrailBytes)
{
    const struct
    {
        const char* pszPrefix;
        const char* pszPattern;
    } kCases[] = {
        {"", "%"},
        {"A\\B\\", "A\\B\\%"}, // backslashes stay: '!' is the escape character
        {"M8_螺栓\\", "M8!_螺栓\\%"},
        {"100%检验\\", "100!%检验\\%"},
        {"注意!\\", "注意!!\\%"},
        {"確\\", "確\\%"}, // 確 ends in byte 0x5F, which is not an '_'
        {"禱_", "禱!_"
                "%"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CViewPaths::EscapeLikePrefix(c.pszPrefix), CString(c.pszPattern)) << c.pszPrefix;
}
} // namespace
