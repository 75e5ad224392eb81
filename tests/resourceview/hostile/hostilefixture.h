// The real view module on a database and a file server of the test's choice, with what the tests of
// hostile input and of faults during writes share: the editor, document management and the delete
// dialog opened the user's way, and the whole state (every row of every table, every file of the
// file server) read back for comparison.
#pragma once

#include "deletefixture.h"

#include "resource.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CQVDocManageDlg;

struct CHostileSetup
{
    CTestDb db;
    EFileServer server;
};
std::string HostileSetupName(const ::testing::TestParamInfo<CHostileSetup>& info);

class CHostileFixture : public CDeleteFixture, public ::testing::WithParamInterface<CHostileSetup>
{
protected:
    static constexpr UINT kRootNew = 5;
    static constexpr UINT kItemNew = 3;
    static constexpr UINT kItemModify = 5;
    static constexpr UINT kItemDocuments = 6;

    void SetUp() override;
    void TearDown() override;
    bool IsPostgres() const { return GetParam().db == CTestDb::Postgres; }

    // New item under hItem with this name, OK pressed, then cancelled if it stayed open.
    CDialogRecord NewItem(CResourceMainView* pView, HTREEITEM hItem, const CString& strName);
    CDialogRecord Rename(CResourceMainView* pView, HTREEITEM hItem, const CString& strName);
    // Document management on the item; act runs inside the dialog, which is then closed.
    void ManageDocuments(CResourceMainView* pView, HTREEITEM hItem,
                         std::function<void(CQVDocManageDlg&)> act);
    // A local file to attach (below the installation), with its content.
    CString LocalFile(const char* pszName, const std::string& strContent);

    // Every row of every table, as "table|field|field...", sorted; the tables named are left out.
    // The logs (operations, changes) and the views' lock rows grow with every write and are left out.
    std::vector<std::string> Tables(std::vector<std::string> skip = {"QvOperationLog", "QvViewChange",
                                                                     "QvViewLock"});
    // Every file and folder below the file server's root with the content of each file.
    std::map<std::string, std::string> Files() const;

    static std::vector<std::string> MessageTexts(size_t nFirst = 0);
};

#define QV_INSTANTIATE_HOSTILE_TEST(fixture)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Setups, fixture,                                                                \
                             ::testing::Values(CHostileSetup{CTestDb::Sqlite, EFileServer::LocalFolder},     \
                                               CHostileSetup{CTestDb::Postgres, EFileServer::LocalFolder},   \
                                               CHostileSetup{CTestDb::Sqlite, EFileServer::Ftp}),            \
                             HostileSetupName)
