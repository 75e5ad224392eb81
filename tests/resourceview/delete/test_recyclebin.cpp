// The recycle bin end to end: the real delete dialog moves a sub-tree into the bin, the bin gives it
// back (CRecycleBin, as the bin dialog and qvpdm-admin use it), and what comes back equals what went:
// rows, numbers, documents and file bytes. On SQLite with the local folder and on PostgreSQL with FTP.
#include "deletefixture.h"

#include "dbconnect/qvdbconnect.h"
#include "recyclebin/recyclebin.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/binstatements.h"
#include "testsupport/postgresserver.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
struct CSetup
{
    EFileServer server;
    CTestDb db;
};

std::string SetupName(const ::testing::TestParamInfo<CSetup>& info)
{
    return info.param.db == CTestDb::Sqlite ? "SqliteLocal" : "PostgresFtp";
}

// Every file below the folder, relative path and bytes.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), folder).string()] = bytes.str();
        }
    return files;
}
} // namespace

class RecycleBin : public CDeleteFixture, public ::testing::WithParamInterface<CSetup>
{
protected:
    void SetUp() override
    {
        CDeleteFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam().db == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << "no PostgreSQL server";
        if (GetParam().server == EFileServer::Ftp && !CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        Prepare(GetParam().server, GetParam().db);
        ASSERT_TRUE(m_pInst->Execute(CBinStatements::WriteSetting(CBinStatements::RetentionSetting(), "30")));
    }

    // Everything a round trip must give back: the rows with every column, the documents, the files.
    std::string Snapshot()
    {
        std::string text;
        const _ConnectionPtr pConnection = m_pInst->Connection();
        for (const char* pszSql : {"SELECT ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, "
                                   "CodeRemark, CreateWay, Other1, "
                                   "Other2, Other3, Other4 FROM QvresAll_View ORDER BY UpCode",
                                   "SELECT DocId, ItemCode, DocName, FileName, FilePath, CreateUser, "
                                   "CreateDate, Other1, Other2, Other3, "
                                   "Other4 FROM EngineerViewDoc ORDER BY DocId"})
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CSqlStatement(pszSql), pConnection);
            for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            {
                for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                    text += pRecordset->GetText(i).ToUtf8() + "|";
                text += "\n";
            }
            pRecordset->Close();
        }
        for (const auto& [strPath, strBytes] : Files(ItemsFolder()))
            text += strPath + ":" + std::to_string(std::hash<std::string>{}(strBytes)) + "\n";
        return text;
    }

    fs::path BinFolder() const { return ItemsFolder().parent_path() / "Bin"; }

    // The dialog's deletion of the item, answered yes; the boxes it showed.
    std::vector<CMessageBoxRecord> Delete(std::initializer_list<const char*> labels)
    {
        CResourceMainView* pView = OpenView();
        EXPECT_NE(pView, nullptr);
        if (!pView)
            return {};
        const size_t nBoxes = CAutomation::MessageBoxes().size();
        CAutomation::AnswerNextMessageBox(IDYES);
        std::vector<const char*> path{kPrompt};
        path.insert(path.end(), labels.begin(), labels.end());
        HTREEITEM hItem = nullptr;
        switch (path.size())
        {
        case 2:
            hItem = FindPath(pView->m_tree, {path[0], path[1]});
            break;
        case 3:
            hItem = FindPath(pView->m_tree, {path[0], path[1], path[2]});
            break;
        }
        EXPECT_NE(hItem, nullptr);
        const CDialogRecord record = RunDeleteDialog(pView, hItem, CDialogScript().Press(IDOK));
        EXPECT_EQ(record.nResult, IDOK);
        return MessageBoxesSince(nBoxes);
    }

    // The id of the entry whose top item has this label.
    CString EntryOf(const CString& strCode)
    {
        return m_pInst->QueryText({"SELECT EntryId FROM QvBinEntry WHERE Code = ?", {strCode}});
    }

    CRecycleBin::EResult Restore(const CString& strEntry, const CString& strPath = CString(),
                                 const CString& strCode = CString())
    {
        CQVSaveFileToFTP files;
        CFtpConnection* pFtp = files.InitQVPDMFTP() ? files.GetCurrentFtp() : nullptr;
        EXPECT_NE(pFtp, nullptr);
        CRecycleBin bin(CQVDBConnect::GetCurDBConnect(), pFtp, files.GetFtpRoot());
        CString strError;
        const CRecycleBin::EResult result = bin.Restore(strEntry, strPath, strCode, strError);
        EXPECT_NE(result, CRecycleBin::BIN_FAILED) << strError.ToUtf8();
        EXPECT_TRUE(bin.LastLeft().empty()) << bin.LastLeft()[0].strWhy.ToUtf8();
        return result;
    }

    long long BinRows()
    {
        return Count("SELECT (SELECT count(*) FROM QvBinEntry) + (SELECT count(*) FROM QvBinItem) + (SELECT "
                     "count(*) FROM QvBinDoc) + (SELECT count(*) FROM QvPendingMove)");
    }
};

// A leaf, and a sub-tree of a thousand items with documents (every tenth with a folder): the
// dialog names the bin, the rows and folders go there, and the restore gives back every byte.
TEST_P(RecycleBin, DeletionIntoTheBinAndTheRestoreGiveBackRowsDocumentsAndFiles)
{
    const CString strLeaf = AddItem(kView, "L", 1, true);
    const CString strTop = AddItem(kView, "T", 2, true);
    for (int i = 0; i < 999; ++i)
        AddItem("T\\", CString::Formatted("N%03d", i), 1, i % 10 == 0);
    AddItem(kView, "Keep", 1, true);
    const std::string strBefore = Snapshot();
    struct CCase
    {
        const char* pszLabel;
        CString strUpCode;
        long long nItems;
    } cases[] = {{"L", strLeaf, 1}, {"T", strTop, 1000}};
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszLabel);
        const std::vector<CMessageBoxRecord> boxes = Delete({c.pszLabel});
        ASSERT_EQ(boxes.size(), 1u) << "the question only";
        EXPECT_NE(gbk::Find(boxes[0].strText.View(), CString("回收站，保留 30 天").View()), std::string::npos)
            << boxes[0].strText.ToUtf8();
        EXPECT_EQ(ItemRows(kView, c.pszLabel), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), c.nItems);
        EXPECT_EQ(Documents(c.strUpCode), 0);
        EXPECT_FALSE(Exists(Folder(c.strUpCode)));
        EXPECT_TRUE(Exists(BinFolder() / c.strUpCode.ToUtf8() / "doc.dwg"));
        EXPECT_EQ(Count("SELECT count(*) FROM QvPendingMove"), 0) << "every move made";
        const CString strEntry = EntryOf(c.pszLabel);
        EXPECT_EQ(Restore(strEntry), CRecycleBin::BIN_DONE);
        EXPECT_EQ(Snapshot(), strBefore);
        EXPECT_EQ(BinRows(), 0);
        CResourceMainView* pView = OpenView();
        ASSERT_NE(pView, nullptr);
        EXPECT_NE(FindPath(pView->m_tree, {kPrompt, c.pszLabel}), nullptr) << "the tree shows it again";
    }
}

// The parent went to the bin after the item: the item's place is gone until the parent is back,
// and another place takes it meanwhile if the user names one.
TEST_P(RecycleBin, AnItemWhoseParentWentMeanwhileComesBackOnceTheParentIsBackOrElsewhere)
{
    AddItem(kView, "P", 1, true);
    AddItem("P\\", "Q", 1, true);
    AddItem("P\\Q\\", "R", 1, true);
    const std::string strBefore = Snapshot();
    Delete({"P", "Q"});
    const CString strQ = EntryOf("Q");
    Delete({"P"});
    const CString strP = EntryOf("P");
    ASSERT_NE(strQ, strP);
    EXPECT_EQ(Restore(strQ), CRecycleBin::BIN_PLACE_GONE);
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem WHERE EntryId = ?", {strQ}), 2) << "nothing changed";
    EXPECT_EQ(Restore(strP), CRecycleBin::BIN_DONE);
    EXPECT_EQ(Restore(strQ), CRecycleBin::BIN_DONE);
    EXPECT_EQ(Snapshot(), strBefore);
    // Elsewhere: at the top, with its child below it.
    Delete({"P", "Q"});
    EXPECT_EQ(Restore(EntryOf("Q"), kView, CString()), CRecycleBin::BIN_DONE);
    EXPECT_EQ(ItemRows(kView, "Q"), 1);
    EXPECT_EQ(ItemRows("Q\\", "R"), 1);
    EXPECT_EQ(BinRows(), 0);
}

// Another user made an item of the same label at the old place: the restore is told and changes
// nothing; under a new label the sub-tree comes back beside it, the new item untouched.
TEST_P(RecycleBin, ARestoreMeetsANewItemOfTheSameLabelAndComesBackUnderANewOne)
{
    const CString strS = AddItem(kView, "S", 1, true);
    AddItem("S\\", "C", 1, true);
    Delete({"S"});
    const CString strEntry = EntryOf("S");
    const CString strNew = AddItem(kView, "S", 1, true);
    EXPECT_NE(strNew, strS) << "the number in the bin is not given again";
    const std::string strWithNew = Snapshot();
    EXPECT_EQ(Restore(strEntry), CRecycleBin::BIN_LABEL_TAKEN);
    EXPECT_EQ(Snapshot(), strWithNew);
    EXPECT_EQ(Restore(strEntry, CString(), "S2"), CRecycleBin::BIN_DONE);
    EXPECT_EQ(ItemRows(kView, "S2"), 1);
    EXPECT_EQ(ItemRows("S2\\", "C"), 1);
    EXPECT_EQ(ItemRows(kView, "S"), 1);
    EXPECT_EQ(m_pInst->QueryText({"SELECT UpCode FROM QvresAll_View WHERE Code = ?", {"S2"}}), strS);
    EXPECT_TRUE(Exists(Folder(strS) / "doc.dwg"));
    EXPECT_TRUE(Exists(Folder(strNew) / "doc.dwg"));
}

// The bin dialog the host's menu opens through the view's command interface: it lists the view's
// entry, restores the selected one (the tree shows it again) and refuses an early purge to whoever
// is not the administrator.
TEST_P(RecycleBin, TheBinDialogListsTheViewsEntriesRestoresThemAndLeavesEarlyPurgesToTheAdministrator)
{
    const CString strA = AddItem(kView, "A", 2, true);
    AddItem("A\\", "B", 1, true);
    Delete({"A"});
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    ASSERT_EQ(FindPath(pView->m_tree, {kPrompt, "A"}), nullptr);
    std::vector<std::vector<CString>> shown;
    const auto readList = [&](CDialog* p)
    {
        CListCtrl* pList = dynamic_cast<CListCtrl*>(p->GetDlgItem(1601));
        ASSERT_NE(pList, nullptr);
        for (int i = 0; i < pList->GetItemCount(); ++i)
        {
            shown.emplace_back();
            for (int n = 0; n < 6; ++n)
                shown.back().push_back(pList->GetItemText(i, n));
        }
    };
    const auto select = [](CDialog* p)
    { dynamic_cast<CListCtrl*>(p->GetDlgItem(1601))->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED); };
    const size_t nBoxes = CAutomation::MessageBoxes().size();
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::ScriptNextDialog(310,
                                  CDialogScript().Call(readList).Call(select).Press(1602).Press(IDCANCEL));
    pView->ExecuteCommand("RecycleBin", nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][0], m_pInst->CurrentLogin());
    EXPECT_EQ(shown[0][2], CString("A"));
    EXPECT_EQ(shown[0][3], CString("2"));
    EXPECT_EQ(shown[0][4], CString("3"));
    EXPECT_EQ(shown[0][5], CString("30"));
    EXPECT_EQ(MessageBoxesSince(nBoxes).size(), 1u) << "the question only";
    EXPECT_NE(FindPath(pView->m_tree, {kPrompt, "A", "B"}), nullptr) << "the tree shows it again";
    EXPECT_TRUE(Exists(Folder(strA) / "doc.dwg"));

    Delete({"A"});
    pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const size_t nBefore = CAutomation::MessageBoxes().size();
    CAutomation::ScriptNextDialog(310, CDialogScript().Call(select).Press(1603).Press(IDCANCEL));
    pView->ExecuteCommand("RecycleBin", nullptr);
    const std::vector<CMessageBoxRecord> boxes = MessageBoxesSince(nBefore);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(gbk::Find(boxes[0].strText.View(), CString("只有 admin").View()), std::string::npos);
    EXPECT_EQ(Count("SELECT count(*) FROM QvBinItem"), 2) << "the entry stays";
}

INSTANTIATE_TEST_SUITE_P(Setups, RecycleBin,
                         ::testing::Values(CSetup{EFileServer::LocalFolder, CTestDb::Sqlite},
                                           CSetup{EFileServer::Ftp, CTestDb::Postgres}),
                         SetupName);
