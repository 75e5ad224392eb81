/*
 * Checks how the installation root is found and how paths below it are joined. QvInstallRoot takes
 * QVPDM_INSTALL when it holds text and otherwise works from the folder the library was loaded
 * from, and QvInstallPath hangs a relative name below that root. The fixture clears the variable
 * before a test and puts the caller's value back afterwards, so tests that set nothing exercise
 * the library's own place.
 */
#include "platform/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
class InstallRoot : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("QVPDM_INSTALL");
        m_bHadValue = old != nullptr;
        // getenv returns a pointer into the environment, which the calls below change, so the text
        // is copied first.
        if (old)
            m_strOld = old;
        unsetenv("QVPDM_INSTALL");
    }
    void TearDown() override
    {
        if (m_bHadValue)
            setenv("QVPDM_INSTALL", m_strOld.c_str(), 1);
        else
            unsetenv("QVPDM_INSTALL");
    }

    bool m_bHadValue = false;
    std::string m_strOld;
};

TEST_F(InstallRoot, EnvironmentVariableWins)
{
    struct Case
    {
        std::u8string value;
        CString expected;
    } cases[] = {
        {u8"/opt/qvpdm", "/opt/qvpdm"},
        {u8"/opt/qvpdm//", "/opt/qvpdm"},
        {u8"/安装/目录", "/安装/目录"}, // the environment is UTF-8, the answer GBK
    };
    for (const Case& c : cases)
    {
        setenv("QVPDM_INSTALL", reinterpret_cast<const char*>(c.value.c_str()), 1);
        EXPECT_EQ(QvInstallRoot(), c.expected);
    }
}

TEST_F(InstallRoot, EmptyVariableCountsAsUnset)
{
    setenv("QVPDM_INSTALL", "", 1);
    EXPECT_EQ(QvInstallRoot().ToUtf8(), fs::canonical(QV_TEST_STAGE).string());
}

TEST_F(InstallRoot, DerivedFromTheFolderOfTheLibrary)
{
    // The tests link the library of the staged installation: <stage>/lib/libqvcore.so.
    EXPECT_EQ(QvInstallRoot().ToUtf8(), fs::canonical(QV_TEST_STAGE).string());
}

TEST_F(InstallRoot, FollowsACopyOfTheLibraryToAnotherInstallation)
{
    std::string pattern = (fs::temp_directory_path() / "qvinstall.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has written the real name over the X's in pattern; canonical resolves links in the
    // temporary path, as the library's answer has them resolved.
    const fs::path install = fs::canonical(pattern);
    fs::create_directories(install / "lib");
    fs::copy_file(fs::path(QV_TEST_STAGE) / "lib" / "libqvcore.so", install / "lib" / "libqvcore.so");

    void* library = dlopen((install / "lib" / "libqvcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The mangled name stands for QvInstallRoot() without parameters. Looking it up through this
    // handle gives the function of the copy and not that of the library the test is linked with.
    auto root = reinterpret_cast<CString (*)()>(dlsym(library, "_Z13QvInstallRootv"));
    ASSERT_NE(root, nullptr) << dlerror();
    EXPECT_EQ(root().ToUtf8(), install.string());
    dlclose(library);
    fs::remove_all(install);
}

TEST_F(InstallRoot, PathTurnsBackslashesIntoSlashes)
{
    setenv("QVPDM_INSTALL", "/opt/qvpdm", 1);
    struct Case
    {
        const char* relative;
        const char* expected;
    } cases[] = {
        {"yelt\\spt\\qvpdmcad.ini", "/opt/qvpdm/yelt/spt/qvpdmcad.ini"},
        {"Pdm\\DAZevUrirOdoz.dll", "/opt/qvpdm/Pdm/DAZevUrirOdoz.dll"},
        {"\\data\\pdm.sqlite", "/opt/qvpdm/data/pdm.sqlite"},
        {"乗\\誠.ini", "/opt/qvpdm/乗/誠.ini"}, // trail bytes 0x5C stay inside their characters
        {"", "/opt/qvpdm"},
        {nullptr, "/opt/qvpdm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvInstallPath(c.relative), c.expected) << (c.relative ? c.relative : "(null)");
}
} // namespace
