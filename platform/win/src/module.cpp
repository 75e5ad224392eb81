/*
 * Keeps dialog templates, bitmaps and strings per module, keyed by id, and finds them across
 * modules. A module state joins a shared chain when constructed and leaves it when destroyed.
 * Lookups ask the current module first, then the rest of the chain, and a guard changes the
 * current module for the length of a scope. The library functions wrap dlopen, dlsym and dlclose
 * around a shared record of open handles, so a handle must come from LoadLibrary and still be open
 * to be used.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace
{
// Leaked on purpose: module objects of plug-ins may outlive this library's statics at exit.
std::vector<CModuleState*>& Chain()
{
    static auto* s_chain = new std::vector<CModuleState*>();
    return *s_chain;
}
// Null while no module has been chosen; AfxGetModuleState then answers the app's own state.
CModuleState* s_pCurrent = nullptr;

// A multiset, because dlopen returns the same handle when a library is loaded again: two loads
// leave two entries, and each FreeLibrary takes one away.
std::multiset<void*>& OpenLibraries()
{
    static auto* s_open = new std::multiset<void*>();
    return *s_open;
}
// Per thread, so a failed load elsewhere does not replace the text this thread is about to read. A
// successful load leaves the earlier text in place.
thread_local CString t_strLoadError;
} // namespace

CModuleState::CModuleState(const char* pszName) : m_strName(pszName)
{
    Chain().push_back(this);
}

CModuleState::~CModuleState()
{
    auto& chain = Chain();
    chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

void CModuleState::AddDialogTemplate(const CDialogTemplate& dlgTemplate)
{
    m_templates[dlgTemplate.nID] = dlgTemplate;
}

void CModuleState::AddBitmapFile(UINT nID, const char* pszPath)
{
    std::ifstream in(gbk::ToUtf8(pszPath ? pszPath : ""), std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "qvwin: bitmap %u of module %s: cannot read %s\n", nID, m_strName.GetString(),
                     pszPath ? pszPath : "");
        // Any bitmap already stored under this id stays as it was.
        return;
    }
    m_bitmaps[nID] =
        std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CModuleState::AddBitmapData(UINT nID, const unsigned char* pData, std::size_t nSize)
{
    // The bytes are copied, so the caller's buffer need not outlive the call.
    m_bitmaps[nID] = std::vector<unsigned char>(pData, pData + nSize);
}

void CModuleState::AddString(UINT nID, const char* pszText)
{
    m_strings[nID] = pszText;
}

const CDialogTemplate* CModuleState::FindDialogTemplate(UINT nID) const
{
    auto it = m_templates.find(nID);
    // The result points into this module's own map, so it must not be used after the module state
    // is gone.
    return it == m_templates.end() ? nullptr : &it->second;
}

const std::vector<unsigned char>* CModuleState::FindBitmap(UINT nID) const
{
    auto it = m_bitmaps.find(nID);
    return it == m_bitmaps.end() ? nullptr : &it->second;
}

BOOL CModuleState::FindString(UINT nID, CString& rString) const
{
    auto it = m_strings.find(nID);
    if (it == m_strings.end())
        return FALSE;
    // Written on a hit alone, so a miss leaves the caller's string for the next module in the
    // chain to fill.
    rString = it->second;
    return TRUE;
}

CModuleState* AfxGetAppModuleState()
{
    static auto* s_app = new CModuleState("app");
    return s_app;
}

CModuleState* AfxGetModuleState()
{
    return s_pCurrent ? s_pCurrent : AfxGetAppModuleState();
}

// Guards nest: each remembers the module that was current before it, so they must be destroyed in
// reverse order, as local variables are.
CModuleStateGuard::CModuleStateGuard(CModuleState* pModuleState) : m_pPrevious(s_pCurrent)
{
    s_pCurrent = pModuleState;
}

CModuleStateGuard::~CModuleStateGuard()
{
    s_pCurrent = m_pPrevious;
}

namespace
{
// The current module first, then the others in the order they registered.
template <typename Find> auto FindAlongChain(Find find) -> decltype(find(AfxGetModuleState()))
{
    CModuleState* pCurrent = AfxGetModuleState();
    if (auto p = find(pCurrent))
        return p;
    for (CModuleState* pModule : Chain())
    {
        // Already asked above.
        if (pModule == pCurrent)
            continue;
        if (auto p = find(pModule))
            return p;
    }
    return nullptr;
}
} // namespace

const CDialogTemplate* AfxFindDialogTemplate(UINT nID)
{
    return FindAlongChain([nID](CModuleState* p) { return p->FindDialogTemplate(nID); });
}

const std::vector<unsigned char>* AfxFindBitmap(UINT nID)
{
    return FindAlongChain([nID](CModuleState* p) { return p->FindBitmap(nID); });
}

BOOL AfxLoadString(UINT nID, CString& rString)
{
    // The search needs a pointer to tell a hit from a miss, so the lambda returns the module
    // itself while the text arrives through rString.
    const CModuleState* pFound = FindAlongChain([&](CModuleState* p) -> const CModuleState*
                                                { return p->FindString(nID, rString) ? p : nullptr; });
    if (!pFound)
        rString.Empty();
    return pFound != nullptr;
}

CString AfxLoadString(UINT nID)
{
    CString text;
    AfxLoadString(nID, text);
    return text;
}

HMODULE LoadLibrary(LPCTSTR lpszLibFileName)
{
    if (!lpszLibFileName || !*lpszLibFileName)
    {
        t_strLoadError = "no library name";
        return nullptr;
    }
    // RTLD_NOW resolves the symbols during the load, so a missing function fails here and not at
    // its first call. RTLD_LOCAL keeps the library's symbols from resolving those of libraries
    // loaded later.
    void* pHandle = dlopen(gbk::ToUtf8(lpszLibFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
    {
        // Read once and kept, because dlerror clears the message as it returns it.
        const char* pszError = dlerror();
        t_strLoadError = CString::FromUtf8(pszError ? pszError : "cannot load");
        return nullptr;
    }
    OpenLibraries().insert(pHandle);
    return static_cast<HMODULE>(pHandle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpszProcName)
{
    // Only handles LoadLibrary gave out reach the loader.
    if (!hModule || !lpszProcName || !OpenLibraries().count(hModule))
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(hModule, lpszProcName));
}

BOOL FreeLibrary(HMODULE hModule)
{
    auto& open = OpenLibraries();
    auto it = open.find(hModule);
    if (!hModule || it == open.end())
        return FALSE;
    // Erasing by iterator drops a single entry; erasing by value would forget the other loads of
    // the same library.
    open.erase(it);
    return dlclose(hModule) == 0;
}

CString AfxGetLoadLibraryError()
{
    return t_strLoadError;
}
