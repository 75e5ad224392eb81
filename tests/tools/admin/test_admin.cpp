#include "storage/pdmschema.h"
#include "platform/ado.h"
#include "platform/profile.h"
#include "storage/viewpaths.h"
#include "testsupport/ftpserver.h"
#include "testsupport/postgresserver.h"

#include "admintooltest.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A fresh folder that is not yet an installation.
class AdminTest : public CAdminToolTest
{
protected:
    // Every row hangs below the view or below a hand-made item of the same view.
    void ExpectConnectedTree(const CString& strView)
    {
        // Two passes are needed: the query has no ORDER BY, so a child may be read before its
        // parent. The first pass collects the prefix below each hand-made item, the second looks
        // every row's path up among them.
        std::set<std::string> parents;
        std::vector<std::pair<CString, CString>> rows;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            {"SELECT PathName, Code, CreateWay FROM QvresAll_View WHERE ViewName = ?", {strView}}, Db());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            const CString strPath = pRecordset->GetText(0), strCode = pRecordset->GetText(1);
            // Only rows with CreateWay "H" may carry children. A row that hangs below an item made
            // in another way therefore finds no prefix in the set and fails the check.
            if (pRecordset->GetText(2) == "H")
                parents.insert(CViewPaths::ChildPrefix(strView, strPath, strCode).ToStdString());
            rows.emplace_back(strPath, strCode);
        }
        // The message prints path and code one after the other, so a failure names the row that
        // hangs in the air.
        for (const auto& row : rows)
            EXPECT_TRUE(CViewPaths::IsTopLevelPath(strView, row.first) ||
                        parents.count(row.first.ToStdString()))
                << row.first.ToUtf8() << row.second.ToUtf8();
    }

    // Every row of every table, and every file below the file server, as one sorted text.
    std::string Snapshot()
    {
        // Returns text and not a hash or a count, so that two snapshots compare with == and a
        // failed comparison shows the rows that differ.
        std::vector<std::string> lines;
        int nTables = 0;
        // The table list comes from the schema itself, so a table added there is covered here
        // without a change to this test.
        const char* const* ppszTables = CPdmSchema::TableNames(&nTables);
        for (int t = 0; t < nTables; ++t)
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CSqlStatement(CString("SELECT * FROM ") + ppszTables[t]), Db());
            for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            {
                // The table name leads each line, so equal rows of two tables stay distinct and a
                // row that moved from one table to another shows as a change.
                std::string line = ppszTables[t];
                for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                    line += "|" + pRecordset->GetText(i).ToStdString();
                lines.push_back(line);
            }
        }
        // With the error code given, a folder that does not exist yields no entries instead of an
        // exception, so a snapshot also works when there is no local file server folder.
        std::error_code ec;
        // Folders are listed as well as files, but by path alone: a new, removed or renamed entry
        // changes the snapshot, changed file contents do not.
        for (const auto& entry : fs::recursive_directory_iterator(m_strRoot + "/fileserver", ec))
            lines.push_back("file|" + entry.path().string());
        // Neither a SELECT without ORDER BY nor a directory walk promises an order. Without
        // sorting, two snapshots of the same data could differ.
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    static std::string FileBytes(const std::string& strPath)
    {
        // A file that cannot be opened gives an empty string, not an error. Callers that expect a
        // size above 0 thereby check both that the file exists and that it holds something.
        std::ifstream in(strPath, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static CString OsAccount()
    {
        // Asks for the effective user, which a program started from this test also runs as. An
        // account without a passwd entry gives an empty name.
        const passwd* pEntry = getpwuid(geteuid());
        return CString::FromUtf8(pEntry ? pEntry->pw_name : "");
    }
};

TEST_F(AdminTest, InitMakesTheInstallationReadyAndASecondRunKeepsItsData)
{
    const CAdminRun first = Admin({"init"});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;
    for (const char* pszPath : {"yelt/spt/qvdbconnect.ini", "yelt/spt/qvpdmcad.ini", "data/pdm.sqlite",
                                "fileserver/Qv/Resource", "Pdm/DAZevUrirOdoz.dll"})
        EXPECT_TRUE(fs::exists(m_strRoot + "/" + pszPath)) << pszPath;
    const CString strIni = CString(m_strRoot + "/yelt/spt/qvpdmcad.ini");
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("设计视图"));
    EXPECT_EQ(ReadProfileText("资源视图信息", "视图其他3", "", strIni), CString("其他3"));
    for (const char* pszTable : {"QvresAll_View", "ViewManage", "ViewRightManage", "EngineerViewDoc",
                                 "QvUser", "QvUserRight", "QvOperationLog", "QvPart"})
        EXPECT_EQ(Count({"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {pszTable}}),
                  1)
            << pszTable;

    // The page the host's view loads is a real module, the programs' own.
    EXPECT_TRUE(fs::is_regular_file(m_strRoot + "/Pdm/DAZevUrirOdoz.dll"));

    // A second run repairs what is missing and keeps the data and the administrator's settings.
    ASSERT_EQ(Admin({"add-user", "lisi"}).nExit, 0);
    ASSERT_TRUE(WritePrivateProfileString("ZUZIR功能配置", "默认视图名称", "工艺视图", strIni));
    fs::remove(m_strRoot + "/Pdm/DAZevUrirOdoz.dll");
    // An installation made before the removal records existed gets their table.
    Db()->Execute(CSqlStatement("DROP TABLE QvPendingRemoval"));
    // One made before versions were kept gets their table and check-out columns, and each of its
    // documents becomes version 1.
    Db()->Execute(CSqlStatement("DROP TABLE QvDocVersion"));
    for (const char* pszColumn : {"CheckedOutBy", "CheckedOutAt", "CheckedOutOn"})
        Db()->Execute(CSqlStatement(CString("ALTER TABLE EngineerViewDoc DROP COLUMN ") + pszColumn));
    Db()->Execute(
        CSqlStatement("INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName, CreateUser, CreateDate) "
                      "VALUES ('U1-0001', 'U1', 'a.dwg', 'lisi', '20260101')"));
    const CAdminRun second = Admin({"init"});
    EXPECT_EQ(second.nExit, 0) << second.strOutput;
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("工艺视图"));
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUser WHERE LogName = 'lisi'"}), 1);
    EXPECT_TRUE(fs::is_regular_file(m_strRoot + "/Pdm/DAZevUrirOdoz.dll"));
    EXPECT_EQ(
        Count({"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'QvPendingRemoval'"}), 1);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvDocVersion WHERE DocId = 'U1-0001' AND ItemCode = 'U1' AND "
                     "Version = '000001' AND CreatedBy = 'lisi' AND Pending = ''"}),
              1);
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE CheckedOutBy IS NULL"}), 1);
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvDocVersion"}), 1) << "a third run adds no second version 1";
}

// Others who may write the settings or the SQLite file could point the programs elsewhere or
// rewrite any view: every command says so first, and still runs.
TEST_F(AdminTest, SettingsAndADatabaseOthersMayWriteAreWarnedOf)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CAdminRun clean = Admin({"list"});
    EXPECT_FALSE(clean.Says("警告")) << clean.strOutput;
    ASSERT_EQ(chmod((m_strRoot + "/yelt/spt").c_str(), 0777), 0);
    ASSERT_EQ(chmod((m_strRoot + "/data/pdm.sqlite").c_str(), 0666), 0);
    const CAdminRun run = Admin({"list"});
    EXPECT_EQ(run.nExit, 0) << run.strOutput;
    EXPECT_TRUE(run.Says("qvpdm-admin: 警告: 设置文件夹 ")) << run.strOutput;
    EXPECT_TRUE(run.Says("chmod go-w")) << run.strOutput;
    EXPECT_TRUE(run.Says("pdm.sqlite 可被所有账户写入")) << run.strOutput;
    EXPECT_TRUE(run.Says("多人共用的安装应使用 PostgreSQL")) << run.strOutput;
}

TEST_F(AdminTest, AWrongDatabasePathIsAClearErrorAndCreatesNothing)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CString strSetting = CString(m_strRoot + "/yelt/spt/qvdbconnect.ini");
    // The folder "nowhere" does not exist below the installation. The setting is written with a
    // backslash, while the message is expected to show the path with a forward slash, as it is
    // used on this system.
    ASSERT_TRUE(WritePrivateProfileString("数据库", "文件", "nowhere\\pdm.sqlite", strSetting));
    const CAdminRun seed = Admin({"seed-demo"});
    EXPECT_NE(seed.nExit, 0);
    EXPECT_NE(seed.strOutput.find(CString("不存在").ToUtf8()), std::string::npos) << seed.strOutput;
    EXPECT_NE(seed.strOutput.find("nowhere/pdm.sqlite"), std::string::npos) << seed.strOutput;
    // init may create a missing database file, but not the folder a setting names: a mistyped path
    // would otherwise quietly become a second, empty installation. The last check confirms that
    // neither run made the folder.
    const CAdminRun init = Admin({"init"});
    EXPECT_NE(init.nExit, 0);
    EXPECT_NE(init.strOutput.find(CString("文件夹不存在").ToUtf8()), std::string::npos) << init.strOutput;
    EXPECT_FALSE(fs::exists(m_strRoot + "/nowhere"));
}

TEST_F(AdminTest, SeedDemoFillsConnectedViewsAndGrantsTheRunningAccount)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CAdminRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;

    // These are bounds, not exact numbers, so the demo data can grow or shrink somewhat without
    // breaking the test.
    EXPECT_GE(Count({"SELECT count(*) FROM ViewManage"}), 3);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"设计视图"}}), 1);
    const long long nItems = Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {"设计视图"}});
    EXPECT_GE(nItems, 200);
    EXPECT_LE(nItems, 1000);
    // Levels: top-level (path = view name), then paths with one, two, three labels.
    EXPECT_GT(Count({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE ?", {"%\\%\\%\\"}}), 0);
    ExpectConnectedTree("设计视图");
    ExpectConnectedTree("标准件视图");
    // Asks first that such rows exist at all. The next check counts violations and would also find
    // 0 if the demo held no row of this kind.
    EXPECT_GT(Count({"SELECT count(*) FROM QvresAll_View WHERE CreateWay = 'A'"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE CreateWay = 'A' AND PartCode NOT IN "
                     "(SELECT PartCode FROM QvPart)"}),
              0);
    // The same pairing as above: first that there are documents, then that none of them names an
    // item number absent from the views.
    EXPECT_GT(Count({"SELECT count(*) FROM EngineerViewDoc"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode NOT IN (SELECT UpCode FROM "
                     "QvresAll_View)"}),
              0);
    // Each document's file lies on the file server in its item's folder, FilePath naming the folder.
    _RecordsetPtr pDocs = ADORecordset::Create();
    pDocs->Open({"SELECT ItemCode, FilePath, FileName FROM EngineerViewDoc"}, Db());
    for (; !pDocs->IsEOF(); pDocs->MoveNext())
    {
        const CString strFolder = pDocs->GetText(1);
        // For an item numbered 202601010001 the folder must read /Qv/Resource/202601010001/, with
        // a slash at both ends. The file path below relies on this and joins the three parts
        // without adding separators.
        EXPECT_EQ(strFolder, CString("/Qv/Resource/") + pDocs->GetText(0) + "/");
        const std::string file = m_strRoot + "/fileserver" + strFolder.ToUtf8() + pDocs->GetText(2).ToUtf8();
        EXPECT_GT(FileBytes(file).size(), 0u) << file;
    }
    // Item numbers are the server date and a sequence.
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE length(UpCode) <> 12"}), 0);

    // seed-demo was given no login. It has to take the account it runs under, which is the account
    // of this test, register it and give it both the general right and the right on the view.
    const CString strLogin = OsAccount();
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUser WHERE LogName = ?", {strLogin}}), 1);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUserRight WHERE LogName = ? AND RightName = ?",
                     {strLogin, "视图管理"}}),
              1);
    EXPECT_EQ(
        Count({"SELECT count(*) FROM ViewRightManage WHERE UserName = ? AND ViewName = ? AND RightType = ?",
               {strLogin, "设计视图", "维护"}}),
        1);

    // Seeding is not repeatable: a second run must refuse, since it would otherwise add the demo's
    // rows to those already there.
    const CAdminRun again = Admin({"seed-demo"});
    EXPECT_NE(again.nExit, 0);
    EXPECT_NE(again.strOutput.find(CString("演示数据已经存在").ToUtf8()), std::string::npos)
        << again.strOutput;
}

TEST_F(AdminTest, UsersAndRightsAreManagedByName)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    // The view is put straight into the table, so this test depends neither on add-view nor on the
    // demo data.
    Db()->Execute({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"设计视图"}});
    EXPECT_EQ(Admin({"add-user", "zhang", "张工"}).nExit, 0);
    EXPECT_EQ(Admin({"grant", "zhang", "视图管理"}).nExit, 0);
    EXPECT_EQ(Admin({"grant", "zhang", "数据超级查看"}).nExit, 0);
    EXPECT_EQ(Admin({"revoke", "zhang", "数据超级查看"}).nExit, 0);
    EXPECT_EQ(Admin({"grant-view", "设计视图", "zhang", "--until", "20301231"}).nExit, 0);
    EXPECT_NE(Admin({"add-user", "ZHANG"}).nExit, 0); // names ignore letter case
    EXPECT_EQ(Text({"SELECT UserName FROM QvUser WHERE LogName = ?", {"zhang"}}), CString("张工"));
    // group_concat joins every right the user holds. The single name 视图管理 as the result shows at
    // once that the first grant stayed, that the revoke took the second one, and that nothing else
    // was given.
    EXPECT_EQ(Text({"SELECT group_concat(RightName) FROM QvUserRight WHERE LogName = ?", {"zhang"}}),
              CString("视图管理"));
    EXPECT_EQ(
        Text({"SELECT EndDate FROM ViewRightManage WHERE ViewName = ? AND UserName = ? AND RightType = ?",
              {"设计视图", "zhang", "维护"}}),
        CString("20301231"));
    // Exit code 2 stands for a command line that cannot be understood, here an unknown verb.
    // Refusals that depend on a value or on the data end with 1.
    EXPECT_EQ(Admin({"no-such-verb"}).nExit, 2);
}

// Each mistake gets one line that says what is wrong, and the data stays exactly as it was.
TEST_F(AdminTest, BadInputsAreRefusedInWordsAndChangeNothing)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    ASSERT_EQ(Admin({"add-user", "lisi", "李四"}).nExit, 0);
    const std::string before = Snapshot();
    const struct
    {
        std::vector<std::string> args; // GBK; turned into UTF-8 unless bRaw
        int nExit;
        const char* pszMessage;
        bool bRaw = false; // passed as they are, as bytes a shell may pass
    } kCases[] = {
        {{"add-user", ""}, 1, "登录名不能为空"},
        {{"add-user", "   "}, 1, "登录名不能为空"},
        {{"add-user", "lisi"}, 1, "用户 lisi 已存在"},
        {{"add-user", "LiSi"}, 1, "用户 LiSi 已存在"},
        {{"add-user", "\xff\xfe"}, 2, "不是有效的 UTF-8 文本: \\xFF\\xFE", true},
        {{"add-user", "\xe4\xb8"}, 2, "不是有效的 UTF-8 文本: \\xE4\\xB8", true},
        {{"add-user", "a", "b", "c"}, 2, "add-user: 多余的参数 c"},
        {{"grant", "lisi"}, 2, "grant: 缺少参数 RIGHT"},
        {{"grant", "nobody", "视图管理"}, 1, "用户 nobody 不存在"},
        {{"grant", "lisi", "超级权限"}, 1, "没有权限 超级权限"},
        {{"grant", "zhangsan", "视图管理"}, 1, "用户 zhangsan 已有权限 视图管理"},
        {{"grant", "lisi", ""}, 1, "权限名称不能为空"},
        {{"revoke", "lisi", "视图管理"}, 1, "用户 lisi 没有权限 视图管理"},
        {{"grant-view", "设计视图"}, 2, "grant-view: 缺少参数 LOGIN"},
        {{"grant-view", "设计视图", "lisi", "--until"}, 2, "--until 需要一个值"},
        {{"grant-view", "设计视图", "lisi", "--until", "tomorrow"}, 1, "--until tomorrow 不是日期"},
        {{"grant-view", "设计视图", "lisi", "--until", "20230229"}, 1, "--until 20230229 不是日期"},
        {{"grant-view", "设计视图", "lisi", "--until", "2030-12-31"}, 1, "不是日期"},
        {{"grant-view", "设计视图", "lisi", "--until", "20301301"}, 1, "不是日期"},
        {{"grant-view", "无此视图", "lisi"}, 1, "视图 无此视图 不存在"},
        {{"grant-view", "设计视图", "nobody"}, 1, "用户 nobody 不存在"},
        {{"grant-view", "", "lisi"}, 1, "视图名称不能为空"},
        {{"revoke-view", "设计视图", "lisi"}, 1, "用户 lisi 没有视图 设计视图 的维护权限"},
        {{"gen-view", "大视图", "--rows", "ten"}, 1, "--rows ten 不是 1 到 100000000 之间的整数"},
        {{"gen-view", "大视图", "--rows", "0"}, 1, "--rows 0 不是 1 到"},
        {{"gen-view", "大视图", "--shape", "deep", "--children", "1"}, 1, "--children 至少为 2"},
        {{"gen-view", "大视图", "--shape", "round"}, 1, "--shape 只能是 deep 或 wide"},
        {{"add-view", "设计视图"}, 1, "视图 设计视图 已存在"},
        {{"add-view", "设计视图 "}, 1, "不能以空格开头或结尾"},
        {{"rename-view", "设计视图", " 新视图"}, 1, "不能以空格开头或结尾"},
        {{"add-view", "机加\\轴类"}, 1, "不能含反斜杠"},
        {{"add-view", " "}, 1, "视图名称不能为空"},
        {{"add-view", "新视图", "--prompt"}, 2, "--prompt 需要一个值"},
        {{"rename-view", "设计视图"}, 2, "rename-view: 缺少参数 NEW"},
        {{"rename-view", "无此视图", "新视图"}, 1, "视图 无此视图 不存在"},
        {{"rename-view", "设计视图", "工艺视图"}, 1, "视图 工艺视图 已存在"},
        {{"rename-view", "设计视图", "新\\视图"}, 1, "不能含反斜杠"},
        {{"remove-view", "设计视图"}, 1, "个视图项, 不能删除"},
        {{"remove-view", "无此视图"}, 1, "视图 无此视图 不存在"},
        {{"remove-view", "设计视图", "--yes"}, 1, "加 --with-items 连同它们删除"},
        {{"remove-view", "设计视图", "--with-items"},
         1,
         "个文档; 连同文件服务器上的文件夹删除它们, 请加 --yes"},
        {{"remove-view", "设计视图", "--with-items=1"}, 2, "--with-items 不带值"},
        {{"list", "--until", "20301231"}, 2, "list: 没有选项 --until"},
        {{"check", "--bogus"}, 2, "check: 没有选项 --bogus"},
        {{"grant-view", "设计视图", "lisi", "--bogus"}, 2, "grant-view: 没有选项 --bogus"},
        {{"--bogus", "list"}, 2, "没有选项 --bogus"},
        {{"frob", "--bogus"}, 2, "没有命令 frob"},
        {{"init", "--host", "db"}, 2, "--host 只与 --postgres 一起用"},
        {{"reset-demo"}, 1, "请加 --yes"},
        {{"frob"}, 2, "没有命令 frob"},
        {{}, 2, "没有给出命令"},
    };
    for (const auto& c : kCases)
    {
        std::vector<std::string> args;
        std::string strCase;
        for (const std::string& arg : c.args)
        {
            args.push_back(c.bRaw ? arg : gbk::ToUtf8(arg));
            strCase += "[" + args.back() + "]";
        }
        SCOPED_TRACE(strCase);
        const CAdminRun run = AdminBytes(args);
        EXPECT_EQ(run.nExit, c.nExit) << run.strOutput;
        EXPECT_NE(run.strOutput.find(gbk::ToUtf8(c.pszMessage)), std::string::npos) << run.strOutput;
        EXPECT_EQ(std::count(run.strOutput.begin(), run.strOutput.end(), '\n'), 1) << run.strOutput;
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(AdminTest, HelpOfOneCommandShowsOnlyItsUsageAndVersionNamesTheRelease)
{
    const struct
    {
        std::vector<CString> args;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    } kCases[] = {
        {{"--version"}, {"qvpdm-admin " QV_VERSION "\n"}, {"用法"}},
        {{"--help"}, {"add-user LOGIN", "check [--repair]", "退出码"}, {}},
        {{"grant", "--help"}, {"grant LOGIN RIGHT", "退出码"}, {"grant-view", "revoke", "add-user"}},
        {{"grant-view", "x", "--help"},
         {"grant-view VIEW LOGIN [--until YYYYMMDD]", "新的期限"},
         {"revoke-view"}},
        {{"check", "--help"}, {"check [--repair]", "缺少文件的记录保留", "退出码"}, {"list ", "import-view"}},
        {{"--help", "remove-view"}, {"remove-view NAME", "连同其文档和文件夹"}, {"gen-view"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.front().ToUtf8());
        const CAdminRun run = Admin(c.args);
        EXPECT_EQ(run.nExit, 0) << run.strOutput;
        for (const char* pszText : c.says)
            EXPECT_TRUE(run.Says(pszText)) << pszText << "\n" << run.strOutput;
        for (const char* pszText : c.saysNot)
            EXPECT_FALSE(run.Says(pszText)) << pszText << "\n" << run.strOutput;
    }
    EXPECT_FALSE(fs::exists(m_strRoot + "/data")); // none of them touched the installation
}

// A line a user reads: Chinese text, and a driver's or the system's English only after it.
// The help's lines of command syntax (two spaces, then the command) need no Chinese of their own.
std::string ForeignLine(const std::string& strOutput, bool bHelp)
{
    // Three lower-case English words in a row are a sentence; names, paths and options are not.
    static const std::regex kSentence(R"((^|[^-\w/.])[a-z]{2,}( [a-z]{2,}){2,})");
    std::istringstream lines(strOutput);
    for (std::string strLine; std::getline(lines, strLine);)
    {
        if (strLine.empty())
            continue;
        // A CJK character is 3 bytes in UTF-8 with a first byte from E4 to E9.
        size_t nChinese = 0;
        while (nChinese < strLine.size() && !(static_cast<unsigned char>(strLine[nChinese]) >= 0xE4 &&
                                              static_cast<unsigned char>(strLine[nChinese]) <= 0xE9))
            ++nChinese;
        const bool bSyntax = bHelp && strLine.rfind("  ", 0) == 0;
        if (nChinese == strLine.size() && !bSyntax)
            return strLine;
        if (std::regex_search(strLine.substr(0, nChinese), kSentence))
            return strLine;
    }
    return {};
}

TEST_F(AdminTest, EveryMessageOfEveryCommandIsInChinese)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CString strCsv = CString(m_strRoot + "/设计.csv"), strXlsx = CString(m_strRoot + "/设计.xlsx");
    const CString strLogin = OsAccount();
    // In this order, on one installation: what each command says when it works and when it is refused.
    const struct
    {
        std::vector<CString> args;
        int nExit;
        const char* pszSays = "";
    } kCases[] = {
        {{"--help"}, 0},
        {{"import-view", "--help"}, 0},
        {{"add-view", "夹具视图"},
         0,
         "给予维护权限: qvpdm-admin grant-view 夹具视图 登录名"}, // nobody registered yet
        {{"list"}, 0},
        {{"seed-demo"}, 0},
        {{"seed-demo"}, 1},
        {{"init"}, 0},
        {{"add-view", "工装视图"}, 0, "可维护视图 工装视图"}, // the maker is registered now
        {{"add-user", "wangwu", "王五"}, 0},
        {{"add-user", "wangwu"}, 1},
        {{"grant", "wangwu", "视图管理"}, 0},
        {{"revoke", "wangwu", "视图管理"}, 0},
        {{"grant-view", "工装视图", "wangwu", "--until", "20200101"}, 0},
        {{"revoke-view", "工装视图", "wangwu"}, 0},
        {{"rename-view", "工装视图", "工装"}, 0},
        {{"export-view", "设计视图", strCsv}, 0},
        {{"export-view", "设计视图", strXlsx}, 0},
        {{"export-view", "无此视图", strCsv}, 1},
        {{"export-view", "设计视图", "/nonexistent/dir/d.csv"}, 1},
        {{"export-view", "设计视图", "d.txt"}, 1},
        {{"export-view", "设计视图", "--under", "无此项\\", strCsv}, 1},
        {{"import-view", "夹具视图", strCsv, "--dry-run"}, 0},
        {{"import-view", "夹具视图", strXlsx}, 0, "可维护视图 夹具视图"},
        {{"import-view", "夹具视图", strCsv}, 1}, // every row is there already
        {{"import-view", "无此视图", strCsv}, 1},
        {{"import-view", "夹具视图", CString(m_strRoot + "/none.csv")}, 1},
        {{"gen-view", "大视图", "--rows", "50"}, 0},
        {{"check"}, 0},
        {{"remove-view", "夹具视图"}, 1},
        {{"remove-view", "夹具视图", "--with-items", "--yes"}, 0},
        {{"remove-view", "设计视图", "--with-items", "--yes"}, 0}, // the default view
        {{"bin", "list"}, 0},
        {{"bin", "--help"}, 0},
        {{"reset-demo"}, 1},
        {{"frob"}, 2},
        {{"check", "--bogus"}, 2},
    };
    for (const auto& c : kCases)
    {
        std::string strCase;
        for (const CString& arg : c.args)
            strCase += "[" + arg.ToUtf8() + "]";
        SCOPED_TRACE(strCase);
        const CAdminRun run = Admin(c.args);
        EXPECT_EQ(run.nExit, c.nExit) << run.strOutput;
        EXPECT_FALSE(run.strOutput.empty());
        EXPECT_TRUE(run.Says(c.pszSays)) << c.pszSays << "\n" << run.strOutput;
        const bool bHelp = std::find(c.args.begin(), c.args.end(), CString("--help")) != c.args.end();
        EXPECT_EQ(ForeignLine(run.strOutput, bHelp), "") << run.strOutput;
    }
    // Who makes a view, or fills one nobody maintains, maintains it, so the window shows it to him.
    const char* const kGrant = "SELECT count(*) FROM ViewRightManage WHERE ViewName = ? AND UserName = ?";
    EXPECT_EQ(Count({kGrant, {"工装", strLogin}}), 1);
    // The default view, removed, passes to a view somebody maintains.
    const CString strDefault =
        ReadProfileText("ZUZIR功能配置", "默认视图名称", "", CString(m_strRoot + "/yelt/spt/qvpdmcad.ini"));
    EXPECT_GT(Count({"SELECT count(*) FROM ViewRightManage WHERE ViewName = ?", {strDefault}}), 0)
        << strDefault.ToUtf8();

    // Without a database: the advice, and the driver's reason after it.
    fs::remove(m_strRoot + "/data/pdm.sqlite");
    const CAdminRun list = Admin({"list"});
    EXPECT_EQ(list.nExit, 1);
    EXPECT_EQ(ForeignLine(list.strOutput, false), "") << list.strOutput;
}

TEST_F(AdminTest, AFileThatIsNoDatabaseIsNamedAndLeftAsItIs)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const std::string strFile = m_strRoot + "/data/pdm.sqlite";
    const std::string kBytes = "these bytes are no database at all, not even close\n";
    for (const std::string& bytes : {kBytes, std::string("SQLite")})
    {
        {
            std::ofstream out(strFile, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        for (const char* pszVerb : {"list", "init", "seed-demo"})
        {
            SCOPED_TRACE(pszVerb);
            const CAdminRun run = Admin({pszVerb});
            EXPECT_EQ(run.nExit, 1) << run.strOutput;
            EXPECT_TRUE(run.Says((CString(strFile.c_str()) + " 不是本系统的数据库").GetString()))
                << run.strOutput;
            EXPECT_TRUE(run.Says("请把它移走或改名")) << run.strOutput;
            EXPECT_FALSE(run.Says("file is not a database")) << run.strOutput;
            EXPECT_EQ(FileBytes(strFile), bytes);
        }
    }
}

TEST_F(AdminTest, AFileThatHoldsNoPdmDatabaseIsNamedAndInitIsSuggested)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const std::string strFile = m_strRoot + "/data/pdm.sqlite";
    {
        _ConnectionPtr pOther = ADOConnection::Create();
        CAdoConnectInfo info;
        info.strSqliteFile = CString(m_strRoot + "/data/other.sqlite");
        info.bCreateSqliteFile = true;
        pOther->Open(info);
        pOther->Execute({"CREATE TABLE Unrelated (x TEXT)"});
    }
    const std::string strOther = FileBytes(m_strRoot + "/data/other.sqlite");
    const struct
    {
        const char* pszCase;
        std::string bytes;
        const char* pszMessage;
    } kCases[] = {
        {"empty file", "", "中没有 PDM 表"},
        {"not a database", "these bytes are no database at all, not even close\n", "不是本系统的数据库"},
        {"a database without the schema", strOther, "中没有 PDM 表"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        {
            std::ofstream out(strFile, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        for (const char* pszVerb : {"list", "seed-demo"})
        {
            const CAdminRun run = Admin({pszVerb});
            EXPECT_EQ(run.nExit, 1) << run.strOutput;
            EXPECT_NE(run.strOutput.find(strFile), std::string::npos) << run.strOutput;
            EXPECT_NE(run.strOutput.find(gbk::ToUtf8(c.pszMessage)), std::string::npos) << run.strOutput;
            EXPECT_NE(run.strOutput.find("qvpdm-admin init"), std::string::npos) << run.strOutput;
            EXPECT_EQ(FileBytes(strFile), c.bytes);
        }
    }
    fs::remove(strFile);
    const CAdminRun missing = Admin({"list"});
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_NE(missing.strOutput.find(strFile + gbk::ToUtf8(" 不存在")), std::string::npos)
        << missing.strOutput;
}

TEST_F(AdminTest, GrantViewSetsTheEndDateOfTheOneGrantAndRevokeViewTakesItBack)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    // Joins the end dates of all matching grants. A second row for the same user and view would
    // read "20200101,20301231", so comparing with a single date also proves that grant-view
    // changed the row and added none.
    const CSqlStatement grants(
        "SELECT group_concat(EndDate, ',') FROM ViewRightManage WHERE ViewName = ? AND "
        "UserName = ? AND RightType = ?",
        {"设计视图", "zhangsan", "维护"});
    ASSERT_EQ(Text(grants), CString("20200101")); // the seeded, expired grant
    const CAdminRun renewed = Admin({"grant-view", "设计视图", "ZhangSan", "--until", "20301231"});
    ASSERT_EQ(renewed.nExit, 0) << renewed.strOutput;
    EXPECT_EQ(Text(grants), CString("20301231"));
    // Written with the registered spelling of the login, whatever the letter case typed.
    EXPECT_EQ(Text({"SELECT UserName FROM ViewRightManage WHERE UserName = 'zhangsan'"}),
              CString("zhangsan"));
    // Without --until the grant is renewed with no end: the stored date becomes empty and does not
    // keep the earlier 20301231.
    ASSERT_EQ(Admin({"grant-view", "设计视图", "zhangsan"}).nExit, 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewRightManage WHERE UserName = 'zhangsan' AND EndDate = ''"}),
              1);
    // An end date already past is taken, with a word that the grant gives nothing now.
    const CAdminRun past = Admin({"grant-view", "工艺视图", "zhangsan", "--until", "19991231"});
    ASSERT_EQ(past.nExit, 0) << past.strOutput;
    EXPECT_NE(past.strOutput.find(gbk::ToUtf8("期限 19991231 已过")), std::string::npos) << past.strOutput;
    // The same grant is given once more, so 20991231 replaces the past date, and the list below
    // shows the new one. The remark about an expired date must be absent this time.
    const CAdminRun future = Admin({"grant-view", "工艺视图", "zhangsan", "--until", "20991231"});
    EXPECT_EQ(future.strOutput.find(gbk::ToUtf8("已过")), std::string::npos) << future.strOutput;

    const CAdminRun list = Admin({"list"});
    ASSERT_EQ(list.nExit, 0) << list.strOutput;
    // Each text is a stretch of a line as list prints it, spacing included, so a change to the
    // column layout of list has to be made here too. An empty end date is shown as 无期限.
    for (const char* pszShown :
         {"zhangsan (张三)", "权限: 视图管理", "设计视图  zhangsan  维护  期限: 无期限", "标准件视图  8 项",
          "工艺视图  zhangsan  维护  期限: 20991231"})
        EXPECT_NE(list.strOutput.find(gbk::ToUtf8(pszShown)), std::string::npos) << list.strOutput;

    ASSERT_EQ(Admin({"revoke-view", "设计视图", "zhangsan"}).nExit, 0);
    EXPECT_EQ(Text(grants), CString());
}

// The first view of a plain installation becomes its default; a rename carries the items, their
// top-level paths, the grants and the default along; only an empty view can be removed.
TEST_F(AdminTest, ViewsAreAddedRenamedWithWhatHangsOnThemAndRemovedWhenEmpty)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CString strIni = CString(m_strRoot + "/yelt/spt/qvpdmcad.ini");
    const CAdminRun added = Admin({"add-view", "工装视图", "--prompt", "工装资源"});
    ASSERT_EQ(added.nExit, 0) << added.strOutput;
    EXPECT_EQ(Text({"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"工装视图"}}),
              CString("工装资源"));
    // init had written 设计视图 as the default, though a plain installation has no view of that name.
    // The first view really added takes its place.
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("工装视图"));
    ASSERT_EQ(Admin({"add-view", "量具视图"}).nExit, 0);
    // Without --prompt the view's name serves as its prompt.
    EXPECT_EQ(Text({"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"量具视图"}}),
              CString("量具视图"));
    // Only the first view moves the default; adding a second one leaves it alone.
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("工装视图"));

    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    // Makes the view about to be renamed the default, so the rename has a setting to carry along.
    ASSERT_TRUE(WritePrivateProfileString("ZUZIR功能配置", "默认视图名称", "设计视图", strIni));
    // Bound to the old name. The statement is kept and run again after the rename, when it must
    // find nothing.
    const CSqlStatement items("SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {"设计视图"});
    const long long nItems = Count(items);
    // The path of a top-level item is the view's own name, so these rows need both columns
    // rewritten. Deeper paths are built from item labels and do not contain the name.
    const long long nTopLevel =
        Count({"SELECT count(*) FROM QvresAll_View WHERE PathName = ?", {"设计视图"}});
    // Guards the comparison further down: with no such rows, 0 before and 0 after would agree even
    // if the rename had forgotten them.
    ASSERT_GT(nTopLevel, 0);
    const long long nGrants =
        Count({"SELECT count(*) FROM ViewRightManage WHERE ViewName = ?", {"设计视图"}});
    ASSERT_GT(nGrants, 0);
    const CAdminRun renamed = Admin({"rename-view", "设计视图", "产品设计视图", "--prompt", "产品设计"});
    ASSERT_EQ(renamed.nExit, 0) << renamed.strOutput;
    EXPECT_EQ(Count(items), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {"产品设计视图"}}), nItems);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE PathName = ?", {"产品设计视图"}}), nTopLevel);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewRightManage WHERE ViewName = ?", {"产品设计视图"}}), nGrants);
    EXPECT_EQ(Text({"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {"产品设计视图"}}),
              CString("产品设计"));
    EXPECT_EQ(ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni), CString("产品设计视图"));
    // A top-level row still carrying the old name as its path would belong neither to the renamed
    // view nor to an item, and would fail here.
    ExpectConnectedTree("产品设计视图");
    // Another letter case of the same name is a rename, not a clash.
    ASSERT_EQ(Admin({"rename-view", "空视图", "Empty"}).nExit, 0);
    EXPECT_EQ(Admin({"rename-view", "empty", "EMPTY"}).nExit, 0);
    // The lookup uses lower case and still finds the row, while the returned text shows that the
    // new spelling was really stored.
    EXPECT_EQ(Text({"SELECT ViewName FROM ViewManage WHERE ViewName = 'empty'"}), CString("EMPTY"));

    // Gives the view a grant but no items. A grant must not hinder the removal, and it has to
    // disappear together with the view.
    ASSERT_EQ(Admin({"grant-view", "EMPTY", OsAccount()}).nExit, 0);
    const CAdminRun removed = Admin({"remove-view", "EMPTY"});
    ASSERT_EQ(removed.nExit, 0) << removed.strOutput;
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = 'EMPTY'"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewRightManage WHERE ViewName = 'EMPTY'"}), 0);
    // The default view, removed, passes to one that is there.
    ASSERT_EQ(Admin({"remove-view", "量具视图"}).nExit, 0);
    // Points the default at the view that is removed next. The removal of 量具视图 just before did not
    // concern the default.
    ASSERT_TRUE(WritePrivateProfileString("ZUZIR功能配置", "默认视图名称", "工装视图", strIni));
    ASSERT_EQ(Admin({"remove-view", "工装视图"}).nExit, 0);
    // Which view follows as the default is left open; the check asks only that the setting names
    // one that exists.
    const CString strDefault = ReadProfileText("ZUZIR功能配置", "默认视图名称", "", strIni);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {strDefault}}), 1)
        << strDefault.ToUtf8();

    const CAdminRun list = Admin({"list"});
    ASSERT_EQ(list.nExit, 0) << list.strOutput;
    // Built with the count taken before the rename, so the line also confirms that list shows all
    // items under the new name.
    const CString strShown = CString("  产品设计视图  ") + CString::Formatted("%lld 项", nItems);
    EXPECT_NE(list.strOutput.find(strShown.ToUtf8()), std::string::npos) << list.strOutput;
    EXPECT_EQ(list.strOutput.find(gbk::ToUtf8("量具视图")), std::string::npos) << list.strOutput;
}

// remove-view --with-items --yes takes the view's rows, their documents and folders and its grants,
// and nothing of the other views; an item whose number is no folder name keeps its documents and
// is named, as the view's own deletion does.
TEST_F(AdminTest, RemovingAViewWithItsItemsTakesTheirDocumentsAndFoldersAndNothingElse)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    const CString strView = "设计视图";
    // As a folder name, "../x" would lead out of the Resource folder. The item and its document
    // are inserted directly into the tables to give the removal such a number to deal with.
    Db()->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, Code, UpCode) VALUES (?, ?, ?, ?)",
                   {strView, strView, "怪项", "../x"}});
    Db()->Execute({"INSERT INTO EngineerViewDoc (DocId, ItemCode, DocName) VALUES ('odd-1', '../x', 'a')"});
    // The folders must be collected before the removal, because the join needs the item rows that
    // it deletes. DISTINCT is there because one item may have several documents.
    std::vector<std::string> folders;
    _RecordsetPtr pCodes = ADORecordset::Create();
    pCodes->Open(
        {"SELECT DISTINCT d.ItemCode FROM EngineerViewDoc d JOIN QvresAll_View v ON v.UpCode = d.ItemCode "
         "WHERE v.ViewName = ? AND d.ItemCode <> '../x'",
         {strView}},
        Db());
    for (; !pCodes->IsEOF(); pCodes->MoveNext())
        folders.push_back(m_strRoot + "/fileserver/Qv/Resource/" + pCodes->GetText(0).ToStdString());
    // Ends the read before another process writes to the same SQLite database, where an unfinished
    // read could stand in its way.
    pCodes->Close();
    // With an empty list the loops over the folders would check nothing and still pass.
    ASSERT_FALSE(folders.empty());
    for (const std::string& strFolder : folders)
        ASSERT_TRUE(fs::is_directory(strFolder)) << strFolder;
    const CSqlStatement others("SELECT count(*) FROM QvresAll_View WHERE ViewName <> ?", {strView});
    // Documents whose item is not in the view. The odd document does not count here, since its
    // item still belongs to the view at this point.
    const CSqlStatement otherDocs("SELECT count(*) FROM EngineerViewDoc WHERE ItemCode NOT IN "
                                  "(SELECT UpCode FROM QvresAll_View WHERE ViewName = ?)",
                                  {strView});
    const long long nOthers = Count(others), nOtherDocs = Count(otherDocs);
    ASSERT_GT(nOthers, 0);

    const CAdminRun run = Admin({"remove-view", strView, "--with-items", "--yes"});
    ASSERT_EQ(run.nExit, 0) << run.strOutput;
    EXPECT_NE(run.strOutput.find(gbk::ToUtf8("编号不是有效的文件夹名称")), std::string::npos)
        << run.strOutput;
    EXPECT_NE(run.strOutput.find(gbk::ToUtf8("已删除视图 设计视图, 连同")), std::string::npos)
        << run.strOutput;
    // All three tables carry the view's name, so one query text serves for each. The row of the
    // odd item goes too; only its document is kept.
    for (const char* pszTable : {"QvresAll_View", "ViewRightManage", "ViewManage"})
        EXPECT_EQ(Count(CSqlStatement(CString("SELECT count(*) FROM ") + pszTable + " WHERE ViewName = ?",
                                      {strView})),
                  0)
            << pszTable;
    for (const std::string& strFolder : folders)
        EXPECT_FALSE(fs::exists(strFolder)) << strFolder;
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = '../x'"}), 1);
    EXPECT_EQ(Count(others), nOthers);
    // Not the earlier statement again: the view's rows are gone now, so its NOT IN list would be
    // empty and it would count the odd document as well, one more than before.
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode <> '../x'"}), nOtherDocs);
    // The items' folders go, the folder that holds them stays for the other views.
    EXPECT_TRUE(fs::is_directory(m_strRoot + "/fileserver/Qv/Resource"));
}

TEST_F(AdminTest, InitOnAServerThatDoesNotAnswerLeavesTheSettingsAsTheyWere)
{
    // On a folder that is no installation yet, nothing is left behind either.
    const std::vector<CString> unreachable = {"init", "--postgres", "--host", "127.0.0.1", "--port", "1"};
    std::ofstream(m_strRoot + "/notes.txt") << "kept";
    fs::create_directories(m_strRoot + "/data/mine");
    EXPECT_EQ(Admin(unreachable).nExit, 1);
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(m_strRoot))
        left.insert(fs::relative(entry.path(), m_strRoot).string());
    EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "data", "data/mine"}));
    fs::remove_all(m_strRoot + "/data");

    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"add-user", "lisi"}).nExit, 0);
    const std::string strSetting = m_strRoot + "/yelt/spt/qvdbconnect.ini";
    const std::string before = FileBytes(strSetting);
    // A port nothing listens on: the connection is refused at once.
    const CAdminRun run =
        Admin({"init", "--postgres", "--host", "127.0.0.1", "--port", "1", "--database", "x"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strOutput.find("PostgreSQL"), std::string::npos) << run.strOutput;
    EXPECT_EQ(std::count(run.strOutput.begin(), run.strOutput.end(), '\n'), 1) << run.strOutput;
    EXPECT_EQ(FileBytes(strSetting), before);
    EXPECT_EQ(Admin({"list"}).nExit, 0); // still the working SQLite installation
}

// An installation whose file server is an FTP server gets the demo's files there, and
// reset-demo empties them there.
TEST_F(AdminTest, SeedDemoPutsTheFilesOnTheFtpServerTheSettingNames)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const CString strSetting = CString(m_strRoot + "/yelt/spt/qvfileserver.ini");
    for (const auto& [pszKey, strValue] :
         std::vector<std::pair<const char*, std::string>>{{"类型", "FTP"},
                                                          {"主机", server.Host()},
                                                          {"端口", std::to_string(server.Port())},
                                                          {"用户", server.User()},
                                                          {"密码变量", "QVPDM_TEST_FTP_PASSWORD"}})
        ASSERT_TRUE(WritePrivateProfileString("文件服务器", pszKey, CString(strValue), strSetting));
    setenv("QVPDM_TEST_FTP_PASSWORD", server.Password().c_str(), 1);

    const CAdminRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;
    _RecordsetPtr pDocs = ADORecordset::Create();
    pDocs->Open({"SELECT FilePath, FileName FROM EngineerViewDoc"}, Db());
    int nFiles = 0;
    for (; !pDocs->IsEOF(); pDocs->MoveNext(), ++nFiles)
    {
        const std::string file =
            server.RootFolder() + pDocs->GetText(0).ToUtf8() + pDocs->GetText(1).ToUtf8();
        EXPECT_GT(FileBytes(file).size(), 0u) << file;
    }
    EXPECT_GT(nFiles, 0);
    EXPECT_FALSE(fs::exists(m_strRoot + "/fileserver/Qv/Resource/" +
                            Text({"SELECT ItemCode FROM EngineerViewDoc"}).ToUtf8()));

    fs::create_directories(server.RootFolder() + "/Qv/Resource/stray/deeper");
    std::ofstream(server.RootFolder() + "/Qv/Resource/stray/deeper/old.txt") << "old";
    ASSERT_EQ(Admin({"reset-demo", "--yes"}).nExit, 0);
    m_pDb = nullptr;
    EXPECT_FALSE(fs::exists(server.RootFolder() + "/Qv/Resource/stray"));
    // The new demo's folders only.
    long long nFolders = 0;
    for (const auto& entry : fs::directory_iterator(server.RootFolder() + "/Qv/Resource"))
        nFolders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(nFolders, Count({"SELECT count(DISTINCT ItemCode) FROM EngineerViewDoc"}));
    unsetenv("QVPDM_TEST_FTP_PASSWORD");
}

// A file-server setting that would send a password to another host, user or from another
// program's variable is refused in one line naming the key, and the server hears nothing.
TEST_F(AdminTest, AFileServerSettingThatCouldLeadThePasswordAwayIsRefused)
{
    if (!CFtpTestServer::Available())
        GTEST_SKIP() << CFtpTestServer::SkipReason();
    CFtpTestServer* pServer = CFtpTestServer::Shared();
    ASSERT_NE(pServer, nullptr);
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    setenv("PGPASSWORD", "the-database-password", 1);
    setenv("QVPDM_FTP_PASSWORD", pServer->Password().c_str(), 1);
    const CString strSetting = CString(m_strRoot + "/yelt/spt/qvfileserver.ini");
    const std::string strPort = std::to_string(pServer->Port());
    const std::pair<const char*, std::string> cases[] = {
        {"密码变量", "PGPASSWORD"},
        {"主机", "evil@127.0.0.1"},
        {"主机", "127.0.0.1:" + strPort},
        {"主机", "127.0.0.1\x7f"},
    };
    for (const auto& [pszKey, strValue] : cases)
    {
        const std::vector<std::pair<const char*, std::string>> setting = {
            {"类型", "FTP"},           {"主机", pServer->Host()},          {"端口", strPort},
            {"用户", pServer->User()}, {"密码变量", "QVPDM_FTP_PASSWORD"}, {pszKey, strValue}};
        for (const auto& [pszSetKey, strSetValue] : setting)
            ASSERT_TRUE(WritePrivateProfileString("文件服务器", pszSetKey, CString(strSetValue), strSetting));
        const int nSessions = pServer->SessionCount();
        const CAdminRun run = Admin({"check"});
        EXPECT_EQ(run.nExit, 1) << run.strOutput;
        EXPECT_TRUE(run.Says("不能连接文件服务器")) << run.strOutput;
        // With the files unchecked it may not end by saying all is well.
        EXPECT_FALSE(run.Says("check: 没有问题")) << run.strOutput;
        EXPECT_TRUE(run.Says((CString(pszKey) + "=").GetString())) << run.strOutput;
        EXPECT_EQ(run.strOutput.find("the-database-password"), std::string::npos);
        EXPECT_EQ(pServer->SessionCount(), nSessions) << pszKey << "=" << strValue;
    }
    unsetenv("PGPASSWORD");
    unsetenv("QVPDM_FTP_PASSWORD");
}

TEST_F(AdminTest, ResetDemoGivesAFreshDemoInstallation)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    ASSERT_EQ(Admin({"add-user", "lisi"}).nExit, 0);
    // Together with the user lisi and the stray folder, this gives the reset something to clear in
    // the views, the users and the files.
    ASSERT_EQ(Admin({"gen-view", "大视图", "--rows", "50"}).nExit, 0);
    fs::create_directories(m_strRoot + "/fileserver/Qv/Resource/stray");
    // Taken from the seeded installation as the measure for the new one: after the reset the demo
    // must hold the same number of documents.
    const long long nDocs = Count({"SELECT count(*) FROM EngineerViewDoc"});

    const CAdminRun reset = Admin({"reset-demo", "--yes"});
    ASSERT_EQ(reset.nExit, 0) << reset.strOutput;
    m_pDb = nullptr; // the tables were made anew
    EXPECT_EQ(Count({"SELECT count(*) FROM QvUser WHERE LogName = 'lisi'"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"大视图"}}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM ViewManage WHERE ViewName = ?", {"设计视图"}}), 1);
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc"}), nDocs);
    EXPECT_FALSE(fs::exists(m_strRoot + "/fileserver/Qv/Resource/stray"));
    long long nFolders = 0;
    for (const auto& entry : fs::directory_iterator(m_strRoot + "/fileserver/Qv/Resource"))
        nFolders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(nFolders, Count({"SELECT count(DISTINCT ItemCode) FROM EngineerViewDoc"}));
}

TEST_F(AdminTest, GeneratedViewsHaveTheAskedSizeAndShape)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const struct
    {
        const char* pszName;
        const char* pszShape;
        const char* pszChildren;
        long long nRows;
        long long nTopLevel; // expected top-level items
        int nMinBackslashes; // deepest path has at least this many labels
    } kCases[] = {
        {"宽视图", "wide", "100", 1010, 10, 1},
        {"深视图", "deep", "2", 1000, 2, 8},
        {"三叉视图", "deep", "3", 500, 2, 5}, // 364 rows fill the first top-level item completely
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const CAdminRun run = Admin({"gen-view", c.pszName, "--rows", CString::Formatted("%lld", c.nRows),
                                     "--shape", c.pszShape, "--children", c.pszChildren});
        ASSERT_EQ(run.nExit, 0) << run.strOutput;
        EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {c.pszName}}), c.nRows);
        EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ?",
                         {c.pszName, c.pszName}}),
                  c.nTopLevel);
        EXPECT_GE(
            Count({"SELECT max(length(PathName) - length(replace(PathName, '\\', ''))) FROM QvresAll_View "
                   "WHERE ViewName = ?",
                   {c.pszName}}),
            c.nMinBackslashes);
        ExpectConnectedTree(c.pszName);
    }
    EXPECT_EQ(Count({"SELECT count(DISTINCT UpCode) FROM QvresAll_View"}), 2510);
    // A large one says how far it is, a line each tenth, on the standard error.
    std::string strProgress;
    const CAdminRun large = AdminStreams({"gen-view", "大视图", "--rows", "100000"}, &strProgress);
    ASSERT_EQ(large.nExit, 0) << strProgress;
    for (const char* pszLine :
         {"gen-view: 已写入 10000 / 100000 行\n", "gen-view: 已写入 100000 / 100000 行\n"})
        EXPECT_NE(strProgress.find(gbk::ToUtf8(pszLine)), std::string::npos) << strProgress;
    EXPECT_EQ(std::count(strProgress.begin(), strProgress.end(), '\n'), 10) << strProgress;
    EXPECT_NE(Admin({"gen-view", "宽视图", "--rows", "5"}).nExit, 0); // exists already
    EXPECT_NE(Admin({"gen-view", "x", "--rows", "5", "--shape", "round"}).nExit, 0);
}

TEST_F(AdminTest, PostgresInstallationGetsTheSchemaWithCaseInsensitiveNames)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CPostgresServer* pServer = CPostgresServer::Shared();
    ASSERT_NE(pServer, nullptr) << CPostgresServer::LastError();
    const std::string database = pServer->CreateDatabase();
    ASSERT_FALSE(database.empty());
    const CAdminRun init = Admin({"init", "--postgres", "--host", "127.0.0.1", "--port",
                                  CString::Formatted("%d", pServer->Port()), "--database", CString(database),
                                  "--user", "postgres"});
    ASSERT_EQ(init.nExit, 0) << init.strOutput;
    EXPECT_FALSE(fs::exists(m_strRoot + "/data/pdm.sqlite"));
    const CAdminRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;
    std::string output;
    ASSERT_TRUE(pServer->Psql(database, "SELECT count(*) FROM QvUser WHERE LogName = 'POSTGRES'", &output));
    EXPECT_EQ(output, "1\n"); // the session user, found ignoring case
    EXPECT_FALSE(pServer->Psql(database,
                               "INSERT INTO QvresAll_View (ViewName, PathName, Code, UpCode) "
                               "SELECT upper(ViewName), upper(PathName), upper(Code), 'X' || UpCode "
                               "FROM QvresAll_View LIMIT 1"));
    EXPECT_EQ(Admin({"init"}).nExit, 0); // the setting and the schema stay
}

// A shared setting names nobody's role unless asked: each user connects as their own. A missing
// database is named with the command that makes it; a reset says nothing of what already exists.
TEST_F(AdminTest, PostgresSettingLeavesTheRoleToEachUserAndAMissingDatabaseIsNamed)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CPostgresServer* pServer = CPostgresServer::Shared();
    ASSERT_NE(pServer, nullptr) << CPostgresServer::LastError();
    const CString strPort = CString::Formatted("%d", pServer->Port());

    const CAdminRun missing =
        Admin({"init", "--postgres", "--port", strPort, "--database", "qv_no_such_db", "--user", "postgres"});
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_EQ(std::count(missing.strOutput.begin(), missing.strOutput.end(), '\n'), 1) << missing.strOutput;
    EXPECT_NE(
        missing.strOutput.find(gbk::ToUtf8("qv_no_such_db (127.0.0.1:" + strPort.ToStdString() + ") 不存在")),
        std::string::npos)
        << missing.strOutput;
    EXPECT_NE(missing.strOutput.find("createdb -h 127.0.0.1 -p " + strPort.ToStdString() +
                                     " -O postgres qv_no_such_db"),
              std::string::npos)
        << missing.strOutput;
    // QPSQL is the name of Qt's PostgreSQL driver. Its raw error text must not reach the
    // administrator in place of the program's own sentence.
    EXPECT_EQ(missing.strOutput.find("QPSQL"), std::string::npos) << missing.strOutput;
    // A failed init leaves the folder as empty as it was, without even the settings folder.
    EXPECT_TRUE(fs::is_empty(m_strRoot));

    // The account running the test is the role init connects as, owning its database.
    const std::string strRole = OsAccount().ToStdString();
    ASSERT_TRUE(pServer->CreateRole(strRole));
    const std::string database = pServer->CreateDatabase();
    ASSERT_FALSE(database.empty());
    // The role is quoted because an account name may contain capitals or hyphens, which PostgreSQL
    // would fold to lower case or reject in a bare name.
    ASSERT_TRUE(pServer->Psql("postgres", "ALTER DATABASE " + database + " OWNER TO \"" + strRole + "\""));
    // The extension is put in place here, before init connects as the account's own role, so init
    // does not have to rely on that role's right to create it.
    ASSERT_TRUE(pServer->Psql(database, "CREATE EXTENSION IF NOT EXISTS citext"));
    const CAdminRun init = Admin({"init", "--postgres", "--port", strPort, "--database", CString(database)});
    ASSERT_EQ(init.nExit, 0) << init.strOutput;
    const CString strSetting = CString(m_strRoot + "/yelt/spt/qvdbconnect.ini");
    // The default is a text that no real setting would hold. Getting it back proves that the key
    // is absent; with an empty default, a key written without a value would look the same.
    EXPECT_EQ(ReadProfileText("数据库", "用户", "\x01none", strSetting), CString("\x01none"));
    EXPECT_EQ(ReadProfileText("数据库", "数据库", "", strSetting), CString(database));
    const CAdminRun seed = Admin({"seed-demo"});
    ASSERT_EQ(seed.nExit, 0) << seed.strOutput;
    EXPECT_NE(seed.strOutput.find(strRole), std::string::npos) << seed.strOutput; // the session user
    const CAdminRun reset = Admin({"reset-demo", "--yes"});
    ASSERT_EQ(reset.nExit, 0) << reset.strOutput;
    EXPECT_EQ(reset.strOutput.find("NOTICE"), std::string::npos) << reset.strOutput;
}
} // namespace

// check names what a crash, a file server that was down or another program left, and --repair
// removes the folders and document rows that name nothing, never an item row nor the row of a
// document whose file is missing.
TEST_F(AdminTest, CheckNamesWhatWasLeftBehindAndRepairKeepsOnlyTheOrphanRow)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    const CAdminRun clean = Admin({"check"});
    EXPECT_EQ(clean.nExit, 0) << clean.strOutput;
    EXPECT_NE(clean.strOutput.find(CString("没有问题").ToUtf8()), std::string::npos) << clean.strOutput;

    const std::string strItems = m_strRoot + "/fileserver/Qv/Resource/";
    Db()->Execute(
        {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, 'H')",
         {"设计视图", "不存在\\", "ORPHAN1", "孤儿"}});
    Db()->Execute(
        {"INSERT INTO EngineerViewDoc (DocId, ItemCode, FileName) VALUES ('GONE-0001', 'GONE', 'a.dwg')"});
    const CString strDocItem =
        Text({"SELECT ItemCode FROM EngineerViewDoc WHERE ItemCode <> 'GONE' LIMIT 1"});
    const CString strDocFile =
        Text({"SELECT FileName FROM EngineerViewDoc WHERE ItemCode = ? LIMIT 1", {strDocItem}});
    ASSERT_TRUE(fs::remove(strItems + strDocItem.ToUtf8() + "/" + strDocFile.ToUtf8()));
    for (const char* pszFolder : {"STRAY1", "PEND1"})
    {
        fs::create_directories(strItems + pszFolder + "/sub");
        std::ofstream(strItems + pszFolder + "/sub/f.txt") << "left";
    }
    Db()->Execute(
        {"INSERT INTO QvPendingRemoval (Folder, UpCode, Code, ViewName, RequestedAt, RequestedBy) "
         "VALUES ('/Qv/Resource/PEND1', 'PEND1', '旧项', '设计视图', '20261224 10:00:00', 'lisi')"});

    const CAdminRun found = Admin({"check"});
    EXPECT_EQ(found.nExit, 1) << found.strOutput;
    for (const std::string& strLine :
         {std::string("  orphan-row\t") + CString("设计视图").ToUtf8() + "\t" + CString("不存在\\").ToUtf8(),
          std::string("  lost-document\tGONE-0001\tGONE"), std::string("  missing-file\t"),
          std::string("  stray-folder\t/Qv/Resource/STRAY1"), std::string("  pending-removal\t"),
          std::string("/Qv/Resource/PEND1\tPEND1")})
        EXPECT_NE(found.strOutput.find(strLine), std::string::npos) << strLine << "\n" << found.strOutput;
    const auto lines = [&](const std::string& strText, const char* pszKind)
    {
        size_t n = 0;
        for (size_t i = strText.find(pszKind); i != std::string::npos; i = strText.find(pszKind, i + 1))
            ++n;
        return n;
    };
    for (const char* pszKind :
         {"  orphan-row\t", "  lost-document\t", "  missing-file\t", "  stray-folder\t"})
        EXPECT_EQ(lines(found.strOutput, pszKind), 1u) << "nothing sound is named: " << pszKind;

    const CAdminRun repaired = Admin({"check", "--repair"});
    EXPECT_EQ(repaired.nExit, 1) << repaired.strOutput;
    EXPECT_FALSE(fs::exists(strItems + "STRAY1"));
    EXPECT_FALSE(fs::exists(strItems + "PEND1"));
    EXPECT_EQ(Count({"SELECT count(*) FROM QvPendingRemoval"}), 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = 'GONE'"}), 0);
    // A vanished file is a fault of the file server or someone's doing: its row stays, and is named.
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ? AND FileName = ?",
                     {strDocItem, strDocFile}}),
              1);
    const CString strDocId = Text(
        {"SELECT DocId FROM EngineerViewDoc WHERE ItemCode = ? AND FileName = ?", {strDocItem, strDocFile}});
    EXPECT_NE(repaired.strOutput.find(
                  (CString("repair: 视图项 ") + strDocItem + " 的文档记录 " + strDocId + " 保留").ToUtf8()),
              std::string::npos)
        << repaired.strOutput;
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE UpCode = 'ORPHAN1'"}), 1) << "item rows stay";
    EXPECT_TRUE(fs::exists(strItems + strDocItem.ToUtf8())) << "a live item's folder stays";
    EXPECT_NE(repaired.strOutput.find(CString("重新建立缺少的上级视图项").ToUtf8()), std::string::npos)
        << repaired.strOutput;
    const std::string strAfter =
        repaired.strOutput.substr(repaired.strOutput.find(CString("修复之后:").ToUtf8()));
    EXPECT_NE(strAfter.find("orphan-row"), std::string::npos) << strAfter;
    EXPECT_NE(strAfter.find("missing-file"), std::string::npos) << strAfter;
    for (const char* pszKind : {"lost-document", "stray-folder", "pending-removal"})
        EXPECT_EQ(strAfter.find(pszKind), std::string::npos) << pszKind << "\n" << strAfter;
}

namespace
{
// The first control character an administrator's terminal would act on, with its place; empty
// when there is none. A tab counts only where bTabs is false.
std::string FirstControl(const std::string& strOutput, bool bTabs)
{
    for (size_t i = 0; i < strOutput.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(strOutput[i]);
        const bool bC1 = c == 0xC2 && i + 1 < strOutput.size() &&
                         static_cast<unsigned char>(strOutput[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(strOutput[i + 1]) < 0xA0;
        if ((c < 0x20 && c != '\n' && !(bTabs && c == '\t')) || c == 0x7F || bC1)
            return CString::Formatted("byte 0x%02X at %zu", c, i).ToStdString() + " in:\n" + strOutput;
    }
    return {};
}
} // namespace

// A label, view or user name holding control characters (clearing the screen, a line end and a
// forged line, a tab that would add a field, a C1 control) reaches the terminal escaped, in every
// command that prints database texts; check's script lines keep their fields.
TEST_F(AdminTest, DatabaseTextsReachTheTerminalWithTheirControlCharactersEscaped)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    const struct
    {
        CString strText;
        const char* pszShown;
        const char* pszInOneLine; // a refusal is one line: line ends and tabs in it are spaces
    } cases[] = {
        {"\x1b[2J\x1b[Hcheck: 没有问题", "\\x1B[2J\\x1B[Hcheck: 没有问题", "\\x1B[2J\\x1B[Hcheck: 没有问题"},
        {"甲\ncheck: 没有问题", "甲\\x0Acheck: 没有问题", "甲 check: 没有问题"},
        {"乙\r\ncheck: 没有问题", "乙\\x0D\\x0Acheck: 没有问题", "乙  check: 没有问题"},
        {"丙\t假字段", "丙\\x09假字段", "丙 假字段"},
        {"丁\x07\x08", "丁\\x07\\x08", "丁\\x07\\x08"},
        {"戊\x7f", "戊\\x7F", "戊\\x7F"},
        {CString("己") + CString::FromUtf8("\xC2\x9B") + "2J", "己\\u009B2J", "己\\u009B2J"},
    };
    std::string strCsv =
        "\xEF\xBB\xBF" +
        CString("路径,名称,编号,创建方式,零件代号,产品代号,备注,其他1,其他2,其他3,其他4\n").ToUtf8();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const CString strView = "视图" + cases[i].strText, strLogin = CString::Formatted("u%zu", i);
        Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {strView, strView}});
        Db()->Execute({"INSERT INTO QvUser (LogName, UserName, Department) VALUES (?, ?, ?)",
                       {strLogin, cases[i].strText, cases[i].strText}});
        Db()->Execute(
            {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES (?, ?, ?, ?, "
             "'H')",
             {strView, "缺" + cases[i].strText + "\\", CString::Formatted("O%zu", i), cases[i].strText}});
        strCsv += ",\"" + (cases[i].strText + "\\").ToUtf8() + "\",,H,,,,,,,\n"; // a backslash in the name
    }
    const std::string strFile = m_strRoot + "/hostile.csv";
    std::ofstream(strFile, std::ios::binary) << strCsv;

    const CAdminRun list = Admin({"list"});
    const CAdminRun check = Admin({"check"});
    const CAdminRun import = Admin({"import-view", "视图" + cases[0].strText, CString::FromUtf8(strFile)});
    EXPECT_EQ(list.nExit, 0) << list.strOutput;
    EXPECT_EQ(check.nExit, 1) << check.strOutput;
    EXPECT_EQ(import.nExit, 1) << import.strOutput;
    EXPECT_EQ(FirstControl(list.strOutput, false), "");
    EXPECT_EQ(FirstControl(check.strOutput, true), "");
    EXPECT_EQ(FirstControl(import.strOutput, false), "");
    for (const auto& c : cases)
    {
        EXPECT_TRUE(list.Says(c.pszShown)) << c.pszShown << "\n" << list.strOutput;
        EXPECT_TRUE(check.Says(CString("视图 视图") + c.pszShown)) << c.pszShown << "\n" << check.strOutput;
        EXPECT_TRUE(import.Says(CString("名称 ") + c.pszShown + "\\ 含有反斜杠")) << import.strOutput;
    }
    // No forged line, and each finding keeps its five fields: kind, view, path, label, number.
    std::istringstream lines(check.strOutput);
    int nFindings = 0;
    for (std::string strLine; std::getline(lines, strLine);)
    {
        EXPECT_NE(strLine.rfind(CString("check: 没有问题").ToUtf8(), 0), 0u) << check.strOutput;
        if (strLine.rfind("  orphan-row\t", 0) != 0)
            continue;
        ++nFindings;
        EXPECT_EQ(std::count(strLine.begin(), strLine.end(), '\t'), 4) << strLine;
    }
    EXPECT_EQ(nFindings, static_cast<int>(std::size(cases)));

    // What a command says of a name it found, and a refusal that names one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszShown);
        const CString strView = "视图" + c.strText;
        const CAdminRun granted = Admin({"grant-view", strView, "u0"});
        const CAdminRun refused = Admin({"add-view", strView});
        const CAdminRun exported = Admin({"export-view", strView, CString::FromUtf8(m_strRoot + "/out.csv")});
        EXPECT_EQ(granted.nExit, 0) << granted.strOutput;
        EXPECT_EQ(refused.nExit, 1) << refused.strOutput;
        EXPECT_EQ(exported.nExit, 0) << exported.strOutput;
        for (const CAdminRun* pRun : {&granted, &refused, &exported})
        {
            EXPECT_EQ(FirstControl(pRun->strOutput, false), "");
            EXPECT_TRUE(pRun->Says(CString("视图") + (pRun == &refused ? c.pszInOneLine : c.pszShown)))
                << pRun->strOutput;
        }
    }
}

// search prints the window's results for scripts: one tab-separated line per result, the count on
// stderr; a text of one character, or a view no view has, is refused.
TEST_F(AdminTest, SearchPrintsTheResultsTabSeparated)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    const CAdminRun run = Admin({"search", "零件图a", "--view", "设计视图", "--tsv"});
    ASSERT_EQ(run.nExit, 0) << run.strOutput;
    const long long nItems = Count(
        {"SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND Code = ?", {"设计视图", "零件图A"}});
    ASSERT_GT(nItems, 0);
    int nLines = 0;
    for (size_t at = 0;
         (at = run.strOutput.find(CString("\t零件图A\t名称\t零件图A\n").ToUtf8(), at)) != std::string::npos;
         ++at)
        ++nLines;
    EXPECT_EQ(nLines, nItems) << run.strOutput;
    EXPECT_TRUE(run.Says(CString::Formatted("共 %lld 条", nItems).GetString())) << run.strOutput;
    EXPECT_EQ(Admin({"search", "零件图a", "--view", "标准件视图", "--tsv"}).strOutput.find("\t"),
              std::string::npos);
    const CAdminRun one = Admin({"search", "零"});
    EXPECT_EQ(one.nExit, 1);
    EXPECT_TRUE(one.Says("至少要有两个字")) << one.strOutput;
    const CAdminRun noView = Admin({"search", "零件图a", "--view", "无此视图"});
    EXPECT_EQ(noView.nExit, 1);
    EXPECT_TRUE(noView.Says("视图 无此视图 不存在")) << noView.strOutput;
}

// The recycle bin's retention: 30 for a new installation, shown and set by bin retention, kept by a
// second init; an installation made before the bin had it gets its tables and deletes for good.
TEST_F(AdminTest, TheBinsRetentionIsThirtyForANewInstallationAndSetByTheAdministrator)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    EXPECT_TRUE(Admin({"bin", "retention"}).Says("回收站保留期: 30 天"));
    const struct
    {
        const char* pszDays;
        int nExit;
        const char* pszSays;
    } cases[] = {{"7", 0, "已设为 7 天"},
                 {"0", 0, "已设为 0 天"},
                 {"-1", 1, "不是 0 到 36500"},
                 {"x", 1, "不是 0 到 36500"}};
    for (const auto& c : cases)
    {
        const CAdminRun run = Admin({"bin", "retention", c.pszDays});
        EXPECT_EQ(run.nExit, c.nExit) << c.pszDays;
        EXPECT_TRUE(run.Says(c.pszSays)) << run.strOutput;
    }
    EXPECT_TRUE(Admin({"bin", "retention"}).Says("回收站保留期: 0 (没有回收站"));
    ASSERT_EQ(Admin({"bin", "retention", "12"}).nExit, 0);
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    EXPECT_TRUE(Admin({"bin", "retention"}).Says("12 天")) << "a second init keeps it";
    for (const char* pszTable : {"QvSetting", "QvBinEntry", "QvBinItem", "QvBinDoc", "QvPendingMove"})
        Db()->Execute(CSqlStatement(CString("DROP TABLE ") + pszTable));
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    EXPECT_EQ(Count({"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('QvSetting', "
                     "'QvBinEntry', 'QvBinItem', 'QvBinDoc', 'QvPendingMove')"}),
              5);
    EXPECT_TRUE(Admin({"bin", "retention"}).Says("回收站保留期: 0"))
        << "an older installation deletes for good";
    EXPECT_TRUE(Admin({"bin", "list"}).Says("回收站: 0 个条目"));
}
