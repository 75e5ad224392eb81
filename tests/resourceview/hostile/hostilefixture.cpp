#include "hostilefixture.h"

#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanagedlg.h"
#include "testsupport/postgresserver.h"
#include "ui/recordreader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Gives names such as "SqliteLocalFolder": googletest accepts only letters, digits and underscores
// here, and each name must be unique.
std::string HostileSetupName(const ::testing::TestParamInfo<CHostileSetup>& info)
{
    return std::string(info.param.db == CTestDb::Sqlite ? "Sqlite" : "Postgres") +
           (info.param.server == EFileServer::LocalFolder ? "LocalFolder" : "Ftp");
}

void CHostileFixture::SetUp()
{
    CDeleteFixture::SetUp();
    // A fatal assertion in the base only leaves the base's own SetUp, so it has to be checked
    // here.
    if (HasFatalFailure())
        return;
    if (IsPostgres() && !CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    if (GetParam().server == EFileServer::Ftp && !CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    // Cleared before Prepare, so that no answer or script of an earlier test is used up by this
    // one.
    CAutomation::Reset();
    CDocFileChooser::Reset();
    Prepare(GetParam().server, GetParam().db);
}

// googletest calls this after a skipped or failed SetUp too, so nothing here may assume that
// Prepare ran.
void CHostileFixture::TearDown()
{
    CDocFileChooser::Reset();
    CDeleteFixture::TearDown();
}

CDialogRecord CHostileFixture::NewItem(CResourceMainView* pView, HTREEITEM hItem, const CString& strName)
{
    // Entry 5 is New on the root's menu but Modify on an item's, so the wrong constant would open
    // another command.
    const UINT nEntry = hItem == pView->m_rootItem.GetItem() ? kRootNew : kItemNew;
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord record = RunEditor(
        pView, hItem, nEntry, CDialogScript().SetText(IDC_ITEM_NAME, strName).Press(IDOK).Press(IDCANCEL));
    // After a refusal nothing is reset, which leaves the messages for the caller to read.
    if (record.nResult == IDOK)
        CAutomation::Reset(); // the unused answer
    return record;
}

CDialogRecord CHostileFixture::Rename(CResourceMainView* pView, HTREEITEM hItem, const CString& strName)
{
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord record =
        RunEditor(pView, hItem, kItemModify,
                  CDialogScript().SetText(IDC_ITEM_NAME, strName).Press(IDOK).Press(IDCANCEL));
    if (record.nResult == IDOK)
        CAutomation::Reset();
    return record;
}

void CHostileFixture::ManageDocuments(CResourceMainView* pView, HTREEITEM hItem,
                                      std::function<void(CQVDocManageDlg&)> act)
{
    CAutomation::ChooseNextMenuItem(kItemDocuments);
    // The script holds act by reference, so it must run before this method returns.
    CAutomation::ScriptNextDialog(
        CQVDocManageDlg::IDD,
        CDialogScript()
            .Call([&](CDialog* pDialog) { act(*static_cast<CQVDocManageDlg*>(pDialog)); })
            .Press(IDCANCEL));
    RightClickItem(pView->m_tree, hItem);
    EXPECT_EQ(CAutomation::PendingDialogScripts(), 0) << "the document dialog did not open";
}

CString CHostileFixture::LocalFile(const char* pszName, const std::string& strContent)
{
    const fs::path dir = fs::path(m_pInst->Root()) / "chosen";
    fs::create_directories(dir);
    const fs::path file = dir / gbk::ToUtf8(pszName);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(file, std::ios::binary) << strContent;
    return CString::FromUtf8(file.string());
}

std::vector<std::string> CHostileFixture::Tables(std::vector<std::string> skip)
{
    const char* pszTables =
        IsPostgres()
            ? "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND "
              "table_type = 'BASE TABLE'"
            : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'";
    std::vector<std::string> tables;
    std::vector<std::string> rows;
    try
    {
        CRecordReader(m_pInst->Connection(), 1)
            .ReadAll(CSqlStatement(pszTables),
                     [&](ADORecordset& rs) { tables.push_back(rs.GetText(0).ToStdString()); });
        for (const std::string& strTable : tables)
        {
            // The search index's FTS5 tables hold the engine's own segments, which an added and
            // removed row does not leave as they were; what they answer is the search tests' part.
            if (!IsPostgres() && strTable.rfind("QvSearch", 0) == 0)
                continue;
            if (std::find_if(skip.begin(), skip.end(),
                             [&](const std::string& s) {
                                 return CString(s.c_str()).CompareNoCase(strTable.c_str()) == 0;
                             }) != skip.end())
                continue;
            // The name comes from the database's own catalogue, not from outside.
            CRecordReader(m_pInst->Connection(), 1)
                .ReadAll(CSqlStatement(CString("SELECT * FROM ") + strTable.c_str()),
                         [&](ADORecordset& rs)
                         {
                             std::string strRow = strTable;
                             for (int i = 0; i < rs.GetFieldCount(); ++i)
                                 strRow += "|" + rs.GetText(i).ToStdString();
                             rows.push_back(strRow);
                         });
        }
    }
    catch (const _com_error& e)
    {
        ADD_FAILURE() << e.Description().ToUtf8();
    }
    EXPECT_GE(tables.size(), 5u) << "the schema's tables were found";
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::map<std::string, std::string> CHostileFixture::Files() const
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With the error code, an unreadable root or a failed step ends the loop instead of throwing.
    for (auto it = fs::recursive_directory_iterator(m_strServerRoot, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        const std::string strName = fs::relative(it->path(), m_strServerRoot).string();
        if (it->is_directory())
        {
            // The slash tells a folder from an empty file of that name and makes empty folders
            // count in a comparison.
            files[strName + "/"] = "";
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[strName] = content.str();
    }
    return files;
}

// Pass the number of boxes recorded before an action to get only the messages that followed it.
std::vector<std::string> CHostileFixture::MessageTexts(size_t nFirst)
{
    std::vector<std::string> texts;
    for (const CMessageBoxRecord& box : MessageBoxesSince(nFirst))
        texts.push_back(box.strText.ToUtf8());
    return texts;
}
