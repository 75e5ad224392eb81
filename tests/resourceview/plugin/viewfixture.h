// Runs the real view module inside a test: a temporary installation with a SQLite database, an
// object page of the test's choice in its Pdm folder, a host widget as parent, and the four
// exports of $QV_STAGE/lib/ZIREririvurEvidEzev.so.
#pragma once

#include "resourcemainview.h"

#include "platform/automation.h"

#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QWidget;

// Which object page the installation holds.
enum class CTestPageKind
{
    Full,
    NoCreate,
    NoGetCommandBase,
    NoDelete,
    NullWindow,
    Missing,
    Real, // the object page built into $QV_STAGE/Pdm, when there is one
};

class CViewFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh installation (views made before must be deleted first), with the full page.
    void ResetInstallation(CTestDb db = CTestDb::Sqlite);
    // Puts the page of this kind into the installation (done with Full by SetUp).
    void UsePage(CTestPageKind kind);
    static bool RealPageBuilt();
    // Gives the current OS account the rights that let it load trees.
    void GrantBrowsing();

    HWND CreateView();
    void DeleteView(HWND hView);
    CCommandBase* CommandBase(HWND hView);
    void SetViewSite(HWND hView, int nSite);
    // The view object behind a handle created here (through its command interface).
    CResourceMainView* View(HWND hView);

    // Lines the page wrote so far.
    std::vector<std::string> PageLog() const;
    void ClearPageLog();

    // Labels from the root down to each item, as "root/A/B", in tree order.
    static std::vector<std::string> TreePaths(CTreeCtrl& tree);
    static HTREEITEM FindChild(CTreeCtrl& tree, HTREEITEM hParent, const char* pszLabel);
    // The item reached by labels from the top of the tree ("root", "A", "B"); null if none.
    static HTREEITEM FindPath(CTreeCtrl& tree, std::initializer_list<const char*> labels);

    // A user's right click on the item's label in the view's real tree widget (the platform then
    // sends NM_RCLICK with this position); RightClickBelowItems clicks the empty space under the
    // last item. Queue the menu's answer (CAutomation::ChooseNextMenuItem) first.
    static void RightClickItem(CTreeCtrl& tree, HTREEITEM hItem);
    static void RightClickBelowItems(CTreeCtrl& tree);
    // Right-clicks the item, chooses the menu entry and answers the item editor with the script;
    // the editor's record (IDOK, IDCANCEL, ...).
    static CDialogRecord RunEditor(CResourceMainView* pView, HTREEITEM hItem, UINT nEntry, CDialogScript script);

    // Shows the dialog, lets it paint and saves its picture (PNG); false when that failed.
    static bool SaveDialogImage(CDialog* pDialog, const std::string& strFile);

    HWND Host() const { return m_hHost; }

    std::unique_ptr<CTestInstallation> m_pInst;
    std::vector<HWND> m_views;

private:
    QWidget* m_pHostWidget = nullptr;
    HWND m_hHost = nullptr;
    std::string m_strLog;
};

// For a client process of its own (the programs of the tests that run two clients): the module of
// $QV_STAGE loaded, a shown host widget, and the view created in it on the installation that
// QVPDM_INSTALL names. Null when any of it failed.
CResourceMainView* OpenViewInOwnHost();
