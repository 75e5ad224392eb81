// export-view and import-view through the real qvpdm-admin on a real installation.
#include "platform/ado.h"
#include "storage/viewpaths.h"
#include "testsupport/postgresserver.h"

#include "admintooltest.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Reads in binary mode so that the byte order mark and any \r\n come back exactly as written. A
// file that cannot be opened gives an empty string, not an error, so callers notice it only
// through what they compare or count.
std::string FileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& strPath, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next command reads it. An existing file is replaced, which the test that
    // corrects clean.csv and writes it again depends on.
    std::ofstream(strPath, std::ios::binary) << bytes;
}

// Texts here are GBK like every narrow literal; the files are UTF-8.
std::string Utf8(const std::string& strText)
{
    // Takes GBK and must be applied once to a finished text: converting twice, or passing bytes
    // that are already UTF-8, would garble it. The byte order mark and the deliberately invalid
    // GBK bytes are therefore added outside this call.
    return CString(strText).ToUtf8();
}

// The heading export-view writes on a fresh installation (captions 其他1..4), in UTF-8.
const char* const kHeading = "路径,名称,编号,创建方式,零件代号,产品代号,备注,其他1,其他2,其他3,其他4\n";

class ViewTransferTest : public CAdminToolTest
{
protected:
    // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void SeedDemo()
    {
        ASSERT_EQ(Admin({"init"}).nExit, 0);
        const CAdminRun seed = Admin({"seed-demo"});
        ASSERT_EQ(seed.nExit, 0) << seed.strOutput;
    }
    void AddView(const CString& strView)
    {
        // Creates the view without items, its name doubling as the prompt. The import tests need
        // this first, since they import into views that already exist.
        Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {strView, strView}});
    }

    // Each item of the view below strPrefix (the whole view when empty) with every stored value but
    // its number, its path counted from strPrefix; sorted.
    std::vector<std::string> Tree(const CString& strView, const CString& strPrefix = CString())
    {
        // The query leaves out UpCode, because an import may give new numbers, and has no ORDER
        // BY, because the lines are sorted below. Duplicate items stay as separate lines, so a
        // doubled item makes two trees differ.
        std::vector<std::string> lines;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(
            {"SELECT PathName, Code, CreateWay, PartCode, ProductDwgCode, CodeRemark, Other1, Other2, "
             "Other3, Other4 FROM QvresAll_View WHERE ViewName = ?",
             {strView}},
            Db());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            CString strPath = pRecordset->GetText(0);
            // A top-level item stores the view's own name as its path, which would make a copy
            // differ from its original by name alone. It becomes an empty path: an item 甲 with
            // PathName 目标 in the view 目標 gives a line starting "|甲|".
            strPath = CViewPaths::IsTopLevelPath(strView, strPath) ? CString() : strPath;
            // An empty prefix keeps every item. With the prefix "甲\" the item 甲 itself drops out,
            // since its path is empty, while its children, whose path is "甲\", stay and end up
            // with an empty path after the prefix is cut off.
            if (strPath.Left(strPrefix.GetLength()).CompareNoCase(strPrefix) != 0)
                continue;
            std::string line = strPath.Mid(strPrefix.GetLength()).ToStdString();
            for (int i = 1; i < pRecordset->GetFieldCount(); ++i)
                line += "|" + pRecordset->GetText(i).ToStdString();
            lines.push_back(line);
        }
        // Comparing vectors depends on order, so both trees are sorted to make the result
        // independent of the order the rows came in. The order of an export is checked separately,
        // on the .csv lines.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Every row of the tables an import writes to.
    std::string Snapshot()
    {
        std::string text;
        for (const char* pszTable : {"QvresAll_View", "ViewManage", "QvPendingRemoval"})
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            // A table name cannot be a bound parameter, so it is joined into the statement; the
            // names come from the fixed list above. SELECT * makes a changed number or any other
            // changed column show up, unlike in Tree.
            pRecordset->Open(CSqlStatement(CString("SELECT * FROM ") + pszTable), Db());
            for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            {
                for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                    text += pRecordset->GetText(i).ToStdString() + "|";
                text += "\n";
            }
        }
        return text;
    }
    std::string File(const char* pszName) const { return m_strRoot + "/" + pszName; }
};

// Whether the output has a problem line "FILE:N: ..." that holds the text.
bool SaysOnLine(const CAdminRun& run, const std::string& strFile, int nLine, const char* pszText)
{
    std::istringstream in(run.strOutput);
    const std::string strStart = strFile + ":" + std::to_string(nLine) + ": ";
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(strStart, 0) == 0 && line.find(CString(pszText).ToUtf8()) != std::string::npos)
            return true;
    return false;
}

// The lines of a .csv export with the number column (the third) blanked.
std::vector<std::string> WithoutNumbers(const std::string& bytes,
                                        std::vector<std::string>* pNumbers = nullptr)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line))
    {
        // Finds the second and third commas and drops what lies between: "甲\,乙,N1,H,..." becomes
        // "甲\,乙,,H,...". It knows nothing of quotes, so it fits only exports whose rows take one
        // line each and have no comma within the path, name or number.
        size_t a = line.find(',');
        a = line.find(',', a + 1);
        const size_t b = line.find(',', a + 1);
        // The first line is the heading, and lines is still empty while it is handled, so the
        // caption of the number column is not collected as a number.
        if (pNumbers && !lines.empty())
            pNumbers->push_back(line.substr(a + 1, b - a - 1));
        lines.push_back(line.substr(0, a + 1) + line.substr(b));
    }
    return lines;
}

// Export, import into an empty view, export again: the same tree with the same labels, codes and
// values, in the same order, and numbers all new.
TEST_F(ViewTransferTest, AnExportImportedIntoAnEmptyViewGivesTheSameTree)
{
    SeedDemo();
    for (const char* pszView : {"设计视图", "工艺视图", "标准件视图"})
        for (const char* pszFormat : {".csv", ".xlsx"})
        {
            SCOPED_TRACE(std::string(CString(pszView).ToUtf8()) + pszFormat);
            // The format is part of the copy's name so that the .csv and .xlsx rounds each get an
            // empty view of their own. Otherwise the second import would meet the items of the
            // first and be refused.
            const CString strCopy = CString(pszView) + "副本" + pszFormat;
            AddView(strCopy);
            const CString strFile = CString(File("out")) + pszFormat;
            const CAdminRun out = Admin({"export-view", pszView, strFile});
            ASSERT_EQ(out.nExit, 0) << out.strOutput;
            const CAdminRun in = Admin({"import-view", strCopy, strFile});
            ASSERT_EQ(in.nExit, 0) << in.strOutput;
            const std::vector<std::string> original = Tree(pszView);
            // Without a minimum size, two empty trees would compare equal and the test would pass
            // without having moved anything.
            ASSERT_GT(original.size(), 5u);
            EXPECT_EQ(Tree(strCopy), original);

            // Both views are exported as .csv even in the .xlsx round, because this comparison
            // works on text lines. Unlike Tree it leaves the lines unsorted, so it also proves
            // that the order of the items survived.
            const CString strCsv1 = CString(File("first.csv")), strCsv2 = CString(File("second.csv"));
            ASSERT_EQ(Admin({"export-view", pszView, strCsv1}).nExit, 0);
            ASSERT_EQ(Admin({"export-view", strCopy, strCsv2}).nExit, 0);
            std::vector<std::string> oldNumbers, newNumbers;
            EXPECT_EQ(WithoutNumbers(FileBytes(strCsv2.ToStdString()), &newNumbers),
                      WithoutNumbers(FileBytes(strCsv1.ToStdString()), &oldNumbers));
            // binary_search below needs a sorted range. The original items are still in the
            // installation, so every number in the file is taken and none of them may turn up in
            // the copy.
            std::sort(oldNumbers.begin(), oldNumbers.end());
            for (const std::string& strNumber : newNumbers)
                EXPECT_FALSE(std::binary_search(oldNumbers.begin(), oldNumbers.end(), strNumber))
                    << strNumber;
            // Equal to the number of items only if no two items of the copy share a number and
            // none has a null one, since count(DISTINCT) passes over nulls.
            EXPECT_EQ(
                Count({"SELECT count(DISTINCT UpCode) FROM QvresAll_View WHERE ViewName = ?", {strCopy}}),
                static_cast<long long>(original.size()));
        }
    // A .csv begins with the byte order mark spreadsheet programs look for.
    EXPECT_EQ(FileBytes(File("first.csv")).substr(0, 3), "\xEF\xBB\xBF");
}

// A sub-tree: exported with its top item, imported below another item.
TEST_F(ViewTransferTest, ASubTreeGoesBelowAnotherItem)
{
    SeedDemo();
    const CString strView = "设计视图";
    // Picks a top-level item made by hand that has at least grandchildren: the pattern asks for a
    // path such as "Top\X\", which is the path of items below X. With a shallower item the test
    // would not show that nested paths are moved correctly.
    const CString strTop = Text(
        {"SELECT Code FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND CreateWay = 'H' "
         "AND EXISTS (SELECT 1 FROM QvresAll_View b WHERE b.PathName LIKE QvresAll_View.Code || '\\%\\%')",
         {strView, strView}});
    ASSERT_FALSE(strTop.IsEmpty());
    const CString strFile = CString(File("sub.xlsx"));
    const CAdminRun out = Admin({"export-view", strView, "--under", strTop + "\\", strFile});
    ASSERT_EQ(out.nExit, 0) << out.strOutput;
    AddView("目标");
    // The target needs two levels, 甲 and below it 乙, so that the sub-tree lands at a different
    // depth than it came from. Paths written to the table end in a backslash, except for the view
    // name that marks a top-level item.
    Db()->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                   "('目标', '目标', 'T1', '甲', 'H'), ('目标', '甲\\', 'T2', '乙', 'H')"});
    const CAdminRun in = Admin({"import-view", "目标", strFile, "--under", "甲\\乙\\"});
    ASSERT_EQ(in.nExit, 0) << in.strOutput;
    // The top item below 甲\乙\, and everything below it as it was below the top item.
    EXPECT_EQ(
        Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = '目标' AND PathName = ? AND Code = ?",
               {"甲\\乙\\", strTop}}),
        1);
    // Both calls cut off their own prefix, so "Top\X\" here and "甲\乙\Top\X\" in the target both
    // become "X\", and the sub-trees can be compared although they lie at different depths.
    const std::vector<std::string> below = Tree(strView, strTop + "\\");
    ASSERT_GT(below.size(), 3u);
    EXPECT_EQ(Tree("目标", "甲\\乙\\" + strTop + "\\"), below);
    // Below a part item nothing can go, and a path that names no item is refused.
    const CString strPart = Text({"SELECT PathName || Code || '\\' FROM QvresAll_View WHERE ViewName = ? AND "
                                  "CreateWay = 'A' AND PathName <> ViewName LIMIT 1",
                                  {strView}});
    const std::string before = Snapshot();
    // The three refusals differ: a part item cannot have children, "没有\" names no item, and "甲"
    // lacks the closing backslash. They run against the source view because the part item was
    // taken from there.
    for (const CString& strUnder : {strPart, CString("没有\\"), CString("甲")})
    {
        const CAdminRun refused = Admin({"import-view", strView, strFile, "--under", strUnder});
        EXPECT_EQ(refused.nExit, 1) << strUnder.ToUtf8() << refused.strOutput;
    }
    EXPECT_EQ(Snapshot(), before);
}

// A sheet written the way a spreadsheet program writes one (shared strings, numbers as numbers),
// with a formula in the label column when asked.
void WriteXlsx(const std::string& strPath, bool bFormula)
{
    // The library writes the file and frees the workbook in workbook_close, so nothing can be read
    // before that call. Rows and columns count from zero: row 1, column 1 is cell B2.
    lxw_workbook* pWorkbook = workbook_new(strPath.c_str());
    lxw_worksheet* pSheet = workbook_add_worksheet(pWorkbook, nullptr);
    std::istringstream heads(Utf8(kHeading));
    std::string strHead;
    // The heading is split at its commas, which works because no caption holds one. The last piece
    // still carries the line end and is cut at it; for the others find gives npos and substr keeps
    // the whole caption.
    for (lxw_col_t c = 0; std::getline(heads, strHead, ','); ++c)
        worksheet_write_string(pSheet, 0, c, strHead.substr(0, strHead.find('\n')).c_str(), nullptr);
    worksheet_write_string(pSheet, 1, 1, Utf8("甲").c_str(), nullptr);
    // Stored as a number, not text, in the remark column G2. The import has to turn it into
    // exactly "42", which the test reads back from CodeRemark.
    worksheet_write_number(pSheet, 1, 6, 42, nullptr);
    worksheet_write_string(pSheet, 1, 10, Utf8("末列").c_str(), nullptr);
    if (bFormula)
        worksheet_write_formula(pSheet, 2, 1, Utf8("=B2&\"乙\"").c_str(), nullptr);
    workbook_close(pWorkbook);
}

// One case of the table: the content is made only when its turn comes, written under pszFile and
// imported. The extension matters, because the same workbook bytes are expected to fail as "not
// UTF-8" when the file is named .csv.
struct CBadFile
{
    const char* pszName;
    const char* pszFile;
    // A plain function pointer, so only lambdas without captures fit; anything else they need must
    // have static storage.
    std::string (*make)(const std::string& strExport); // the file's bytes from a good .csv export
    // Part of the expected output, not the whole message, so the wording around it may change
    // without breaking the case.
    const char* pszSays;
};

// Each bad file is refused with a message that says what is wrong, and nothing changes.
TEST_F(ViewTransferTest, BadFilesAreRefusedWithAClearMessageAndChangeNothing)
{
    SeedDemo();
    AddView("空白");
    ASSERT_EQ(Admin({"export-view", "设计视图", CString(File("good.csv"))}).nExit, 0);
    ASSERT_EQ(Admin({"export-view", "设计视图", CString(File("good.xlsx"))}).nExit, 0);
    const std::string strGood = FileBytes(File("good.csv"));
    const std::string strGoodXlsx = FileBytes(File("good.xlsx"));
    static std::string s_strXlsx;
    s_strXlsx = strGoodXlsx;
    const CBadFile cases[] = {
        {"cut inside a quoted field", "cut.csv",
         [](const std::string&) { return Utf8(std::string(kHeading) + ",甲,,H,,,\"备注\n第二行"); },
         "第 2 行: 文件在从这里开始的带引号字段中结束"},
        {"cut in the middle of a row", "cutrow.csv",
         [](const std::string& s)
         {
             size_t nCut = s.find('\n', s.size() / 2);
             for (int i = 0; i < 3; ++i)
                 nCut = s.find(',', nCut + 1);
             return s.substr(0, nCut + 1);
         },
         "有 4 列, 应为 11 列"},
        {"a .xlsx cut in half", "cut.xlsx",
         [](const std::string&) { return s_strXlsx.substr(0, s_strXlsx.size() / 2); },
         "不是完整的 .xlsx 文件"},
        {"not UTF-8 (GBK bytes)", "gbk.csv",
         [](const std::string&)
         { return Utf8(std::string(kHeading) + ",A,,H,,,,,,,\n") + ",\xBC\xD7,,H,,,,,,,\n"; },
         "第 3 行不是 UTF-8 文本"},
        {"ten columns", "ten.csv",
         [](const std::string&)
         { return Utf8("路径,名称,编号,创建方式,零件代号,产品代号,备注,其他1,其他2,其他3\n,甲,,H,,,,,,\n"); },
         "标题行有 10 列, 应为 11 列"},
        {"columns swapped", "swapped.csv",
         [](const std::string&)
         { return Utf8("名称,路径,编号,创建方式,零件代号,产品代号,备注,其他1,其他2,其他3,其他4\n"); },
         "第 1 列的标题是 \"名称\", 应为 \"路径\""},
        {"a million rows", "million.csv",
         [](const std::string&)
         {
             std::string text = Utf8(kHeading);
             for (int i = 0; i < 1000000; ++i)
                 text += ",R" + std::to_string(i) + ",,H,,,,,,,\n";
             return text;
         },
         "第 500002 行: 超过 500000 行"},
        {"a formula in a .csv cell", "formula.csv",
         [](const std::string&) { return Utf8(std::string(kHeading) + ",甲,,H,,,=1+2,,,,\n"); },
         ":2: 第 7 列以 '=' 开头: 是公式"},
        {"a binary file named .csv", "binary.csv", [](const std::string&) { return s_strXlsx; },
         "不是 UTF-8 文本"},
        {"an empty file", "empty.xlsx", [](const std::string&) { return std::string(); },
         "不是完整的 .xlsx 文件"},
    };
    const std::string before = Snapshot();
    for (const CBadFile& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        WriteBytes(File(c.pszFile), c.make(strGood));
        const CAdminRun run = Admin({"import-view", "空白", CString(File(c.pszFile))});
        EXPECT_EQ(run.nExit, 1) << run.strOutput;
        EXPECT_TRUE(run.Says(c.pszSays)) << run.strOutput;
        EXPECT_LT(run.strOutput.size(), 2000u) << "one clear message, not a flood";
    }
    WriteXlsx(File("formula.xlsx"), true);
    const CAdminRun formula = Admin({"import-view", "空白", CString(File("formula.xlsx"))});
    EXPECT_EQ(formula.nExit, 1);
    EXPECT_TRUE(formula.Says("第 3 行: 单元格 B3 是公式")) << formula.strOutput;
    EXPECT_EQ(Snapshot(), before);

    // The same sheet without the formula is read, its number cell as the number's text.
    WriteXlsx(File("values.xlsx"), false);
    const CAdminRun values = Admin({"import-view", "空白", CString(File("values.xlsx"))});
    ASSERT_EQ(values.nExit, 0) << values.strOutput;
    EXPECT_EQ(
        Text(
            {"SELECT Code || '|' || CodeRemark || '|' || Other4 FROM QvresAll_View WHERE ViewName = '空白'"}),
        CString("甲|42|末列"));
}

// A spreadsheet stores a date as its serial number and shows it by the cell's format; the import
// keeps what the cell shows, a date as YYYY-MM-DD, and a plain number as the number.
TEST_F(ViewTransferTest, DateCellsOfAnXlsxComeInAsTheDatesTheyShow)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    AddView("日期");
    const struct
    {
        const char* pszFormat; // null: the built-in short date (14); empty: no format
        double dValue;
        const char* pszStored;
    } kCases[] = {
        {"yyyy-mm-dd", 46381, "2026-12-25"},
        {nullptr, 46381, "2026-12-25"},
        {"yyyy\"年\"m\"月\"d\"日\"", 45000, "2023-03-15"},
        {"yyyy/m/d h:mm", 46381.5, "2026-12-25 12:00:00"},
        {"h:mm:ss", 0.75, "18:00:00"},
        {"yyyy-mm-dd", 1, "1900-01-01"},
        {"yyyy-mm-dd", 60, "1900-02-29"}, // the day the format counts that never was
        {"yyyy-mm-dd", 61, "1900-03-01"},
        {"0.00", 42.5, "42.5"},
        {"", 46381, "46381"},
        {"[Red]0", 7, "7"},
    };
    const std::string strFile = File("dates.xlsx");
    lxw_workbook* pWorkbook = workbook_new(strFile.c_str());
    lxw_worksheet* pSheet = workbook_add_worksheet(pWorkbook, nullptr);
    std::istringstream heads(Utf8(kHeading));
    std::string strHead;
    for (lxw_col_t c = 0; std::getline(heads, strHead, ','); ++c)
        worksheet_write_string(pSheet, 0, c, strHead.substr(0, strHead.find('\n')).c_str(), nullptr);
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        lxw_format* pFormat = nullptr;
        if (!kCases[i].pszFormat || *kCases[i].pszFormat)
        {
            pFormat = workbook_add_format(pWorkbook);
            if (kCases[i].pszFormat)
                format_set_num_format(pFormat, Utf8(kCases[i].pszFormat).c_str());
            else
                format_set_num_format_index(pFormat, 14);
        }
        const lxw_row_t nRow = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(pSheet, nRow, 1, ("R" + std::to_string(i)).c_str(), nullptr);
        worksheet_write_number(pSheet, nRow, 6, kCases[i].dValue, pFormat);
    }
    workbook_close(pWorkbook);
    const CAdminRun run = Admin({"import-view", "日期", CString(strFile)});
    ASSERT_EQ(run.nExit, 0) << run.strOutput;
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(Text({"SELECT CodeRemark FROM QvresAll_View WHERE ViewName = '日期' AND Code = ?",
                        {CString(("R" + std::to_string(i)).c_str())}}),
                  CString(kCases[i].pszStored))
            << i << " " << (kCases[i].pszFormat ? kCases[i].pszFormat : "14");
}

// One part of a zip file, as Python's zipfile reads it.
std::string Unzipped(const std::string& strFile, const char* pszPart)
{
    const std::string strCommand =
        "/usr/bin/python3 -c 'import sys, zipfile; "
        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' '" +
        strFile + "' " + pszPart;
    std::string strOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    char buffer[4096];
    for (size_t n; pPipe && (n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;)
        strOut.append(buffer, n);
    if (pPipe)
        pclose(pPipe);
    return strOut;
}

// The exported sheet is named after the view, its columns wide enough to read.
TEST_F(ViewTransferTest, AnExportedSheetIsNamedAfterTheViewWithWideColumns)
{
    SeedDemo();
    const std::string strFile = File("design.xlsx");
    ASSERT_EQ(Admin({"export-view", "设计视图", CString(strFile)}).nExit, 0);
    const std::string strBook = Unzipped(strFile, "xl/workbook.xml");
    EXPECT_NE(strBook.find(Utf8("<sheet name=\"设计视图\"")), std::string::npos) << strBook;
    const std::string strSheet = Unzipped(strFile, "xl/worksheets/sheet1.xml");
    EXPECT_NE(strSheet.find("<cols>"), std::string::npos) << strSheet.substr(0, 600);
    EXPECT_NE(strSheet.find("width=\"36.7109375\""), std::string::npos) << strSheet.substr(0, 600);
}

TEST_F(ViewTransferTest, AnExportThatCannotBeWrittenSaysWhy)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    AddView("空白");
    WriteBytes(File("plain"), "a file, not a folder\n");
    const struct
    {
        std::string strFile;
        const char* pszWhy;
    } kCases[] = {
        {File("no/such/folder/d.csv"), "No such file or directory"},
        {File("no/such/folder/d.xlsx"), "No such file or directory"},
        {File("plain/d.csv"), "Not a directory"},
        {File("plain/d.xlsx"), "Not a directory"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strFile);
        const CAdminRun run = Admin({"export-view", "空白", CString(c.strFile)});
        EXPECT_EQ(run.nExit, 1) << run.strOutput;
        EXPECT_TRUE(run.Says(
            (CString("不能写入文件 ") + c.strFile.c_str() + "; 请确认它的文件夹存在并且可写: " + c.pszWhy)
                .GetString()))
            << run.strOutput;
    }
}

// Every problem of the file is listed with its line in one run, and nothing is written.
TEST_F(ViewTransferTest, AFileWithProblemsIsReportedWholeAndNothingIsWritten)
{
    SeedDemo();
    AddView("新视图");
    const CString strPart = Text({"SELECT PartCode FROM QvPart LIMIT 1"});
    const std::string strPartUtf8 = strPart.ToStdString(); // GBK like the texts around it
    std::string text = kHeading;
    text += ",机械,,H,,,,,,,\n";                                         // 2: fine
    text += "机械\\,齿轮\\甲,,H,,,,,,,\n";                               // 3: backslash in the name
    text += "机械\\,   ,,,,,,,,,\n";                                     // 4: blank name
    text += ",机械,,,,,,,,,\n";                                          // 5: same as line 2
    text += "电气\\,开关,,,,,,,,,\n";                                    // 6: no parent 电气
    text += "机械\\,未知件,,A,没有这个零件,,,,,,\n";                     // 7: unknown part
    text += "机械\\," + strPartUtf8 + ",,A," + strPartUtf8 + ",,,,,,\n"; // 8: fine, a part
    text += "机械\\" + strPartUtf8 + "\\,螺钉,,,,,,,,,\n";               // 9: below a part item
    text += "机械\\,轴,,X,,,,,,,\n";                                     // 10: unknown create way
    text += "机械\\\\,轴,,,,,,,,,\n";                                    // 11: empty label in the path
    text += "机械,轴2,,,,,,,,,\n";                                       // 12: path not closed
    text += "机械\\,\"多\",\"余\",,,,,,,,,\n";                           // 13: twelve columns
    text += "机械\\,\"A,B\",,,,,\"两行\r\n备注\",,,,\n"; // 14: fine, quoted comma and line break
    text += "机械\\,a,,,,,,,,,\n机械\\,A,,,,,,,,,\n";    // 16, 17: siblings differing in case
    WriteBytes(File("problems.csv"), "\xEF\xBB\xBF" + Utf8(text));
    const std::string before = Snapshot();
    const CAdminRun run = Admin({"import-view", "新视图", CString(File("problems.csv"))});
    EXPECT_EQ(run.nExit, 1);
    struct
    {
        int nLine;
        const char* pszSays;
    } const expected[] = {{3, "含有反斜杠"},
                          {4, "名称为空或只有空格"},
                          {5, "与第 2 行在同一上级之下同名"},
                          {6, "既不在文件中也不在视图中"},
                          {7, "没有零件代号为 没有这个零件 的零件"},
                          {9, "关联零件, 其下不能有视图项"},
                          {10, "既不是 H (手工) 也不是 A"},
                          {11, "含有空的一级名称"},
                          {12, "不以反斜杠结尾"},
                          {13, "有 12 列, 应为 11 列"},
                          {17, "与第 16 行在同一上级之下同名"}};
    for (const auto& e : expected)
        EXPECT_TRUE(SaysOnLine(run, File("problems.csv"), e.nLine, e.pszSays)) << e.nLine << "\n"
                                                                               << run.strOutput;
    for (int nClean : {2, 8, 14, 15, 16})
        EXPECT_FALSE(run.Says((File("problems.csv") + ":" + std::to_string(nClean) + ":").c_str()))
            << nClean << run.strOutput;
    EXPECT_TRUE(run.Says("11 个问题")) << run.strOutput;
    EXPECT_EQ(Snapshot(), before);

    // The same rows without the faulty ones: a dry run writes nothing, the import writes them all.
    std::string clean = kHeading;
    clean += ",机械,,,,,,,,,\n机械\\," + strPartUtf8 + ",,A," + strPartUtf8 +
             ",,,,,,\n机械\\,\"A,B\",,,,,\"两行\r\n备注\",,,,\n";
    clean += "机械\\A\\,子项,,,,,,,,,\n"; // below an item whose name holds a comma
    WriteBytes(File("clean.csv"), Utf8(clean));
    const CAdminRun dry = Admin({"import-view", "新视图", CString(File("clean.csv")), "--dry-run"});
    EXPECT_EQ(dry.nExit, 1) << "the parent 机械\\A\\ is not 机械\\A,B\\" << dry.strOutput;
    clean.replace(clean.find("机械\\A\\"), std::string("机械\\A\\").size(), "\"机械\\A,B\\\"");
    WriteBytes(File("clean.csv"), Utf8(clean));
    const CAdminRun dry2 = Admin({"import-view", "新视图", CString(File("clean.csv")), "--dry-run"});
    EXPECT_EQ(dry2.nExit, 0) << dry2.strOutput;
    EXPECT_TRUE(dry2.Says("4 个视图项 (1 个关联零件) 将写入")) << dry2.strOutput;
    EXPECT_EQ(Snapshot(), before);
    const CAdminRun done = Admin({"import-view", "新视图", CString(File("clean.csv"))});
    ASSERT_EQ(done.nExit, 0) << done.strOutput;
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = '新视图'"}), 4);
    EXPECT_EQ(Text({"SELECT CodeRemark FROM QvresAll_View WHERE ViewName = '新视图' AND Code = 'A,B'"}),
              CString("两行\r\n备注"));
    EXPECT_EQ(Text({"SELECT CreateWay FROM QvresAll_View WHERE ViewName = '新视图' AND Code = ?", {strPart}}),
              CString("A"));
    // Importing the same file again: every item is there already.
    const CAdminRun again = Admin({"import-view", "新视图", CString(File("clean.csv"))});
    EXPECT_EQ(again.nExit, 1);
    EXPECT_TRUE(again.Says("4 个问题")) << again.strOutput;
}

// A file imported twice: every row is a problem. A screenful of them and the count of the rest,
// with the summary, all on the standard error.
TEST_F(ViewTransferTest, ManyProblemsShowAScreenfulAndTheCountOfTheRest)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    AddView("重复");
    std::string text = kHeading;
    for (int i = 0; i < 30; ++i)
        text += ",R" + std::to_string(i) + ",,H,,,,,,,\n";
    WriteBytes(File("twice.csv"), Utf8(text));
    ASSERT_EQ(Admin({"import-view", "重复", CString(File("twice.csv"))}).nExit, 0);
    const std::string before = Snapshot();
    std::string strErrors;
    const CAdminRun run = AdminStreams({"import-view", "重复", CString(File("twice.csv"))}, &strErrors);
    EXPECT_EQ(run.nExit, 1) << strErrors;
    EXPECT_EQ(run.strOutput, "");
    const CAdminRun errors{1, strErrors};
    for (int nLine = 2; nLine <= 21; ++nLine)
        EXPECT_TRUE(errors.Says((File("twice.csv") + ":" + std::to_string(nLine) + ": ").c_str())) << nLine;
    EXPECT_FALSE(errors.Says((File("twice.csv") + ":22: ").c_str())) << strErrors;
    EXPECT_TRUE(errors.Says("另有 10 个问题未列出")) << strErrors;
    EXPECT_TRUE(errors.Says("30 个问题")) << strErrors;
    EXPECT_EQ(std::count(strErrors.begin(), strErrors.end(), '\n'), 22) << strErrors;
    EXPECT_EQ(Snapshot(), before);
}

// Numbers as the editor makes them: the day's smallest free sequence numbers, never one that a
// folder still due for removal bears; a free number from the file is kept, a taken one replaced.
TEST_F(ViewTransferTest, NumbersAreTheDaysFreeOnesAndFoldersDueForRemovalKeepTheirs)
{
    SeedDemo();
    const CString strDay = Text({"SELECT substr(UpCode, 1, 8) FROM QvresAll_View LIMIT 1"});
    ASSERT_EQ(strDay.GetLength(), 8);
    Db()->Execute({"DELETE FROM QvresAll_View WHERE UpCode LIKE ?", {strDay + "%"}});
    Db()->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CreateWay) VALUES "
                   "('设计视图', '设计视图', ?, 'N1', 'H'), ('设计视图', '设计视图', ?, 'N2', 'H'), "
                   "('设计视图', '设计视图', ?, 'N4', 'H')",
                   {strDay + "0001", strDay + "0002", strDay + "0004"}});
    Db()->Execute({"INSERT INTO QvPendingRemoval (Folder, UpCode) VALUES (?, ?)",
                   {"/Qv/Resource/" + strDay + "0003", strDay + "0003"}});
    AddView("编号");
    std::string text = kHeading;
    text += ",甲,,,,,,,,,\n";
    text += ",乙,FREE-1,,,,,,,,\n";                                  // kept
    text += ",丙," + (strDay + "0002").ToStdString() + ",,,,,,,,\n"; // taken by a row
    text += ",丁," + (strDay + "0003").ToStdString() + ",,,,,,,,\n"; // kept for a folder to remove
    text += ",戊,FREE-1,,,,,,,,\n";                                  // twice in the file
    text += ",己," + (strDay + "0006").ToStdString() + ",,,,,,,,\n"; // free, kept, so skipped below
    WriteBytes(File("numbers.csv"), Utf8(text));
    const CAdminRun run = Admin({"import-view", "编号", CString(File("numbers.csv"))});
    ASSERT_EQ(run.nExit, 0) << run.strOutput;
    EXPECT_TRUE(run.Says("其中 4 个得到新编号")) << run.strOutput;
    const struct
    {
        const char* pszCode;
        CString strNumber;
    } expected[] = {{"甲", strDay + "0005"}, {"乙", "FREE-1"},        {"丙", strDay + "0007"},
                    {"丁", strDay + "0008"}, {"戊", strDay + "0009"}, {"己", strDay + "0006"}};
    for (const auto& e : expected)
        EXPECT_EQ(
            Text({"SELECT UpCode FROM QvresAll_View WHERE ViewName = '编号' AND Code = ?", {e.pszCode}}),
            e.strNumber)
            << e.pszCode;
}

// The round trip on PostgreSQL: its own order and letter-case rules.
TEST_F(ViewTransferTest, RoundTripOnPostgres)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CPostgresServer* pServer = CPostgresServer::Shared();
    ASSERT_NE(pServer, nullptr) << CPostgresServer::LastError();
    const std::string database = pServer->CreateDatabase();
    ASSERT_FALSE(database.empty());
    // Later commands name no database: init has tied the installation to this one, and the rows
    // put in with psql are what those commands then work on.
    ASSERT_EQ(Admin({"init", "--postgres", "--host", "127.0.0.1", "--port",
                     CString::Formatted("%d", pServer->Port()), "--database", CString(database), "--user",
                     "postgres"})
                  .nExit,
              0);
    ASSERT_EQ(Admin({"seed-demo"}).nExit, 0);
    ASSERT_TRUE(pServer->Psql(database,
                              Utf8("INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES ('副本', '副本')")));
    for (const char* pszFormat : {".csv", ".xlsx"})
    {
        SCOPED_TRACE(pszFormat);
        // Both formats import into the same view, so it is emptied first; items left from the .csv
        // round would make the .xlsx import fail.
        ASSERT_TRUE(pServer->Psql(database, Utf8("DELETE FROM QvresAll_View WHERE ViewName = '副本'")));
        const CString strFile = CString(File("pg")) + pszFormat;
        ASSERT_EQ(Admin({"export-view", "设计视图", strFile}).nExit, 0);
        const CAdminRun in = Admin({"import-view", "副本", strFile});
        ASSERT_EQ(in.nExit, 0) << in.strOutput;
        ASSERT_EQ(Admin({"export-view", "设计视图", CString(File("a.csv"))}).nExit, 0);
        ASSERT_EQ(Admin({"export-view", "副本", CString(File("b.csv"))}).nExit, 0);
        const std::vector<std::string> original = WithoutNumbers(FileBytes(File("a.csv")));
        // The count includes the heading line. It keeps two empty or missing exports from passing
        // as equal.
        EXPECT_GT(original.size(), 100u);
        EXPECT_EQ(WithoutNumbers(FileBytes(File("b.csv"))), original);
    }
}

// A large file tells how far it got, and the summary counts what came in.
TEST_F(ViewTransferTest, ALargeImportShowsItsProgressAndASummary)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    ASSERT_EQ(Admin({"gen-view", "大", "--rows", "20000", "--shape", "deep", "--children", "10"}).nExit, 0);
    Db()->Execute({"INSERT INTO QvPart (PartCode, ProductCode) SELECT DISTINCT PartCode, ProductDwgCode FROM "
                   "QvresAll_View WHERE CreateWay = 'A'"});
    const long long nParts = Count({"SELECT count(*) FROM QvresAll_View WHERE CreateWay = 'A'"});
    ASSERT_EQ(Admin({"export-view", "大", CString(File("big.csv"))}).nExit, 0);
    AddView("大副本");
    const CAdminRun run = Admin({"import-view", "大副本", CString(File("big.csv"))});
    ASSERT_EQ(run.nExit, 0) << run.strOutput.substr(0, 2000);
    for (const char* pszStep : {"已检查: 2000 / 20000 行", "已检查: 20000 / 20000 行",
                                "已写入: 10000 / 20000 行", "已写入: 20000 / 20000 行"})
        EXPECT_TRUE(run.Says(pszStep)) << pszStep << run.strOutput;
    EXPECT_TRUE(run.Says(
        CString::Formatted("导入了 20000 个视图项 (%lld 个关联零件), 其中 20000 个得到新编号", nParts)))
        << run.strOutput;
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {"大副本"}}), 20000);
}

// A zip written by hand whose parts are runs of repeated pieces: each piece is deflated once and
// flushed so that its blocks stand alone, and those blocks are repeated, so a part of gigabytes
// costs what one piece costs to make.
struct CZipPart
{
    std::string strName;
    std::vector<std::pair<std::string, long>> pieces; // bytes, repeats
    std::uint32_t nClaimed = 0;                       // the size the zip's headers give; 0: the true one
};

std::string ZipByHand(const std::vector<CZipPart>& parts)
{
    const auto put = [](std::string& out, std::uint64_t n, int nBytes)
    {
        for (int i = 0; i < nBytes; ++i)
            out += static_cast<char>(i < 8 ? (n >> (8 * i)) & 0xFF : 0); // a wide field ends in zeros
    };
    std::string file, directory;
    for (const CZipPart& part : parts)
    {
        std::string data;
        std::uint32_t nCrc = crc32(0, nullptr, 0);
        std::uint64_t nSize = 0;
        for (const auto& [bytes, nRepeat] : part.pieces)
        {
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
            std::string blocks(deflateBound(&z, bytes.size()) + 64, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = static_cast<uInt>(bytes.size());
            z.next_out = reinterpret_cast<Bytef*>(blocks.data());
            z.avail_out = static_cast<uInt>(blocks.size());
            deflate(&z, Z_FULL_FLUSH);
            blocks.resize(blocks.size() - z.avail_out);
            deflateEnd(&z);
            const uLong nPieceCrc =
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
            for (long i = 0; i < nRepeat; ++i)
            {
                data += blocks;
                nCrc = crc32_combine(nCrc, nPieceCrc, static_cast<z_off_t>(bytes.size()));
                nSize += bytes.size();
            }
        }
        data += std::string("\x03\x00", 2); // the last block, empty
        const std::uint32_t nStated = part.nClaimed ? part.nClaimed : static_cast<std::uint32_t>(nSize);
        const std::uint32_t nOffset = static_cast<std::uint32_t>(file.size());
        const auto header = [&](std::string& out, bool bCentral)
        {
            put(out, bCentral ? 0x02014b50 : 0x04034b50, 4);
            if (bCentral)
                put(out, 20, 2);
            put(out, 20, 2);   // version needed
            put(out, 0, 2);    // flags
            put(out, 8, 2);    // deflated
            put(out, 0, 2);    // time
            put(out, 0x21, 2); // 1980-01-01
            put(out, nCrc, 4);
            put(out, static_cast<std::uint32_t>(data.size()), 4);
            put(out, nStated, 4);
            put(out, static_cast<std::uint32_t>(part.strName.size()), 2);
            put(out, 0, 2); // extra field
            if (bCentral)
            {
                put(out, 0, 2 + 2 + 2 + 4); // comment, disk, internal and external attributes
                put(out, nOffset, 4);
            }
            out += part.strName;
        };
        header(file, false);
        file += data;
        header(directory, true);
    }
    const std::uint32_t nDirectoryAt = static_cast<std::uint32_t>(file.size());
    file += directory;
    put(file, 0x06054b50, 4);
    put(file, 0, 4); // disks
    put(file, static_cast<std::uint32_t>(parts.size()), 2);
    put(file, static_cast<std::uint32_t>(parts.size()), 2);
    put(file, static_cast<std::uint32_t>(directory.size()), 4);
    put(file, nDirectoryAt, 4);
    put(file, 0, 2);
    return file;
}

// A sheet part: the start of a worksheet, then the pieces (spaces are white space between its
// elements), then its end.
CZipPart SheetPart(std::vector<std::pair<std::string, long>> pieces, std::uint32_t nClaimed = 0)
{
    pieces.insert(pieces.begin(), {"<worksheet><sheetData>", 1});
    pieces.emplace_back("</sheetData></worksheet>", 1);
    return {"xl/worksheets/sheet1.xml", std::move(pieces), nClaimed};
}

// Each .xlsx that would unpack past a cap is refused from the zip's directory, before its parts
// are inflated, with the cap in the message; nothing is written.
TEST_F(ViewTransferTest, AnXlsxThatUnpacksPastACapIsRefusedBeforeItIsRead)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    AddView("空白");
    const std::string strMiB(1 << 20, ' ');
    std::mt19937 random(7);
    std::string strNoise(10 << 10, '\0');
    for (char& c : strNoise)
        c = static_cast<char>(random());
    std::vector<CZipPart> many;
    for (int i = 0; i < 130; ++i) // 16 MiB each, too little to weigh their ratio
        many.push_back({"xl/media/part" + std::to_string(i) + ".bin", {{strMiB, 16}}});
    many.push_back(SheetPart({}));
    const struct
    {
        const char* pszName;
        std::vector<CZipPart> parts;
        const char* pszSays;
    } cases[] = {
        {"a sheet of 1.5 GB in 1.5 MB",
         {SheetPart({{strMiB, 1500}})},
         "解压后有 1500.0 MiB, 超过每个部分的上限 1024 MiB"},
        {"a sheet 1000 times its packed size", {SheetPart({{strMiB, 900}})}, "超过解压比的上限 100 倍"},
        {"a sheet of 1.1 GiB at 90 to 1",
         {SheetPart({{strMiB + strNoise, 1100}})},
         "超过每个部分的上限 1024 MiB"},
        {"130 parts of 16 MiB", many, "超过整个文件的上限 2048 MiB"},
        {"a directory that says 1 MiB of a 64 MiB sheet",
         {SheetPart({{strMiB, 64}}, 1 << 20)},
         "解压后超过文件目录所记的 1048576 字节"},
    };
    const std::string before = Snapshot();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strFile = File("hostile.xlsx");
        WriteBytes(strFile, ZipByHand(c.parts));
        const CAdminRun run = Admin({"import-view", "空白", CString(strFile), "--dry-run"});
        EXPECT_EQ(run.nExit, 1) << run.strOutput;
        EXPECT_TRUE(run.Says(c.pszSays)) << run.strOutput;
        EXPECT_TRUE(run.Says("什么也没有写入")) << run.strOutput;
    }
    EXPECT_EQ(Snapshot(), before);
    // The same hand-made zip within the caps is read.
    std::string strRow = "<row><c t=\"inlineStr\"><is><t>";
    const std::string strSheet = "<worksheet><sheetData>";
    CZipPart sheet{"xl/worksheets/sheet1.xml", {}};
    sheet.pieces.emplace_back(strSheet, 1);
    std::istringstream heads(Utf8(kHeading));
    std::string strHead, strHeading = "<row>";
    while (std::getline(heads, strHead, ','))
        strHeading += "<c t=\"inlineStr\"><is><t>" + strHead.substr(0, strHead.find('\n')) + "</t></is></c>";
    sheet.pieces.emplace_back(strHeading + "</row>", 1);
    sheet.pieces.emplace_back("<row><c/><c t=\"inlineStr\"><is><t>" + Utf8("甲") + "</t></is></c></row>", 1);
    sheet.pieces.emplace_back(strMiB, 15); // white space: within the caps, however well it packs
    sheet.pieces.emplace_back("</sheetData></worksheet>", 1);
    WriteBytes(File("fine.xlsx"), ZipByHand({sheet}));
    const CAdminRun fine = Admin({"import-view", "空白", CString(File("fine.xlsx"))});
    ASSERT_EQ(fine.nExit, 0) << fine.strOutput;
    EXPECT_EQ(Text({"SELECT Code FROM QvresAll_View WHERE ViewName = '空白'"}), CString("甲"));
}

// Texts a spreadsheet program would take for a formula go to a .csv with an apostrophe before
// them, which import-view takes off again: the round trip gives every text back, also one that
// begins with an apostrophe itself; a .xlsx holds them as text.
TEST_F(ViewTransferTest, FormulaLikeTextsAreGuardedInACsvAndComeBackAsTheyWere)
{
    ASSERT_EQ(Admin({"init"}).nExit, 0);
    AddView("公式");
    const struct
    {
        const char* pszCode;   // the label, unique
        const char* pszRemark; // and a remark
        bool bGuarded;         // both written with the apostrophe
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"点击\")", "=1+2", true},
        {"+86 10 1234", "+SUM(A1:A9)", true},
        {"-2+3", "-", true},
        {"@SUM(1)", "@", true},
        {"\t=1", "\tTab", true},
        {"\r=1", "\rCR", true},
        {"'=1", "'", true},
        {"''两个", "'a'", true},
        {"a=1", "普通", false},
        {" =1", "1-2", false},
        {"_x0041_", "\x1b[2J", false}, // the form a sheet holds a control character in, and one
    };
    for (const auto& c : cases)
        Db()->Execute({"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, CodeRemark, CreateWay) "
                       "VALUES ('公式', '公式', ?, ?, ?, 'H')",
                       {CString::Formatted("F%d", static_cast<int>(&c - cases)), c.pszCode, c.pszRemark}});
    const std::vector<std::string> original = Tree("公式");
    for (const char* pszFormat : {".csv", ".xlsx"})
    {
        SCOPED_TRACE(pszFormat);
        const CString strFile = CString(File("formulas")) + pszFormat;
        const CAdminRun out = Admin({"export-view", "公式", strFile});
        ASSERT_EQ(out.nExit, 0) << out.strOutput;
        const CString strCopy = CString("公式副本") + pszFormat;
        AddView(strCopy);
        const CAdminRun in = Admin({"import-view", strCopy, strFile});
        ASSERT_EQ(in.nExit, 0) << in.strOutput;
        EXPECT_EQ(Tree(strCopy), original);
        if (std::string(pszFormat) != ".csv")
            continue;
        EXPECT_TRUE(out.Says("16 个单元格以 = + - @, 制表符, 回车或撇号开头")) << out.strOutput;
        const std::string bytes = FileBytes(strFile.ToStdString());
        for (const auto& c : cases)
            for (const char* pszText : {c.pszCode, c.pszRemark})
            {
                const std::string strText = Utf8(pszText);
                const bool bQuoted = strText.find_first_of(",\"\r\n") != std::string::npos;
                std::string strField = (c.bGuarded ? "'" : "") + strText;
                if (bQuoted)
                {
                    for (size_t i = strField.find('"'); i != std::string::npos; i = strField.find('"', i + 2))
                        strField.insert(i, 1, '"');
                    strField = "\"" + strField + "\"";
                }
                EXPECT_NE(bytes.find("," + strField + ","), std::string::npos) << strField << "\n" << bytes;
            }
    }
}
} // namespace
