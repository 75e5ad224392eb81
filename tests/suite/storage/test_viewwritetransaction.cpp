// The write transaction's holds on a real installation, on SQLite and on PostgreSQL.
#include "dbconnect/qvdbconnect.h"
#include "storage/viewwritetransaction.h"
#include "testsupport/dbparam.h"

namespace
{
class ViewWriteTransactionTest : public CDbTest
{
protected:
    // A connected object of the test's installation (never deleted, like every client's).
    CQVDBConnect* Connected()
    {
        auto* pConnect = new CQVDBConnect;
        EXPECT_TRUE(pConnect->Init()) << pConnect->GetLastError().ToUtf8();
        EXPECT_TRUE(pConnect->ConnectPDM()) << pConnect->GetLastError().ToUtf8();
        return pConnect;
    }
};

// A write on many places at once holds each item on their ways, also in the last of the several
// statements of a depth, and names the first one that is gone.
TEST_P(ViewWriteTransactionTest, HoldPlacesHoldsEveryItemOnTheWaysAndNamesOneThatIsGone)
{
    const CString strView = "设计视图";
    Inst().AddView(strView, "设计");
    std::vector<CString> places;
    for (int i = 0; i < 1100; ++i) // three statements' worth at each depth
    {
        const CString strTop = CString::Formatted("A%04d", i);
        Inst().AddItem(strView, strView, strTop);
        Inst().AddItem(strView, strTop + "\\", "k");
        places.push_back(strTop + "\\k\\");
    }
    struct
    {
        const char* pszName;
        const char* pszExtra; // one more place, or null
        CViewWriteTransaction::EHold hold;
        const char* pszGone;
    } const kCases[] = {
        {"every item there", nullptr, CViewWriteTransaction::HOLD_OK, ""},
        {"another letter case", "a0007\\K\\", CViewWriteTransaction::HOLD_OK, ""},
        {"a top-level item gone", "Z\\k\\", CViewWriteTransaction::HOLD_GONE, "Z\\"},
        {"a deeper one gone, held last", "A1099\\gone\\", CViewWriteTransaction::HOLD_GONE, "A1099\\gone\\"},
    };
    CQVDBConnect* pConnect = Connected();
    // The last item of the last statement at each depth, as another writer would change it.
    const CSqlStatement lockedLast[] = {{"SELECT Code FROM QvresAll_View WHERE ViewName = ? AND PathName = ? "
                                         "AND Code = 'A1099' FOR UPDATE NOWAIT",
                                         {strView, strView}},
                                        {"SELECT Code FROM QvresAll_View WHERE ViewName = ? AND PathName = "
                                         "'A1099\\' AND Code = 'k' FOR UPDATE "
                                         "NOWAIT",
                                         {strView}}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<CString> held = places;
        if (c.pszExtra)
            held.push_back(c.pszExtra);
        CViewWriteTransaction transaction(pConnect);
        ASSERT_TRUE(transaction.Begin());
        CString strGone;
        EXPECT_EQ(transaction.HoldPlaces(strView, held, &strGone), c.hold) << transaction.GetError().ToUtf8();
        EXPECT_EQ(strGone, CString(c.pszGone));
        if (!IsSqlite() && c.hold == CViewWriteTransaction::HOLD_OK)
        {
            for (const CSqlStatement& statement : lockedLast)
                EXPECT_THROW(ADORecordset::Create()->Open(statement, Inst().Connection()), _com_error)
                    << "not held: " << statement.strText.ToUtf8();
            transaction.Rollback();
            for (const CSqlStatement& statement : lockedLast)
                EXPECT_NO_THROW(ADORecordset::Create()->Open(statement, Inst().Connection()));
        }
    }
}

QV_INSTANTIATE_DB_TEST(ViewWriteTransactionTest);
} // namespace
