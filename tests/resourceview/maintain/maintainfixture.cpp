/*
 * Prepares an installation with one browsable view on SQLite or PostgreSQL and gives maintenance
 * tests their tools. Some helpers read what the open view holds in its row arrays, others read the
 * database directly, so a test can compare the two. FailOn() and StopFailing() work as a pair
 * around a trigger that makes writes fail. EditCell() and ChooseFirstPart() return steps that run
 * later, once the scripted dialog is open.
 */
#include "maintainfixture.h"

#include "common/selectpart.h"
#include "testsupport/postgresserver.h"
#include "ui/recordreader.h"

#include <QLineEdit>

void CMaintainFixture::SetUp()
{
    CViewFixture::SetUp();
    if (IsPostgres())
    {
        if (!CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        // Must precede the grant and the view below, which are written to the installation that
        // the tests then use.
        ResetInstallation(CTestDb::Postgres);
    }
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
}

CResourceMainView* CMaintainFixture::OpenView()
{
    HWND hView = CreateView();
    return hView ? View(hView) : nullptr;
}

void CMaintainFixture::Refresh(CResourceMainView* pView)
{
    CAutomation::ChooseNextMenuItem(3);
    RightClickItem(pView->m_tree, pView->m_rootItem.GetItem());
}

bool CMaintainFixture::HasRow(CResourceMainView* pView, const char* pszPath, const char* pszCode)
{
    return !RowValues(pView, pszPath, pszCode).empty();
}

// The m_row arrays run in parallel, one index per row, and the first match wins. A row found gives
// at least "||", even with all three values empty, so an empty result means no such row. HasRow()
// relies on this.
std::string CMaintainFixture::RowValues(CResourceMainView* pView, const char* pszPath, const char* pszCode)
{
    for (int i = 0; i < pView->m_rowPathNames.GetSize(); ++i)
        if (pView->m_rowPathNames[i] == pszPath && pView->m_rowCodes[i] == pszCode)
            return pView->m_rowProductDwgCodes[i].ToStdString() + "|" +
                   pView->m_rowPartCodes[i].ToStdString() + "|" + pView->m_rowCreateWays[i].ToStdString();
    return {};
}

// Joins each row's fields with "|", so an empty middle field shows as "a||c". A database error is
// recorded as a test failure and the rows read so far are returned.
std::vector<std::string> CMaintainFixture::Rows(const char* pszSelect, std::vector<CString> values)
{
    std::vector<std::string> rows;
    try
    {
        CRecordReader(m_pInst->Connection(), 1)
            .ReadAll(CSqlStatement(pszSelect, std::move(values)),
                     [&](ADORecordset& rs)
                     {
                         std::string strRow;
                         for (int i = 0; i < rs.GetFieldCount(); ++i)
                             strRow += (i ? "|" : "") + rs.GetText(i).ToStdString();
                         rows.push_back(strRow);
                     });
    }
    catch (const _com_error& e)
    {
        ADD_FAILURE() << e.Description().ToUtf8() << " [" << pszSelect << "]";
    }
    return rows;
}

// Both queries are sorted, so two snapshots of unchanged data compare equal. The "doc " prefix
// keeps document rows apart from item rows.
std::vector<std::string> CMaintainFixture::Snapshot()
{
    std::vector<std::string> rows =
        Rows("SELECT ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, CodeRemark, CreateWay, "
             "Other1, Other2, Other3, Other4 FROM QvresAll_View ORDER BY UpCode");
    for (const std::string& doc :
         Rows("SELECT DocId, ItemCode, Other1, Other2, Other3, Other4 FROM EngineerViewDoc ORDER BY DocId"))
        rows.push_back("doc " + doc);
    return rows;
}

CString CMaintainFixture::ServerDate()
{
    // SQLite's 'now' is UTC; 'localtime' turns it into the local day, which can differ around
    // midnight.
    return m_pInst->QueryText(CSqlStatement(IsPostgres() ? "SELECT to_char(current_date, 'YYYYMMDD')"
                                                         : "SELECT strftime('%Y%m%d', 'now', 'localtime')"));
}

// Without a column, inserts are refused; with one, updates naming that column.
// FailOn("EngineerViewDoc", nullptr) gives "BEFORE INSERT ON EngineerViewDoc". Names cannot be
// bound as parameters, so they go into the SQL text as they are. SQLite allows one trigger of this
// name per database, so call StopFailing() before a second FailOn().
void CMaintainFixture::FailOn(const char* pszTable, const char* pszUpdateOfColumn)
{
    const std::string strEvent =
        pszUpdateOfColumn ? std::string("UPDATE OF ") + pszUpdateOfColumn : std::string("INSERT");
    if (IsPostgres())
    {
        // A PostgreSQL trigger needs a function to call. StopFailing() leaves it in place, and OR
        // REPLACE lets the next call create it again.
        m_pInst->Execute(
            CSqlStatement("CREATE OR REPLACE FUNCTION qv_refuse() RETURNS trigger AS "
                          "$$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql"));
        m_pInst->Execute(CSqlStatement(CString("CREATE TRIGGER qv_refuse BEFORE ") + strEvent.c_str() +
                                       " ON " + pszTable + " FOR EACH ROW EXECUTE FUNCTION qv_refuse()"));
        return;
    }
    m_pInst->Execute(CSqlStatement(CString("CREATE TRIGGER qv_refuse BEFORE ") + strEvent.c_str() + " ON " +
                                   pszTable + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
}

void CMaintainFixture::StopFailing()
{
    // The catalogue tells which tables carry the trigger, so the caller need not remember, and
    // with none set nothing is dropped. PostgreSQL needs the table's name in DROP TRIGGER.
    const std::vector<std::string> tables =
        IsPostgres()
            ? Rows("SELECT event_object_table FROM information_schema.triggers WHERE trigger_name = "
                   "'qv_refuse'")
            : Rows("SELECT tbl_name FROM sqlite_master WHERE type = 'trigger' AND name = 'qv_refuse'");
    for (const std::string& strTable : tables)
        m_pInst->Execute(CSqlStatement(IsPostgres() ? CString("DROP TRIGGER qv_refuse ON ") + strTable.c_str()
                                                    : CString("DROP TRIGGER qv_refuse")));
}

std::vector<std::string> CMaintainFixture::MessageTexts()
{
    std::vector<std::string> texts;
    for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
        texts.push_back(box.strText.ToStdString());
    return texts;
}

std::function<void(CDialog*)> CMaintainFixture::EditCell(int nRow, int nColumn, const char* pszText)
{
    // Converted now and captured by value, so pszText need not outlive this call.
    const std::string strUtf8 = gbk::ToUtf8(pszText);
    return [=](CDialog* pDlg)
    {
        auto* pList = static_cast<CListCtrl*>(pDlg->GetDlgItem(IDC_ITEM_EXT_LIST));
        ASSERT_NE(pList, nullptr);
        ASSERT_TRUE(pList->EditSubItem(nRow, nColumn))
            << "cell " << nRow << "," << nColumn << " not editable";
        // The line edit is looked for after EditSubItem() has opened the cell; EndEditing(TRUE)
        // then closes it with the new text.
        auto* pEditor = pList->GetWidget()->findChild<QLineEdit*>();
        ASSERT_NE(pEditor, nullptr);
        pEditor->setText(QString::fromUtf8(strUtf8.c_str()));
        pList->EndEditing(TRUE);
    };
}

CDialogScript CMaintainFixture::ChooseFirstPart()
{
    return CDialogScript()
        .Call(
            [](CDialog* pDlg)
            {
                auto* pList = static_cast<CListCtrl*>(pDlg->GetDlgItem(CSelectPart::IDC_PART_LIST));
                ASSERT_NE(pList, nullptr);
                ASSERT_GT(pList->GetItemCount(), 0);
                // The second argument is the new state, the third the mask of bits to change, so
                // other state bits stay as they were.
                pList->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
            })
        .Press(IDOK);
}
