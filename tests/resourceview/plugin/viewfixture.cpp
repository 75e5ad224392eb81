/*
 * Gives each test a fresh installation, a page library, an empty page log and a shown host widget,
 * around a view module that is loaded once per process. CreateView passes the host to the module's
 * export and notes the handle in m_views; DeleteView removes it, and TearDown deletes whatever is
 * left. The page library finds its log through an environment variable, and PageLog reads the same
 * file back. The exports are called without a check, so these helpers depend on a SetUp that
 * passed.
 */
#include "viewfixture.h"

#include "resource.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "testsupport/treeclick.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// A pointer stays null when the module or that one export cannot be found.
struct CViewExports
{
    PFN_CREATEDLLWINDOW pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW pfnDelete = nullptr;
    PFN_GETCOMMANDBASE pfnGetCommandBase = nullptr;
    PFN_SETVIEWSITE pfnSetViewSite = nullptr;
};

// The module stays loaded for the whole test process, as in a host.
const CViewExports& Exports()
{
    // Initialised on the first call and then kept, so a failed load is remembered too and not
    // tried again in this process.
    static const CViewExports exports = []
    {
        CViewExports e;
        const char* pszStage = std::getenv("QV_STAGE");
        const std::string strModule = std::string(pszStage ? pszStage : ".") + "/lib/ZIREririvurEvidEzev.so";
        HMODULE hModule = LoadLibrary(strModule.c_str());
        if (!hModule)
            return e;
        e.pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
        e.pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(hModule, "DeleteDLLWindow"));
        e.pfnGetCommandBase = reinterpret_cast<PFN_GETCOMMANDBASE>(GetProcAddress(hModule, "GetCommandBase"));
        e.pfnSetViewSite = reinterpret_cast<PFN_SETVIEWSITE>(GetProcAddress(hModule, "SetViewSite"));
        return e;
    }();
    return exports;
}

const char* PageFileName(CTestPageKind kind)
{
    switch (kind)
    {
    case CTestPageKind::Full:
        return "testpage_full.so";
    case CTestPageKind::NoCreate:
        return "testpage_nocreate.so";
    case CTestPageKind::NoGetCommandBase:
        return "testpage_nogetcommandbase.so";
    case CTestPageKind::NoDelete:
        return "testpage_nodelete.so";
    case CTestPageKind::NullWindow:
        return "testpage_nullwindow.so";
    // Neither kind has a test library: Missing is meant to leave no file, and UsePage copies Real
    // from the stage before it asks here.
    case CTestPageKind::Missing:
    case CTestPageKind::Real:
        return nullptr;
    }
    return nullptr;
}

std::string RealPagePath()
{
    const char* pszStage = std::getenv("QV_STAGE");
    return std::string(pszStage ? pszStage : ".") + "/Pdm/DAZevUrirOdoz.dll";
}
} // namespace

void CViewFixture::SetUp()
{
    AfxEnsureApplication();
    CAutomation::Reset();
    m_pInst = std::make_unique<CTestInstallation>();
    ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
    ASSERT_NE(Exports().pfnCreate, nullptr) << "view module not loadable from $QV_STAGE/lib";
    // Outside the installation, so that it survives ResetInstallation.
    m_strLog = ::testing::TempDir() + "qvview_page_" + std::to_string(getpid()) + ".log";
    ClearPageLog();
    // Must be set before a page is created, because the page looks the variable up whenever it
    // logs and drops the line if it is unset.
    setenv("QV_TEST_PAGE_LOG", m_strLog.c_str(), 1);
    UsePage(CTestPageKind::Full);
    m_pHostWidget = new QWidget();
    m_pHostWidget->resize(800, 600);
    m_pHostWidget->show();
    m_hHost = AfxWrapWidget(m_pHostWidget);
}

void CViewFixture::TearDown()
{
    // Calls the export directly: DeleteView erases from m_views and would invalidate this loop's
    // iterator. Views go first, while their host window and installation still exist.
    for (HWND hView : m_views)
        Exports().pfnDelete(hView);
    m_views.clear();
    delete m_pHostWidget;
    m_pHostWidget = nullptr;
    m_pInst.reset();
    // Comes after the views are gone, since closing a page writes further lines and would create
    // the file anew.
    ClearPageLog();
    unsetenv("QV_TEST_PAGE_LOG");
}

void CViewFixture::ResetInstallation(CTestDb db)
{
    // Destroys the old installation first; the assignment alone would build the new one while the
    // old one still existed.
    m_pInst.reset();
    m_pInst = std::make_unique<CTestInstallation>(db);
    ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
    UsePage(CTestPageKind::Full);
}

void CViewFixture::UsePage(CTestPageKind kind)
{
    const fs::path target = m_pInst->Path("Pdm/DAZevUrirOdoz.dll");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // copy_file refuses an existing target by default, so the old page must go first. For Missing
    // this removal is the whole job.
    fs::remove(target, ec);
    if (kind == CTestPageKind::Real)
    {
        fs::copy_file(RealPagePath(), target, ec);
        ASSERT_FALSE(ec) << ec.message();
        return;
    }
    const char* pszFile = PageFileName(kind);
    if (!pszFile)
        return;
    fs::copy_file(fs::path(QV_TEST_PAGE_DIR) / pszFile, target, ec);
    ASSERT_FALSE(ec) << ec.message();
}

bool CViewFixture::RealPageBuilt()
{
    return fs::exists(RealPagePath());
}

void CViewFixture::GrantBrowsing()
{
    m_pInst->GrantBrowsing();
}

HWND CViewFixture::CreateView()
{
    HWND hView = Exports().pfnCreate(m_hHost);
    // A refused view is not noted, so TearDown has no null handle to delete.
    if (hView)
        m_views.push_back(hView);
    return hView;
}

void CViewFixture::DeleteView(HWND hView)
{
    Exports().pfnDelete(hView);
    // Erasing a handle that is not in the list does nothing, which lets tests pass foreign
    // handles.
    std::erase(m_views, hView);
}

CCommandBase* CViewFixture::CommandBase(HWND hView)
{
    return Exports().pfnGetCommandBase(hView);
}

void CViewFixture::SetViewSite(HWND hView, int nSite)
{
    Exports().pfnSetViewSite(hView, nSite);
}

CResourceMainView* CViewFixture::View(HWND hView)
{
    CCommandBase* pCommands = CommandBase(hView);
    // The static_cast moves the pointer from the interface base to the start of the view object.
    return pCommands ? static_cast<CResourceMainView*>(pCommands) : nullptr;
}

std::vector<std::string> CViewFixture::PageLog() const
{
    std::vector<std::string> lines;
    // A log that does not exist yet reads as no lines.
    std::ifstream in(m_strLog, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void CViewFixture::ClearPageLog()
{
    std::error_code ec;
    fs::remove(m_strLog, ec);
}

std::vector<std::string> CViewFixture::TreePaths(CTreeCtrl& tree)
{
    std::vector<std::string> paths;
    struct CFrame
    {
        HTREEITEM hItem;
        std::string strPrefix;
    };
    std::vector<CFrame> stack;
    std::vector<HTREEITEM> roots;
    for (HTREEITEM h = tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
        roots.push_back(h);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, ""});
    // Depth-first with an explicit stack. Siblings are pushed in reverse so that the first one is
    // popped first: a root with A (child B) and C gives root, root/A, root/A/B, root/C.
    while (!stack.empty())
    {
        // Copied, because pop_back destroys the element.
        const CFrame frame = stack.back();
        stack.pop_back();
        const std::string strPath = frame.strPrefix + tree.GetItemText(frame.hItem).ToStdString();
        paths.push_back(strPath);
        std::vector<HTREEITEM> children;
        for (HTREEITEM h = tree.GetChildItem(frame.hItem); h; h = tree.GetNextSiblingItem(h))
            children.push_back(h);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, strPath + "/"});
    }
    return paths;
}

HTREEITEM CViewFixture::FindChild(CTreeCtrl& tree, HTREEITEM hParent, const char* pszLabel)
{
    // A null parent means the top level. Deeper descendants are not searched, and the first equal
    // label wins.
    HTREEITEM h = hParent ? tree.GetChildItem(hParent) : tree.GetRootItem();
    for (; h; h = tree.GetNextSiblingItem(h))
        if (tree.GetItemText(h) == pszLabel)
            return h;
    return nullptr;
}

HTREEITEM CViewFixture::FindPath(CTreeCtrl& tree, std::initializer_list<const char*> labels)
{
    HTREEITEM hItem = nullptr;
    for (const char* pszLabel : labels)
    {
        hItem = FindChild(tree, hItem, pszLabel);
        // Must stop here: a null item would make the next FindChild start again at the top level
        // and perhaps match there.
        if (!hItem)
            return nullptr;
    }
    return hItem;
}

void CViewFixture::RightClickItem(CTreeCtrl& tree, HTREEITEM hItem)
{
    RightClickTreeItem(tree, hItem);
}

void CViewFixture::RightClickBelowItems(CTreeCtrl& tree)
{
    RightClickBelowTreeItems(tree);
}

CDialogRecord CViewFixture::RunEditor(CResourceMainView* pView, HTREEITEM hItem, UINT nEntry, CDialogScript script)
{
    // Marks where this call's records begin, so an editor opened earlier is not returned.
    const size_t nDialogs = CAutomation::Dialogs().size();
    // Both answers are queued before the click, because the menu and the dialog are handled inside
    // it.
    CAutomation::ChooseNextMenuItem(nEntry);
    CAutomation::ScriptNextDialog(IDD_VIEW_ITEM, std::move(script));
    RightClickItem(pView->m_tree, hItem);
    EXPECT_EQ(CAutomation::PendingDialogScripts(), 0) << "the editor did not open";
    for (size_t i = nDialogs; i < CAutomation::Dialogs().size(); ++i)
        if (CAutomation::Dialogs()[i].nTemplateID == IDD_VIEW_ITEM)
            return CAutomation::Dialogs()[i];
    return CDialogRecord();
}

bool CViewFixture::SaveDialogImage(CDialog* pDialog, const std::string& strFile)
{
    QWidget* pWidget = pDialog ? AfxGetWidget(pDialog->GetSafeHwnd()) : nullptr;
    if (!pWidget)
        return false;
    pWidget->show();
    // Showing a widget can queue further layout and paint events, so the queue is processed
    // several times before the picture is taken.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    return pWidget->grab().save(QString::fromStdString(strFile));
}

CResourceMainView* OpenViewInOwnHost()
{
    AfxEnsureApplication();
    const std::string strModule = std::string(std::getenv("QV_STAGE")) + "/lib/ZIREririvurEvidEzev.so";
    HMODULE hModule = LoadLibrary(strModule.c_str());
    if (!hModule)
        return nullptr;
    auto pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    auto pfnCommands = reinterpret_cast<PFN_GETCOMMANDBASE>(GetProcAddress(hModule, "GetCommandBase"));
    if (!pfnCreate || !pfnCommands)
        return nullptr;
    auto* pHost = new QWidget(); // lives as long as the process
    pHost->resize(800, 600);
    pHost->show();
    HWND hView = pfnCreate(AfxWrapWidget(pHost));
    return hView ? static_cast<CResourceMainView*>(pfnCommands(hView)) : nullptr;
}
