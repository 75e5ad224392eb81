// check --repair while an engineer works: a real client (viewclient, the view module in a process
// of its own) makes an item with a document at a fixed point of the check, either after the check
// read the item rows and before it read the documents and folders (the new item's folder then
// reads as stray and its document as lost), or after the whole check and before the repair, with
// the number of a folder the check found stray. The repair looks again under a hold of each number:
// the new item keeps its row, its document and its file, and the output names what was left; what
// was found and still holds is repaired; a document whose file is missing keeps its row.
#include "admin/installationcheck.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/ftpconnection.h"
#include "savefile/itemfolderremover.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/viewitemrow.h"
#include "storage/viewstatements.h"
#include "storage/viewwritetransaction.h"
#include "testsupport/ftpserver.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include "raceclients.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace
{
constexpr const char* kView = "设计视图";

// On SQLite and PostgreSQL, with the file server a local folder or the FTP server of the tests.
class CheckRepair : public ::testing::TestWithParam<std::tuple<CTestDb, bool>>
{
protected:
    void SetUp() override
    {
        if (std::get<0>(GetParam()) == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        if (std::get<1>(GetParam()) && !CFtpTestServer::Available())
            GTEST_SKIP() << CFtpTestServer::SkipReason();
        m_pInst = std::make_unique<CTestInstallation>(std::get<0>(GetParam()));
        ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
        CTestInstallation& inst = Inst();
        m_strFiles = inst.FileServerRoot();
        if (std::get<1>(GetParam()))
        {
            CFtpTestServer* pServer = CFtpTestServer::Shared();
            ASSERT_NE(pServer, nullptr);
            for (const auto& entry : fs::directory_iterator(pServer->RootFolder()))
                fs::remove_all(entry.path());
            m_strFiles = pServer->RootFolder() + "/pdm";
            inst.SetFileServerSetting("类型", "FTP");
            inst.SetFileServerSetting("主机", pServer->Host().c_str());
            inst.SetFileServerSetting("端口", std::to_string(pServer->Port()).c_str());
            inst.SetFileServerSetting("根目录", "/pdm");
            inst.SetFileServerSetting("超时", "10");
        }
        inst.GrantBrowsing();
        inst.AddView(kView, "设计");
        m_strX = inst.AddItem(kView, kView, "X");
        // What the repair must still take: a folder no row names, a document of a gone item.
        WriteFile(Folder("STRAY1") / "old.txt");
        inst.Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('GONE-0001', 'GONE', "
                      "'a.txt')"});
        // A document whose file vanished from the file server.
        inst.Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES (?, ?, 'lost.dwg')",
                      {m_strX + "-0001", m_strX}});
        fs::create_directories(Folder(m_strX.ToUtf8()));
    }

    fs::path Folder(const std::string& strUpCode) const
    {
        return fs::path(m_strFiles) / "Qv" / "Resource" / strUpCode;
    }
    static void WriteFile(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "drawing";
    }

    // Runs the check with what the writer does at its point, then the repair; the output of both.
    // beforeRepair, when given, runs the repair itself.
    using RepairRun = std::function<void(const std::function<void()>& repair)>;
    std::string CheckAndRepair(const std::function<void()>& duringRead, const RepairRun& beforeRepair,
                               std::vector<CInstallationCheck::CFinding>& findings)
    {
        CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
        CQVSaveFileToFTP fileServer;
        EXPECT_TRUE(pConnect && fileServer.InitQVPDMFTP()) << fileServer.GetLastError().ToUtf8();
        if (!pConnect || !fileServer.GetCurrentFtp())
            return std::string();
        char* pszText = nullptr;
        size_t nText = 0;
        FILE* pOut = open_memstream(&pszText, &nText);
        {
            CFtpConnection* pFtp = fileServer.GetCurrentFtp();
            CInstallationCheck check(pConnect, pFtp, fileServer.GetFtpRoot(), pOut, nullptr);
            check.Run(duringRead);
            findings = check.Findings();
            CItemFolderRemover remover(pFtp, fileServer.GetFtpRoot());
            const auto repair = [&]
            {
                check.Repair(
                    [&](const CString& strUpCode, CString& strWhy)
                    {
                        if (remover.RemoveItemFolder(strUpCode))
                            return true;
                        strWhy = remover.WhyLeft(strUpCode);
                        return false;
                    });
            };
            if (beforeRepair)
                beforeRepair(repair);
            else
                repair();
        }
        std::fclose(pOut);
        std::string strText(pszText, nText);
        std::free(pszText);
        return strText;
    }

    // The writer's item, its document and its file are all there.
    void ExpectKept(const CClientResult& made)
    {
        ASSERT_TRUE(made.bSaved) << made.strTrouble << (made.boxes.empty() ? "" : made.boxes[0]);
        ASSERT_EQ(made.made.size(), 1u);
        const std::string strUpCode = made.made[0].substr(0, made.made[0].find(' '));
        const std::string strFile = made.made[0].substr(strUpCode.size() + 1);
        CTestInstallation& inst = Inst();
        EXPECT_EQ(
            inst.QueryCount({"SELECT count(*) FROM QvresAll_View WHERE UpCode = ?", {CString(strUpCode)}}),
            1);
        EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ? AND FileName = ?",
                                   {CString(strUpCode), CString::FromUtf8(strFile)}}),
                  1);
        EXPECT_TRUE(fs::is_regular_file(Folder(strUpCode) / strFile)) << strUpCode << "/" << strFile;
    }

    // What was found and still holds went; the row of the missing file stayed, and was named.
    void ExpectRepaired(const std::string& strOutput)
    {
        CTestInstallation& inst = Inst();
        EXPECT_FALSE(fs::exists(Folder("STRAY1"))) << strOutput;
        EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = 'GONE'"}), 0)
            << strOutput;
        EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {m_strX}}), 1);
        EXPECT_NE(
            strOutput.find(
                (CString("repair: 视图项 ") + m_strX + " 的文档记录 " + m_strX + "-0001 保留").ToUtf8()),
            std::string::npos)
            << strOutput;
    }

    static bool Found(const std::vector<CInstallationCheck::CFinding>& findings,
                      CInstallationCheck::EKind kind, const CString& strField)
    {
        for (const CInstallationCheck::CFinding& finding : findings)
            if (finding.kind == kind && !finding.fields.empty() &&
                (finding.fields[0] == strField ||
                 (finding.fields.size() > 1 && finding.fields[1] == strField)))
                return true;
        return false;
    }

    void TearDown() override { m_pInst.reset(); }
    CTestInstallation& Inst() { return *m_pInst; }
    bool IsSqlite() const { return std::get<0>(GetParam()) == CTestDb::Sqlite; }

    std::unique_ptr<CTestInstallation> m_pInst;
    std::string m_strFiles;
    CString m_strX;
};

// After the rows were read: the new item's folder and document are findings of the check, and the
// repair, looking again, leaves them.
TEST_P(CheckRepair, AnItemMadeDuringTheReadKeepsItsFolderAndDocument)
{
    const std::string strFile = MakeLocalFile(Inst(), "new.txt");
    CViewClient writer({"newdoc", kView, kView, "X", "N", CString::FromUtf8(strFile)});
    ASSERT_TRUE(writer.WaitFor("ready"));
    CClientResult made;
    std::vector<CInstallationCheck::CFinding> findings;
    const std::string strOutput = CheckAndRepair(
        [&]
        {
            writer.Go();
            made = writer.Finish();
        },
        {}, findings);
    ASSERT_NO_FATAL_FAILURE(ExpectKept(made));
    const CString strNew(made.made[0].substr(0, made.made[0].find(' ')));
    // The race happened: without the second look both would have gone.
    EXPECT_TRUE(Found(findings, CInstallationCheck::STRAY_FOLDER, "/Qv/Resource/" + strNew));
    EXPECT_TRUE(Found(findings, CInstallationCheck::LOST_DOCUMENT, strNew));
    for (const CString& strWhat :
         {CString("Qv/Resource/") + strNew + ": 编号 " + strNew + " 现已属于视图 " + kView + " 的视图项 X\\N",
          CString("repair: 未处理 视图项 ") + strNew + " 的文档记录 " + strNew + "-0001: 编号"})
        EXPECT_NE(strOutput.find(strWhat.ToUtf8()), std::string::npos) << strWhat.ToUtf8() << "\n"
                                                                       << strOutput;
    ExpectRepaired(strOutput);
}

// A folder found stray whose number a new item takes before the repair (the number a new item gets
// does not look at folders): the folder is the item's now, with the document it put there.
TEST_P(CheckRepair, AStrayFolderWhoseNumberANewItemTookStays)
{
    // The number the editor gives next: the server's date and the smallest free sequence.
    const CString strNext = CQVDBConnect::ObtainPdmConnection()->FetchServerDate(0) + "0001";
    WriteFile(Folder(strNext.ToUtf8()) / "old.txt");
    const std::string strFile = MakeLocalFile(Inst(), "new.txt");
    CViewClient writer({"newdoc", kView, kView, "X", "N", CString::FromUtf8(strFile)});
    ASSERT_TRUE(writer.WaitFor("ready"));
    CClientResult made;
    std::vector<CInstallationCheck::CFinding> findings;
    const std::string strOutput = CheckAndRepair(
        {},
        [&](const std::function<void()>& repair)
        {
            writer.Go();
            made = writer.Finish();
            repair();
        },
        findings);
    ASSERT_NO_FATAL_FAILURE(ExpectKept(made));
    ASSERT_EQ(made.made[0].substr(0, made.made[0].find(' ')), strNext.ToUtf8())
        << "the new item took another number";
    EXPECT_TRUE(Found(findings, CInstallationCheck::STRAY_FOLDER, "/Qv/Resource/" + strNext));
    EXPECT_TRUE(fs::exists(Folder(strNext.ToUtf8()) / "old.txt"));
    EXPECT_NE(
        strOutput.find((CString("Qv/Resource/") + strNext + ": 编号 " + strNext + " 现已属于").ToUtf8()),
        std::string::npos)
        << strOutput;
    ExpectRepaired(strOutput);
}

// A new item whose insert holds the number while the repair comes to its stray folder: the repair
// waits for the insert to end and then finds the row.
TEST_P(CheckRepair, TheRepairWaitsForAnInsertThatHoldsTheNumber)
{
    const CString strNumber = "N000001";
    WriteFile(Folder(strNumber.ToUtf8()) / "old.txt");
    ASSERT_NE(CQVDBConnect::ObtainPdmConnection(), nullptr);
    CQVDBConnect other; // another user's connection
    ASSERT_TRUE(other.Init() && other.ConnectPDM()) << other.GetLastError().ToUtf8();
    std::vector<CInstallationCheck::CFinding> findings;
    const std::string strOutput = CheckAndRepair(
        {},
        [&](const std::function<void()>& repair)
        {
            // As the editor inserts a new item: the number held, then the row, in one transaction.
            CViewWriteTransaction insert(&other);
            ASSERT_TRUE(insert.Begin()) << insert.GetError().ToUtf8();
            ASSERT_EQ(insert.HoldNumber(strNumber), CViewWriteTransaction::HOLD_OK)
                << insert.GetError().ToUtf8();
            CViewItemRow row;
            row.strViewName = kView;
            row.strPathName = "X\\";
            row.strUpCode = strNumber;
            row.strCode = "N";
            row.strCreateWay = "H";
            other.GetPtrPDM()->Execute(CViewStatements::InsertItem(row));
            std::thread repairing(repair);
            if (IsSqlite())
                std::this_thread::sleep_for(std::chrono::milliseconds(300)); // inside the busy wait
            else
                EXPECT_TRUE(WaitForWaitingSessions(Inst(), 1)) << "the repair did not wait for the number";
            EXPECT_TRUE(insert.Commit()) << insert.GetError().ToUtf8();
            repairing.join();
        },
        findings);
    EXPECT_TRUE(Found(findings, CInstallationCheck::STRAY_FOLDER, "/Qv/Resource/" + strNumber));
    EXPECT_TRUE(fs::exists(Folder(strNumber.ToUtf8()) / "old.txt"));
    EXPECT_NE(
        strOutput.find((CString("Qv/Resource/") + strNumber + ": 编号 " + strNumber + " 现已属于").ToUtf8()),
        std::string::npos)
        << strOutput;
    ExpectRepaired(strOutput);
}

INSTANTIATE_TEST_SUITE_P(Db, CheckRepair,
                         ::testing::Combine(::testing::Values(CTestDb::Sqlite, CTestDb::Postgres),
                                            ::testing::Bool()),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param) == CTestDb::Sqlite ? "Sqlite"
                                                                                           : "Postgres") +
                                    (std::get<1>(info.param) ? "Ftp" : "Folder");
                         });
} // namespace
