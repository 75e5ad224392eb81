#include "storage/viewstatements.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/cstring.h"
#include "storage/viewpaths.h"
#include "testsupport/dbparam.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
using CRows = std::vector<std::vector<CString>>;

std::vector<CString> Sorted(std::vector<CString> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

class ViewStatementsTest : public CDbTest
{
protected:
    CRows Read(const CSqlStatement& statement)
    {
        CRows rows;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, Inst().Connection(), adOpenForwardOnly, adLockReadOnly, adCmdUnspecified);
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            std::vector<CString> row;
            for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
                row.push_back(pRecordset->GetText(i));
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<CString> Column(const CSqlStatement& statement, int n = 0)
    {
        std::vector<CString> values;
        for (const auto& row : Read(statement))
            values.push_back(row[static_cast<size_t>(n)]);
        std::sort(values.begin(), values.end());
        return values;
    }
    long long Count(const CSqlStatement& statement) { return Inst().QueryCount(statement); }
    bool Run(const CSqlStatement& statement)
    {
        try
        {
            Inst().Connection()->Execute(statement);
            return true;
        }
        catch (const _com_error&)
        {
            return false;
        }
    }
};

// Labels that differ only in a LIKE wildcard: each prefix reaches only its own sub-tree.
TEST_P(ViewStatementsTest, SubTreePrefixesTakeWildcardsLiterally)
{
    const char* kView = "标准件视图";
    const char* const kLabels[] = {"M8_螺栓", "M8X螺栓", "100%检验", "100X检验", "100X检验X", "a!b", "a!!b"};
    for (const char* pszLabel : kLabels)
    {
        Inst().AddItem(kView, kView, pszLabel);
        Inst().AddItem(kView, CString(pszLabel) + "\\", CString(pszLabel) + "的子项");
        Inst().AddItem(kView, CString(pszLabel) + "\\" + pszLabel + "的子项\\", "孙项");
    }
    for (const char* pszLabel : kLabels)
    {
        SCOPED_TRACE(pszLabel);
        const CString strPrefix = CViewPaths::ChildPrefix(kView, kView, pszLabel);
        const std::vector<CString> codes = Column(CViewStatements::SelectSubTreeRows(kView, strPrefix));
        EXPECT_EQ(codes, Sorted({"孙项", CString(pszLabel) + "的子项"}));
        EXPECT_EQ(Count(CViewStatements::CountSubTreeRows(kView, strPrefix)), 2);
    }
    ASSERT_TRUE(Run(CViewStatements::DeleteSubTree(kView, "M8_螺栓\\")));
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE 'M8X%'"}), 2);
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View WHERE PathName LIKE 'M8!_%' ESCAPE '!'"}), 0);
}

TEST_P(ViewStatementsTest, TopLevelMeansThePathIsTheViewNameItself)
{
    Inst().AddItem("A", "A", "A"); // top-level item labelled like the view
    Inst().AddItem("A", "A", "B");
    Inst().AddItem("A", "A\\", "C"); // child of the top-level item A
    Inst().AddItem("AB", "AB", "D"); // another view whose name starts the same
    EXPECT_EQ(Column(CViewStatements::SelectTopLevelItems("A")), (std::vector<CString>{"A", "B"}));
    EXPECT_EQ(Column(CViewStatements::SelectTopLevelItems("a")), (std::vector<CString>{"A", "B"}));
    EXPECT_EQ(Column(CViewStatements::SelectSubTreeRows("A", CViewPaths::ChildPrefix("A", "A", "A"))),
              (std::vector<CString>{"C"}));
}

TEST_P(ViewStatementsTest, TheSameLabelUnderTwoParentsStaysTwoItems)
{
    const char* kView = "设计视图";
    for (const char* pszTop : {"减速器", "电动机"})
    {
        Inst().AddItem(kView, kView, pszTop);
        Inst().AddItem(kView, CString(pszTop) + "\\", "部件01");
        Inst().AddItem(kView, CString(pszTop) + "\\部件01\\", "组件1");
    }
    EXPECT_EQ(Read(CViewStatements::SelectViewRows(kView)).size(), 6u);
    EXPECT_EQ(Count(CViewStatements::CountItems(kView, "减速器\\", "部件01")), 1);
    ASSERT_TRUE(Run(CViewStatements::DeleteItem(kView, "减速器\\", "部件01")));
    ASSERT_TRUE(Run(CViewStatements::DeleteSubTree(kView, "减速器\\部件01\\")));
    EXPECT_EQ(Column(CViewStatements::SelectViewRows(kView), 1),
              Sorted({"减速器", "电动机", "组件1", "部件01"}));
}

// The tree load finds children by bisection over these rows, comparing like gbk::CompareNoCase.
TEST_P(ViewStatementsTest, ViewRowsComeSortedAsTheTreeLoadCompares)
{
    std::vector<std::pair<CString, CString>> rows;
    const char* const kPaths[] = {"V",    "a\\",  "A\\b\\", "AB\\", "a_\\",
                                  "a[\\", "Ac\\", "a\\c\\", "z\\",  "A\\B\\x\\"};
    const char* const kCodes[] = {"k", "K2", "b", "_", "Z", "a"};
    for (const char* pszPath : kPaths)
        for (const char* pszCode : kCodes)
            rows.emplace_back(pszPath, pszCode);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    for (size_t i = 0; i < rows.size(); ++i)
        Inst().AddItem("V", rows[i].first, rows[i].second);
    const CRows read = Read(CViewStatements::SelectViewRows("V"));
    ASSERT_EQ(read.size(), rows.size());
    for (size_t i = 1; i < read.size(); ++i)
    {
        const int nPath = read[i - 1][0].CompareNoCase(read[i][0]);
        EXPECT_LE(nPath, 0) << read[i - 1][0].ToStdString() << " before " << read[i][0].ToStdString();
        if (nPath == 0)
        {
            EXPECT_LE(read[i - 1][1].CompareNoCase(read[i][1]), 0) << read[i][0].ToStdString();
        }
    }
}

TEST_P(ViewStatementsTest, NamesIgnoreLetterCaseInKeysAndLookups)
{
    Inst().AddItem("V", "V", "Gear");
    EXPECT_EQ(Count(CViewStatements::CountItems("v", "v", "GEAR")), 1);
    EXPECT_EQ(Column(CViewStatements::SelectItemUpCode("V", "V", "gear")).size(), 1u);
    CViewItemRow row;
    row.strViewName = "V";
    row.strPathName = "V";
    row.strCode = "gEAR";
    row.strUpCode = "X0001";
    EXPECT_FALSE(Run(CViewStatements::InsertItem(row))); // unique (ViewName, PathName, Code)
    row.strCode = "Other";
    row.strUpCode = Inst().QueryText(CViewStatements::SelectItemUpCode("V", "V", "Gear"));
    EXPECT_FALSE(Run(CViewStatements::InsertItem(row))); // unique UpCode
    row.strUpCode = "X0002";
    EXPECT_TRUE(Run(CViewStatements::InsertItem(row)));
}

TEST_P(ViewStatementsTest, RightsStatementsCountAndReadTheMaintainRow)
{
    Inst().AddViewRight("V", "zhang", "维护", "20301231");
    Inst().AddViewRight("V", "zhang", "查看", "");
    Inst().AddViewRight("W", "zhang", "维护", "");
    Inst().AddViewRight("V", "li", "维护", "");
    EXPECT_EQ(Count(CViewStatements::CountMaintainRights("V", "zhang")), 1);
    EXPECT_EQ(Count(CViewStatements::CountMaintainRights("V", "wang")), 0);
    EXPECT_EQ(Inst().QueryText(CViewStatements::SelectMaintainRightEndDate("V", "zhang")),
              CString("20301231"));
    EXPECT_EQ(Inst().QueryText(CViewStatements::SelectMaintainRightEndDate("V", "li")), CString());
}

TEST_P(ViewStatementsTest, ViewsComeWithTheirPromptsAndDuplicatesStay)
{
    Inst().AddView("设计视图", "设计");
    Inst().AddView("设计视图", "另一个");
    Inst().AddView("空", "");
    EXPECT_EQ(Read(CViewStatements::SelectViews()).size(), 3u);
    EXPECT_EQ(Column(CViewStatements::SelectViews(), 1), Sorted({"", "另一个", "设计"}));
}

TEST_P(ViewStatementsTest, OneItemIsWrittenReadMovedAndDeletedByItsThreeKeys)
{
    CViewItemRow row;
    row.strViewName = "V";
    row.strPathName = "T\\";
    row.strUpCode = "202601010001";
    row.strCode = "齿轮";
    row.strProductDwgCode = "CP-01";
    row.strPartCode = "QV-1";
    row.strCodeRemark = "备注";
    row.strCreateWay = "A";
    for (int i = 0; i < 4; ++i)
        row.strOther[i] = CString::Formatted("值%d", i + 1);
    ASSERT_TRUE(Run(CViewStatements::InsertItem(row)));
    EXPECT_EQ(Read(CViewStatements::SelectItemDetails("V", "T\\", "齿轮")),
              (CRows{{"CP-01", "QV-1", "备注", "值1", "值2", "值3", "值4"}}));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(Inst().QueryText(CViewStatements::SelectItemOther("V", "T\\", "齿轮", n)),
                  CString::Formatted("值%d", n));
    EXPECT_THROW(CViewStatements::SelectItemOther("V", "T\\", "齿轮", 5), std::invalid_argument);
    EXPECT_EQ(Read(CViewStatements::SelectItem("V", "T\\", "齿轮")),
              (CRows{{"齿轮", "202601010001", "T\\"}}));

    row.strCode = "齿轮2";
    row.strCreateWay = "H";
    row.strOther[3] = "";
    ASSERT_TRUE(Run(CViewStatements::UpdateItem(row, "齿轮")));
    EXPECT_EQ(Read(CViewStatements::SelectItem("V", "T\\", "齿轮2")),
              (CRows{{"齿轮2", "202601010001", "T\\"}}));
    EXPECT_EQ(Inst().QueryText(CViewStatements::SelectItemOther("V", "T\\", "齿轮2", 4)), CString());

    ASSERT_TRUE(Run(CViewStatements::UpdateItemPath("V", "T\\", "齿轮2", "U\\")));
    EXPECT_EQ(Count(CViewStatements::CountItems("V", "U\\", "齿轮2")), 1);
    EXPECT_EQ(Count(CViewStatements::CountItems("V", "T\\", "齿轮2")), 0);
    ASSERT_TRUE(Run(CViewStatements::DeleteItem("V", "U\\", "齿轮2")));
    EXPECT_EQ(Count({"SELECT count(*) FROM QvresAll_View"}), 0);
}

TEST_P(ViewStatementsTest, ItemNumbersOfADayAreFoundByTheirPrefixOnly)
{
    Inst().AddItem("V", "V", "a", "H", "202612220001");
    Inst().AddItem("V", "V", "b", "H", "202612220012");
    Inst().AddItem("W", "W", "c", "H", "202612230001"); // another day, another view
    Inst().AddItem("W", "W", "d", "H", "2026_1220001"); // '_' in the stored code
    EXPECT_EQ(Column(CViewStatements::SelectUpCodesWithPrefix("20261222")),
              (std::vector<CString>{"202612220001", "202612220012"}));
    EXPECT_EQ(Column(CViewStatements::SelectUpCodesWithPrefix("2026_")),
              (std::vector<CString>{"2026_1220001"}));
}

TEST_P(ViewStatementsTest, DocumentsAreCountedDeletedAndUpdatedByItemNumber)
{
    const CString strTop = Inst().AddItem("V", "V", "T");
    const CString strChild = Inst().AddItem("V", "T\\", "C");
    const CString strGrandChild = Inst().AddItem("V", "T\\C\\", "G");
    const CString strOther = Inst().AddItem("V", "V", "T_");
    const CString strOtherChild = Inst().AddItem("V", "T_\\", "C");
    for (const CString& strCode :
         {strTop, strTop, strChild, strGrandChild, strGrandChild, strOther, strOtherChild})
        Inst().AddDocument(strCode);
    EXPECT_EQ(Count(CViewStatements::CountDocumentsOfItem("V", "V", "T")), 2);
    EXPECT_EQ(Count(CViewStatements::CountDocumentsOfSubTree("V", "T\\")), 3);
    EXPECT_EQ(Count(CViewStatements::CountDocumentsOfItem("V", "V", "none")), 0);

    ASSERT_TRUE(Run(CViewStatements::UpdateDocumentOthers(strGrandChild, "o1", "o2", "o3", "o4")));
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc WHERE Other1 = ? AND Other4 = ?", {"o1", "o4"}}),
              2);
    ASSERT_TRUE(Run(CViewStatements::DeleteDocumentsOfItem(strTop)));
    EXPECT_EQ(Count({"SELECT count(*) FROM EngineerViewDoc"}), 5);
}

QV_INSTANTIATE_DB_TEST(ViewStatementsTest);

// The catalogue through the connection service as the view runs it.
TEST(ViewStatementsThroughConnection, CountsAndFirstValuesUseTheSameStatements)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddViewRight("V", "u", "维护", "20991231");
    CQVDBConnect connect;
    ASSERT_TRUE(connect.Init() && connect.ConnectPDM());
    EXPECT_EQ(connect.GetRecordCount(CViewStatements::CountMaintainRights("V", "u"), "PDM"), 1);
    EXPECT_EQ(connect.GetSelectItemData(CViewStatements::SelectMaintainRightEndDate("V", "u"), "PDM"),
              CString("20991231"));
    EXPECT_LT(connect.FetchServerDate(0).CompareNoCase("20991231"), 0);
}
} // namespace
