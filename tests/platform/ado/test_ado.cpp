#include "platform/ado.h"

#include "testsupport/dbparam.h"

#include <arpa/inet.h>
#include <chrono>
#include <thread>
#include <sstream>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
class AdoTest : public CDbTest
{
protected:
    _ConnectionPtr Db() { return Inst().Connection(); }

    // Collects the first column of each row, whatever else the statement selects. A NULL arrives
    // as empty text, because GetText makes no difference between them.
    std::vector<CString> ReadColumn(const CSqlStatement& statement)
    {
        std::vector<CString> values;
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(statement, Db(), adOpenForwardOnly, adLockReadOnly, adCmdUnspecified);
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            values.push_back(pRecordset->GetText(0));
        pRecordset->Close();
        return values;
    }
};

TEST_P(AdoTest, TextsSurviveTheRoundTripThroughTheDatabaseUnchanged)
{
    const char* const kTexts[] = {
        "",                           // empty text, not NULL
        "plain ASCII",                //
        "设计视图",                   // GBK double-byte characters
        "A\\B\\",                     // path separators
        "禱確",                       // trail bytes 0x5C ('\') and 0x5F ('_')
        "x'); DROP TABLE QvUser; --", // a value is never part of the statement text
        "100%_!",                     // LIKE wildcards are plain characters in equality
    };
    for (const char* pszText : kTexts)
    {
        SCOPED_TRACE(pszText);
        // The table is emptied first, so the row read back can only be the one this pass inserted.
        Db()->Execute({"DELETE FROM ViewManage"});
        Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {pszText, pszText}});
        // The text is bound in the lookup as well as in the insert, so finding the row also shows
        // that the database compares it as the same value.
        const std::vector<CString> back =
            ReadColumn({"SELECT ViewPrompt FROM ViewManage WHERE ViewName = ?", {pszText}});
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], CString(pszText));
    }
    EXPECT_EQ(Inst().QueryCount({"SELECT count(*) FROM ViewManage WHERE ViewPrompt IS NULL"}), 0);
    EXPECT_EQ(Inst().QueryCount({"SELECT count(*) FROM QvUser"}), 0); // the table is still there
}

TEST_P(AdoTest, NullReadsAsEmptyTextAndIsMarkedNull)
{
    // ViewPrompt is left out of the insert, which makes it NULL.
    Db()->Execute({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"v"}});
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open({"SELECT ViewName, ViewPrompt FROM ViewManage"}, Db());
    ASSERT_FALSE(pRecordset->IsEOF());
    // The variant keeps the difference between NULL and empty text; the two text conversions below
    // drop it.
    EXPECT_TRUE(pRecordset->GetCollect("ViewPrompt").IsNull());
    EXPECT_EQ(AdoVariantToText(pRecordset->GetCollect("ViewPrompt")), CString());
    EXPECT_EQ(pRecordset->GetText(1), CString());
    EXPECT_EQ(pRecordset->GetText(0), CString("v"));
}

TEST_P(AdoTest, FieldsAreFoundByNameIgnoringCaseAndByPosition)
{
    Db()->Execute({"INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)", {"名称", "提示"}});
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open({"SELECT ViewName, ViewPrompt FROM ViewManage"}, Db());
    EXPECT_EQ(pRecordset->GetFieldCount(), 2);
    EXPECT_EQ(pRecordset->GetCollect("viewprompt").ToText(), CString("提示"));
    EXPECT_EQ(pRecordset->GetCollect("VIEWNAME").ToText(), CString("名称"));
    EXPECT_EQ(pRecordset->GetCollect(1).ToText(), CString("提示"));
    // An unknown name and a position past the last field both throw. With two fields the valid
    // positions are 0 and 1, so 2 is the first bad one.
    EXPECT_THROW(pRecordset->GetCollect("NoSuchField"), _com_error);
    EXPECT_THROW(pRecordset->GetCollect(2), _com_error);
}

TEST_P(AdoTest, NumbersComeBackAsNumbers)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open({"SELECT count(*) FROM ViewManage"}, Db());
    const _variant_t count = pRecordset->GetCollect(0);
    // The count must arrive as a 64-bit integer and not as text, while ToText still gives its
    // decimal form.
    EXPECT_EQ(count.vt, VT_I8);
    EXPECT_EQ(count.ToInt64(), 0);
    EXPECT_EQ(count.ToText(), CString("0"));
}

TEST_P(AdoTest, ReadsEveryRowForwardOnlyAndStopsAtTheEnd)
{
    const int kRows = 5000;
    Db()->BeginTrans();
    // ExecuteMany asks the callback for the values of one run at a time until it returns false.
    // Here n goes from 0 to 4999, and the call that finds n at 5000 ends the work without adding a
    // row, so the result is 5000.
    long nRuns =
        Db()->ExecuteMany("INSERT INTO ViewManage (ViewName, ViewPrompt) VALUES (?, ?)",
                          [n = 0](std::vector<CString>& values) mutable
                          {
                              if (n >= kRows)
                                  return false;
                              // The zero padding makes text order equal to number order: 00009
                              // sorts before 00010, while an unpadded 10 would sort before 9. The
                              // ORDER BY below relies on this.
                              values = {CString::Formatted("视图%05d", n), CString::Formatted("%d", n)};
                              ++n;
                              return true;
                          });
    Db()->CommitTrans();
    EXPECT_EQ(nRuns, kRows);
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open({"SELECT ViewName FROM ViewManage ORDER BY ViewName"}, Db());
    int nRead = 0;
    // EXPECT_EQ evaluates its arguments once, so nRead moves on by exactly one per row. A skipped,
    // repeated or misplaced row breaks the comparison.
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        EXPECT_EQ(pRecordset->GetText(0), CString::Formatted("视图%05d", nRead++));
    EXPECT_EQ(nRead, kRows);
    pRecordset->MoveNext(); // past the end stays at the end
    EXPECT_TRUE(pRecordset->IsEOF());
    pRecordset->Close();
    EXPECT_EQ(pRecordset->GetState(), adStateClosed);
    // Moving past the end is harmless only while the recordset is open; after Close the same call
    // throws.
    EXPECT_THROW(pRecordset->MoveNext(), _com_error);
}

TEST_P(AdoTest, FailingStatementsThrowWithTheDriverText)
{
    // A plain try block is used because the contents of the error are checked, not just its type.
    try
    {
        Db()->Execute({"INSERT INTO NoSuchTable (a) VALUES (?)", {"x"}});
        FAIL() << "no error";
    }
    catch (const _com_error& e)
    {
        EXPECT_FALSE(e.Description().IsEmpty());
        // The source is the statement with its placeholder, so the bound value "x" does not appear
        // in it.
        EXPECT_EQ(e.Source(), CString("INSERT INTO NoSuchTable (a) VALUES (?)"));
    }
    _RecordsetPtr pRecordset = ADORecordset::Create();
    EXPECT_THROW(pRecordset->Open({"SELECT nothing FROM NoSuchTable"}, Db()), _com_error);
    // A failed Open leaves the recordset closed and at its end, so a read loop over it would do
    // nothing.
    EXPECT_EQ(pRecordset->GetState(), adStateClosed);
    EXPECT_TRUE(pRecordset->IsEOF());
    EXPECT_THROW(pRecordset->Open({"SELECT 1"}, _ConnectionPtr()), _com_error);
}

// The server's SQLSTATE comes with the error, by every way a statement runs, so that a caller can
// tell a refusal from other failures without reading the driver's words; SQLite has none.
TEST_P(AdoTest, FailingStatementsCarryTheServersSqlState)
{
    // 42P01 is PostgreSQL's code for an undefined table. The other database is expected to give
    // empty text.
    const CString strExpected = GetParam() == CTestDb::Postgres ? CString("42P01") : CString();
    const auto state = [](const std::function<void()>& run)
    {
        try
        {
            run();
        }
        catch (const _com_error& e)
        {
            return e.SqlState();
        }
        // Success needs a text of its own: an empty result already means a failure without a
        // SQLSTATE.
        return CString("no error");
    };
    // The three calls take different ways to the same missing table: Execute with a bound value,
    // Execute without one, and a recordset's Open.
    EXPECT_EQ(state([&] { Db()->Execute({"INSERT INTO NoSuchTable (a) VALUES (?)", {"x"}}); }), strExpected);
    EXPECT_EQ(state([&] { Db()->Execute({"DELETE FROM NoSuchTable"}); }), strExpected);
    EXPECT_EQ(state([&] { ADORecordset::Create()->Open({"SELECT a FROM NoSuchTable WHERE a = ?", {"x"}}, Db()); }),
              strExpected);
    // The first CREATE must succeed, so that the same statement two lines on fails as a duplicate,
    // which is 42P07 in PostgreSQL.
    EXPECT_EQ(state([&] { Db()->Execute({"CREATE TABLE Twice (a TEXT)"}); }), CString("no error"));
    const CString strDuplicate = GetParam() == CTestDb::Postgres ? CString("42P07") : CString();
    EXPECT_EQ(state([&] { Db()->Execute({"CREATE TABLE Twice (a TEXT)"}); }), strDuplicate);
}

TEST_P(AdoTest, RollbackDiscardsAndCommitKeeps)
{
    Db()->BeginTrans();
    Db()->Execute({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"gone"}});
    Db()->RollbackTrans();
    Db()->BeginTrans();
    Db()->Execute({"INSERT INTO ViewManage (ViewName) VALUES (?)", {"kept"}});
    Db()->CommitTrans();
    // The whole column is compared, so a surviving "gone" fails the test just as a missing "kept"
    // does.
    EXPECT_EQ(ReadColumn({"SELECT ViewName FROM ViewManage"}), std::vector<CString>{"kept"});
}

TEST_P(AdoTest, ExecuteAnswersTheNumberOfRowsChanged)
{
    for (const char* pszName : {"a", "b", "c"})
        Db()->Execute({"INSERT INTO ViewManage (ViewName) VALUES (?)", {pszName}});
    // Of the rows a, b and c the condition leaves out a, so two are changed. Matching no row, as
    // in the DELETE, answers 0 and is not an error.
    EXPECT_EQ(Db()->Execute({"UPDATE ViewManage SET ViewPrompt = ? WHERE ViewName <> ?", {"p", "a"}}), 2);
    EXPECT_EQ(Db()->Execute({"DELETE FROM ViewManage WHERE ViewName = ?", {"none"}}), 0);
}

QV_INSTANTIATE_DB_TEST(AdoTest);

TEST(AdoSqlite, AMissingFileIsAnErrorAndIsNotCreated)
{
    // The process id keeps runs at the same time from sharing a file name.
    const std::string file = "/tmp/qvado-missing-" + std::to_string(getpid()) + ".sqlite";
    CAdoConnectInfo info;
    info.strSqliteFile = CString(file);
    _ConnectionPtr pConnection = ADOConnection::Create();
    EXPECT_THROW(pConnection->Open(info), _com_error);
    EXPECT_EQ(pConnection->GetState(), adStateClosed);
    // SQLite by default creates a missing database when it opens one, so the absence of the file
    // has to be checked as well as the exception.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_THROW(pConnection->Execute({"SELECT 1"}), _com_error);
}

// A loopback port with a listener that takes connections and never answers (0 binds none).
class CSilentServer
{
public:
    explicit CSilentServer(bool bListen)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The port was left at 0, which lets the system pick a free one; getsockname then tells
        // which it was.
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
        // Once the socket listens, the system completes connections by itself, without any accept,
        // so a client connects and then waits for a reply. Without listen the port stays reserved
        // by the bind, but connecting to it is refused.
        if (bListen)
            ::listen(m_fd, 8);
    }
    ~CSilentServer() { ::close(m_fd); }
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// Tries one connection that is expected to fail and returns the seconds it took. strError is set
// only when Open throws, so a caller that reuses the variable must empty it first.
double OpenPostgresSeconds(const char* pszHost, int nPort, CString& strError)
{
    CAdoConnectInfo info;
    info.driver = CAdoDriver::Postgres;
    info.strHost = pszHost;
    info.nPort = nPort;
    info.strDatabase = "pdm";
    info.strUser = "nobody";
    _ConnectionPtr pConnection = ADOConnection::Create();
    // The steady clock is not moved by changes to the system time, so the measured span stays
    // true.
    const auto started = std::chrono::steady_clock::now();
    try
    {
        pConnection->Open(info);
    }
    catch (const _com_error& e)
    {
        strError = e.Description();
    }
    EXPECT_EQ(pConnection->GetState(), adStateClosed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A server that never answers costs one timeout of a few seconds, even under a name with several
// addresses (localhost: ::1 refuses, 127.0.0.1 takes the connection and stays silent).
TEST(AdoPostgres, AServerThatNeverAnswersIsOneAttemptWithAClearMessage)
{
    CSilentServer server(true);
    CString strError;
    const double dSeconds = OpenPostgresSeconds("localhost", server.Port(), strError);
    EXPECT_GE(strError.Find("在 5 秒内没有应答"), 0) << strError.GetString();
    EXPECT_GE(strError.Find(CString::Formatted("端口 %d", server.Port())), 0) << strError.GetString();
    EXPECT_LT(dSeconds, 9.0);
}

TEST(AdoPostgres, ARefusedOrUnknownServerIsNamedAtOnce)
{
    CSilentServer closed(false);
    CString strError;
    EXPECT_LT(OpenPostgresSeconds("127.0.0.1", closed.Port(), strError), 2.0);
    EXPECT_GE(strError.Find("拒绝连接"), 0) << strError.GetString();
    strError.Empty();
    OpenPostgresSeconds("no-such-host.invalid", 5432, strError);
    EXPECT_GE(strError.Find("名称无法解析"), 0) << strError.GetString();
}

TEST(AdoPointer, CopiesShareOneObjectAndReleaseEmptiesOnlyItself)
{
    _ConnectionPtr a = ADOConnection::Create();
    _ConnectionPtr b = a;
    EXPECT_EQ(a.GetInterfacePtr(), b.GetInterfacePtr());
    a.Release();
    EXPECT_TRUE(a == nullptr);
    ASSERT_TRUE(b != nullptr);
    EXPECT_EQ(b->GetState(), adStateClosed); // still alive through b
    EXPECT_THROW(a->GetState(), _com_error); // a null pointer is an error, not a crash
}
} // namespace

// The server restarts under an open connection: outside a transaction the next statement opens it
// again; inside one every later statement fails until the transaction ends, so nothing of it can
// commit on its own over a new session.
TEST(AdoPostgres, ALostConnectionIsOpenedAgainOnlyOutsideATransaction)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    CPostgresServer* pServer = CPostgresServer::Shared();
    _ConnectionPtr db = inst.Connection();
    const auto count = [&] { return inst.QueryCount({"SELECT count(*) FROM QvUser"}); };
    const auto insert = [&](const char* pszLogin) {
        db->Execute({"INSERT INTO QvUser (LogName, UserName) VALUES (?, ?)", {pszLogin, pszLogin}});
    };

    // The transaction holds one row before the server goes down, so there is something that must
    // not survive.
    db->BeginTrans();
    insert("before");
    ASSERT_TRUE(pServer->Halt());
    ASSERT_TRUE(pServer->Resume());
    // This statement meets the lost connection. The next one would succeed if the connection were
    // quietly opened again, and its row would then be saved without "before".
    EXPECT_THROW(insert("lost"), _com_error);
    EXPECT_THROW(insert("after"), _com_error) << "no new session inside the transaction";
    // Commit has to fail, since the work it should save is gone. Rollback is accepted and ends the
    // transaction, which allows the connection to be used again.
    EXPECT_THROW(db->CommitTrans(), _com_error);
    EXPECT_NO_THROW(db->RollbackTrans());

    ASSERT_TRUE(inst.Reconnect()) << inst.Error();
    // None of "before", "lost" and "after" may be there; the count of 1 at the end is "next"
    // alone.
    EXPECT_EQ(count(), 0) << "nothing of the transaction was saved";
    EXPECT_NO_THROW(insert("next")) << "outside a transaction the connection is opened again";
    EXPECT_EQ(count(), 1);
}

// A server that wants a password nobody gave: the message says where libpq looks for one, before
// the server's own words. The shared server asks one role only for a password, for this test.
TEST(AdoPostgres, AMissingPasswordNamesThePasswordFileAndTheVariable)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CPostgresServer* pServer = CPostgresServer::Shared();
    ASSERT_TRUE(pServer->CreateRole("qv_needs_password"));
    ASSERT_TRUE(pServer->Psql("postgres", "ALTER ROLE qv_needs_password PASSWORD 'secret'"));
    std::string strFile, strLines;
    ASSERT_TRUE(pServer->Psql("postgres", "SHOW hba_file", &strFile));
    strFile = strFile.substr(0, strFile.find('\n'));
    ASSERT_TRUE(pServer->Psql("postgres", "SELECT pg_read_file('" + strFile + "')", &strLines));
    // The file as lines, one row each, written back without quoting or escapes.
    const auto writeHba = [&](const std::string& strFirst)
    {
        std::string strRows = "'" + strFirst + "'";
        std::istringstream lines(strLines);
        for (std::string strLine; std::getline(lines, strLine);)
            if (!strLine.empty())
                strRows += ", $hba$" + strLine + "$hba$";
        return pServer->Psql("postgres", "COPY (SELECT unnest(ARRAY[" + strRows + "])) TO '" + strFile +
                                             "' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02'); "
                                             "SELECT pg_reload_conf()");
    };
    ASSERT_TRUE(writeHba("host all qv_needs_password 127.0.0.1/32 scram-sha-256"));
    setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    const char* pszPassword = std::getenv("PGPASSWORD");
    const std::string strSaved = pszPassword ? pszPassword : "";
    unsetenv("PGPASSWORD");
    CAdoConnectInfo info;
    info.driver = CAdoDriver::Postgres;
    info.strHost = "127.0.0.1";
    info.nPort = pServer->Port();
    info.strDatabase = "postgres";
    info.strUser = "qv_needs_password";
    CString strError;
    // The reload takes effect a moment later.
    for (int i = 0; i < 50 && strError.IsEmpty(); ++i)
    {
        _ConnectionPtr pConnection = ADOConnection::Create();
        try
        {
            pConnection->Open(info);
            pConnection->Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        catch (const _com_error& e)
        {
            strError = e.Description();
        }
    }
    EXPECT_TRUE(writeHba("# the line of the password test was here"));
    unsetenv("PGPASSFILE");
    if (pszPassword)
        setenv("PGPASSWORD", strSaved.c_str(), 1);
    const int nAdvice = strError.Find("~/.pgpass");
    EXPECT_GE(nAdvice, 0) << strError.ToUtf8();
    EXPECT_GT(strError.Find("PGPASSWORD"), 0) << strError.ToUtf8();
    EXPECT_GT(strError.Find("no password supplied"), nAdvice) << strError.ToUtf8();
}
