/*
 * Finds the installation folder and builds paths below it. A non-empty environment variable wins;
 * otherwise the folder is worked out from the loaded library's own location. Nothing is cached, so
 * each call looks again.
 */
#include "platform/install.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

static std::string WithoutTrailingSlash(std::string path)
{
    // Stopping at one character keeps the root: "/opt/qv//" becomes "/opt/qv", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

static std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// <install>/lib/libqvcore.so: the folder above the one this library was loaded from.
static std::string RootFromLibrary()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&RootFromLibrary), &info) || !info.dli_fname)
        return ".";
    char resolved[PATH_MAX];
    // Links are resolved first so that the two steps up start from the real file; if that fails,
    // the loader's name is used unchanged.
    std::string file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return ParentFolder(ParentFolder(file));
}

CString QvInstallRoot()
{
    const char* env = std::getenv("QVPDM_INSTALL");
    if (env && *env)
        return CString::FromUtf8(WithoutTrailingSlash(env));
    return CString::FromUtf8(RootFromLibrary());
}

CString QvInstallPath(const char* relative)
{
    CString path = QvInstallRoot();
    CString rest(relative);
    // Only single-byte backslashes are separators; a trail byte 0x5C belongs to its character.
    rest.Replace("\\", "/");
    if (rest.IsEmpty())
        return path;
    // A root of "/" already ends in a separator, so "data" gives "/data", not "//data".
    if (rest.GetAt(0) != '/' && (path.IsEmpty() || path.GetAt(path.GetLength() - 1) != '/'))
        path += '/';
    path += rest;
    return path;
}
