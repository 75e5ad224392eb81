// The bulk reader: the same texts as the recordset gives, repeated values shared, failures as
// _com_error naming the statement; and the conversion of a column's values, piece by piece, equal
// to the platform's conversion of each whole value.
#include "bulktextcolumn.h"

#include "platform/bulkreader.h"
#include "testsupport/dbparam.h"

#include <string>
#include <vector>

namespace
{
constexpr const char* kView = "大视图";

struct CRow
{
    std::vector<CString> values;
    bool operator==(const CRow&) const = default;
};

std::vector<CRow> ReadWithRecordset(const _ConnectionPtr& pConnection, const CSqlStatement& statement)
{
    std::vector<CRow> rows;
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(statement, pConnection);
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        CRow row;
        for (int i = 0; i < pRecordset->GetFieldCount(); ++i)
            row.values.push_back(pRecordset->GetText(i));
        rows.push_back(row);
    }
    pRecordset->Close();
    return rows;
}

// The two ways to open a read: any columns, or texts only (on PostgreSQL a binary COPY).
enum class EOpen
{
    Any,
    Texts
};
constexpr EOpen kBothWays[] = {EOpen::Any, EOpen::Texts};

void OpenRead(CBulkReader& reader, const CSqlStatement& statement, EOpen way)
{
    if (way == EOpen::Texts)
        reader.OpenTexts(statement);
    else
        reader.Open(statement);
}

std::vector<CRow> ReadInBulk(const _ConnectionPtr& pConnection, const CSqlStatement& statement,
                             EOpen way = EOpen::Any)
{
    std::vector<CRow> rows;
    CBulkReader reader(pConnection);
    OpenRead(reader, statement, way);
    while (reader.Next())
    {
        CRow row;
        for (int i = 0; i < reader.GetFieldCount(); ++i)
            row.values.push_back(reader.GetText(i));
        rows.push_back(row);
    }
    return rows;
}
} // namespace

class BulkReader : public CDbTest
{
protected:
    void AddRow(const CString& strPath, const CString& strCode, const char* pszWay = "H")
    {
        Inst().AddItem(kView, strPath, strCode, pszWay, CString::Formatted("U%05d", ++m_nRows));
    }
    int m_nRows = 0;
};

TEST_P(BulkReader, GivesTheTextsTheRecordsetGives)
{
    Inst().AddView(kView, "大");
    // Long paths that share all but their ends, Chinese and mixed labels, letter case, empty texts.
    CString strDeep = "根\\";
    for (int i = 0; i < 30; ++i)
        strDeep += CString::Formatted("第%d层节点%07d\\", i + 1, i);
    const char* const kCodes[] = {"资源0000001", "资料0000002", "Ab", "aBc", "零件-α", "x", "工装_%"};
    for (int nLevel = 0; nLevel < 3; ++nLevel)
    {
        const CString strPath =
            nLevel == 0 ? CString(kView) : strDeep + CString::Formatted("分支%d\\", nLevel);
        for (const char* pszCode : kCodes)
            AddRow(strPath, pszCode, nLevel == 1 ? "A" : "H");
    }
    // A null part code and a character outside GBK (it reads as '?', as the recordset reads it).
    ASSERT_TRUE(Inst().Execute(CSqlStatement(
        CString(
            "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, PartCode) VALUES (?, ?, ?, ? || ") +
            (IsSqlite() ? "char(128512)" : "chr(128512)") + ", NULL)",
        {kView, strDeep, "U99999", "图"})));

    const CSqlStatement statement(
        "SELECT PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View "
        "WHERE ViewName = ? ORDER BY PathName, Code",
        {kView});
    const std::vector<CRow> expected = ReadWithRecordset(Inst().Connection(), statement);
    ASSERT_EQ(expected.size(), 22u);
    for (EOpen way : kBothWays)
        EXPECT_EQ(ReadInBulk(Inst().Connection(), statement, way), expected);
    // No rows at all.
    const CSqlStatement none("SELECT PathName, Code FROM QvresAll_View WHERE ViewName = ?", {"无此视图"});
    for (EOpen way : kBothWays)
        EXPECT_TRUE(ReadInBulk(Inst().Connection(), none, way).empty());
}

TEST_P(BulkReader, SharesARepeatedValueAndCountsOneStatement)
{
    Inst().AddView(kView, "大");
    for (int i = 0; i < 5; ++i)
        AddRow("长的路径名称\\第二层\\", CString::Formatted("项%d", i));
    CBulkReader reader(Inst().Connection());
    const long nBefore = AdoStatementsRun();
    reader.Open(CSqlStatement("SELECT PathName, CreateWay FROM QvresAll_View WHERE ViewName = ?", {kView}));
    EXPECT_EQ(AdoStatementsRun(), nBefore + 1);
    std::vector<CString> paths, ways;
    while (reader.Next())
    {
        paths.push_back(reader.GetText(0));
        ways.push_back(reader.GetText(1));
    }
    ASSERT_EQ(paths.size(), 5u);
    for (size_t i = 1; i < paths.size(); ++i)
    {
        EXPECT_EQ(paths[i].GetString(), paths[0].GetString()) << "one copy for the run";
        EXPECT_EQ(ways[i].GetString(), ways[0].GetString());
    }
    EXPECT_EQ(paths[0], CString("长的路径名称\\第二层\\"));
}

// A value is a value in either way, even where it holds quotes and backslashes (the texts' way puts
// it in the statement as a quoted literal).
TEST_P(BulkReader, BindsValuesBesideAQuotedQuestionMark)
{
    const CString strPath = "大\\它's \\'; DROP TABLE QvPart; --\\";
    Inst().AddView(kView, "大");
    AddRow(kView, "?");
    AddRow(kView, "B");
    AddRow(strPath, "C");
    const CSqlStatement statement("SELECT Code FROM QvresAll_View WHERE ViewName = ? AND Code <> '?' AND "
                                  "PathName IN (?, ?) ORDER BY Code",
                                  {kView, kView, strPath});
    for (EOpen way : kBothWays)
    {
        const std::vector<CRow> rows = ReadInBulk(Inst().Connection(), statement, way);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].values[0] + rows[1].values[0], CString("BC"));
    }
    EXPECT_EQ(Inst().QueryText(CSqlStatement("SELECT count(*) FROM QvPart")), CString("0"));
}

TEST_P(BulkReader, FailuresNameTheStatement)
{
    const CSqlStatement bad("SELECT NoSuchColumn FROM QvresAll_View WHERE ViewName = ?", {kView});
    for (EOpen way : kBothWays)
    {
        CBulkReader reader(Inst().Connection());
        try
        {
            OpenRead(reader, bad, way);
            while (reader.Next())
            {
            }
            ADD_FAILURE() << "no error";
        }
        catch (const _com_error& e)
        {
            EXPECT_EQ(e.Source(), bad.strText);
            EXPECT_FALSE(e.Description().IsEmpty());
        }
    }
    CBulkReader unopened(Inst().Connection());
    EXPECT_THROW(unopened.Next(), _com_error);
    CBulkReader noConnection(nullptr);
    EXPECT_THROW(noConnection.Open(bad), _com_error);
}

// PostgreSQL sends the rows as they come: a read left half-way, or one whose statement fails
// after thousands of rows, must leave the connection free for the next statement, in either way.
TEST_P(BulkReader, ConnectionServesTheNextStatementAfterAReadLeftOrFailedHalfWay)
{
    const CString strCount =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) ";
    const CSqlStatement all(strCount + "SELECT CAST(i AS TEXT) FROM n");
    auto next = [&]
    {
        const std::vector<CRow> rows = ReadInBulk(Inst().Connection(), all);
        ASSERT_EQ(rows.size(), 20000u);
        EXPECT_EQ(rows.back().values[0], CString("20000"));
        EXPECT_EQ(Inst().QueryText(CSqlStatement("SELECT count(*) FROM ViewManage")), CString("0"));
    };
    // Fails at the 5000th row: PostgreSQL's division by zero, SQLite's integer overflow.
    const CSqlStatement failing(
        strCount +
        (IsSqlite()
             ? "SELECT CAST(abs(CASE WHEN i = 5000 THEN -9223372036854775807 - 1 ELSE i END) AS TEXT) FROM n"
             : "SELECT CAST(i + 0 * (1 / (5000 - i)) AS TEXT) FROM n"));
    for (EOpen way : kBothWays)
    {
        SCOPED_TRACE(way == EOpen::Texts ? "texts" : "any");
        {
            CBulkReader reader(Inst().Connection());
            OpenRead(reader, all, way);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(reader.Next());
            EXPECT_EQ(reader.GetText(0), CString("3"));
        }
        next();

        CBulkReader reader(Inst().Connection());
        int nRead = 0;
        try
        {
            OpenRead(reader, failing, way);
            while (reader.Next())
            {
                EXPECT_EQ(reader.GetText(0), CString::Formatted("%d", nRead + 1));
                ++nRead;
            }
            ADD_FAILURE() << "no error";
        }
        catch (const _com_error& e)
        {
            EXPECT_EQ(e.Source(), failing.strText);
            EXPECT_FALSE(e.Description().IsEmpty());
        }
        // PostgreSQL may hold back the rows of the batch the error ended; those before it come.
        EXPECT_LE(nRead, 4999);
        EXPECT_GT(nRead, 0);
        reader.Close();
        next();
    }
}

QV_INSTANTIATE_DB_TEST(BulkReader);

TEST(BulkTextColumn, ConvertsEachValueAsThePlatformConvertsIt)
{
    // In order, so that each value meets the one before it: shared beginnings that end inside a
    // character, at an ASCII byte and at a separator; bytes that are no UTF-8; a character outside
    // GBK; short values between long ones.
    const std::vector<std::string> values = {
        "\xE8\xB5\x84\xE6\xBA\x90"
        "0000001", // 资源0000001
        "\xE8\xB5\x84\xE6\x96\x99"
        "0000002", // 资料: differs in the second byte of a character
        "\xE8\xB5\x84\xE6\x96\x99"
        "0000002", // repeated
        "root\\\xE7\xAC\xAC"
        "1\\\xE5\xB1\x82"
        "abcdefghijklmn\\", // long
        "root\\\xE7\xAC\xAC"
        "1\\\xE5\xB1\x82"
        "abcdefghijklmo\\", // differs at an ASCII byte
        "root\\\xE7\xAC\xAC"
        "1\\\xE5\xB1\x82"
        "abc\xE5\xB1\x82"
        "xyz\\long enough",
        "root\\\xE7\xAC\xAC"
        "2\\\xF0\x9F\x98\x80"
        "emoji and more text",
        "root\\\xE7\xAC\xAC"
        "2\\\xFF\xFE"
        "not utf-8 at all....",
        "root\\\xE7\xAC\xAC"
        "2\\\xE5\xB1"
        "A truncated character",
        "H",
        "",
        "A",
        "H",
        "root\\\xE7\xAC\xAC"
        "2\\\xE5\xB1"
        "A truncated character!",
        "plain ascii text that is long",
        "plain ascii text that is longer",
        "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87", // all Chinese
        "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x88",
        // A broken sequence before an ASCII byte, then the same bytes starting a valid character.
        "\xF0\xA0^ and some more text",
        "\xF0\xA0\x80\x80 and some more text",
    };
    CBulkTextColumn column;
    for (const std::string& value : values)
        EXPECT_EQ(column.Convert(value), CString::FromUtf8(value)) << value;
    // A deep view's paths in their order, each a level below or beside the one before.
    column.Reset();
    std::string path = "\xE6\xA0\xB9\\"; // 根
    for (int i = 0; i < 200; ++i)
    {
        if (i % 7 == 6)
            path.resize(path.rfind('\\', path.size() - 2) + 1);
        else
            path += "\xE7\xAC\xAC" + std::to_string(i) + "\xE5\xB1\x82\xE8\x8A\x82\xE7\x82\xB9" +
                    std::to_string(i * 7) + "\\";
        EXPECT_EQ(column.Convert(path), CString::FromUtf8(path)) << i;
    }
}
