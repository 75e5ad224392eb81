/*
 * Checks how the login of the database connection becomes the current user with its rights, and
 * which reason is given when it does not. The UserTest cases run on SQLite and on PostgreSQL,
 * while the last two tests build an installation of one kind themselves. A user once found is kept
 * for the process, so changes to the tables show only after ForgetCurrentUser. Where no user is
 * found, GetLoginState tells an unregistered login, a failed read and a missing database apart.
 */
#include "user/user.h"

#include "dbconnect/qvdbconnect.h"
#include "testsupport/dbparam.h"

#include <filesystem>

namespace
{
class UserTest : public CDbTest
{
};

TEST_P(UserTest, AnUnregisteredLoginHasNoUser)
{
    // With another user registered the table is not empty, so the null below comes from comparing
    // logins.
    Inst().AddUser("somebody-else");
    EXPECT_EQ(GetCurrentUser(), nullptr);
    CString strReason;
    EXPECT_EQ(GetLoginState(&strReason), CLoginState::NotRegistered);
    EXPECT_EQ(strReason, Inst().CurrentLogin());
}

// A table that does not answer is a failed read, never an unregistered login.
TEST_P(UserTest, AFailedReadOfTheUserTablesIsNotAnUnregisteredLogin)
{
    // The tables are dropped in turn and stay dropped. In the first case the login's own row is
    // still there and only the rights cannot be read: that must give no user at all, not a user
    // without rights.
    const struct
    {
        const char* pszTable;
        const char* pszReason; // in the reason, letter case ignored
    } kCases[] = {{"QvUserRight", "qvuserright"}, {"QvUser", "qvuser"}};
    Inst().AddUser(Inst().CurrentLogin());
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszTable);
        ASSERT_TRUE(Inst().Execute(CSqlStatement(CString("DROP TABLE ") + c.pszTable)));
        ForgetCurrentUser();
        EXPECT_EQ(GetCurrentUser(), nullptr);
        CString strReason;
        EXPECT_EQ(GetLoginState(&strReason), CLoginState::ReadFailed);
        // PostgreSQL folds unquoted names to lower case, so the reason may spell the table
        // differently from the statement.
        strReason.MakeLower();
        EXPECT_GE(strReason.Find(c.pszReason), 0) << strReason.ToUtf8();
    }
}

TEST_P(UserTest, TheRegisteredLoginIsTheCurrentUserWithItsOwnRights)
{
    const CString strLogin = Inst().CurrentLogin();
    ASSERT_FALSE(strLogin.IsEmpty());
    Inst().AddUser(strLogin, "张工");
    Inst().AddRight(strLogin, "视图管理");
    Inst().AddUser("other");
    Inst().AddRight("other", "数据超级查看");

    CUser* pUser = GetCurrentUser();
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(pUser->GetLogName(), strLogin);
    EXPECT_EQ(pUser->GetUserName(), CString("张工"));
    EXPECT_EQ(GetCurrentUser(), pUser); // one object for the process
    // A right counts only under its full name: "视图" is the beginning of a right the user holds and
    // still gives 0. The right of the other user, an empty name and a null give 0 as well.
    const struct
    {
        const char* pszRight;
        int nExpected;
    } kCases[] = {{"视图管理", 1}, {"数据超级查看", 0}, {"视图", 0}, {"", 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(pUser->HasedRight(c.pszRight), c.nExpected) << c.pszRight;
    EXPECT_EQ(pUser->HasedRight(nullptr), 0);
}

TEST_P(UserTest, RightsAreTakenAtLogin)
{
    const CString strLogin = Inst().CurrentLogin();
    Inst().AddUser(strLogin);
    CUser* pUser = GetCurrentUser();
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(pUser->HasedRight("数据超级查看"), 0);
    Inst().AddRight(strLogin, "数据超级查看");
    EXPECT_EQ(pUser->HasedRight("数据超级查看"), 0); // the session keeps what it logged in with

    ForgetCurrentUser();
    CUser* pNext = GetCurrentUser();
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext->HasedRight("数据超级查看"), 1);

    Inst().Execute({"DELETE FROM QvUser"});
    ForgetCurrentUser();
    EXPECT_EQ(GetCurrentUser(), nullptr); // a removed user logs in no more
}

QV_INSTANTIATE_DB_TEST(UserTest);

TEST(UserPostgres, TheLoginIsTheSessionUserNotTheOsAccount)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    CTestInstallation inst(CTestDb::Postgres);
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    // The role changes while the OS account stays the same, so the two names can be told apart.
    ASSERT_TRUE(inst.UseDatabaseRole("qv_alice"));
    EXPECT_EQ(inst.CurrentLogin(), CString("qv_alice"));
    inst.AddUser("qv_bob");
    EXPECT_EQ(GetCurrentUser(), nullptr);
    // No ForgetCurrentUser is needed here: a lookup that found nobody is not kept, and the next
    // call finds the new row.
    inst.AddUser("qv_alice");
    EXPECT_EQ(AuthenticatedLogName(), CString("qv_alice"));
    CUser* pUser = GetCurrentUser();
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(pUser->GetLogName(), CString("qv_alice"));
}

TEST(UserSqlite, WithoutADatabaseThereIsNoUser)
{
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    inst.AddUser(inst.CurrentLogin());
    inst.AddRight(inst.CurrentLogin(), "视图管理");
    CUser* pUser = GetCurrentUser();
    ASSERT_NE(pUser, nullptr);
    ASSERT_EQ(pUser->HasedRight("视图管理"), 1);

    // The database goes away: the process's connection is dropped and the file is gone.
    CTestInstallation::ForgetProcessState();
    // The state is forgotten first, as the user found above would otherwise still be returned
    // without a look at the database.
    std::filesystem::remove(inst.Path("data/pdm.sqlite"));
    EXPECT_EQ(GetCurrentUser(), nullptr);
    CString strReason;
    EXPECT_EQ(GetLoginState(&strReason), CLoginState::NoDatabase);
    EXPECT_GE(strReason.Find("pdm.sqlite"), 0) << strReason.ToUtf8();
    // SQLite by default creates a missing file when it opens it; looking for a user must not leave
    // an empty database behind.
    EXPECT_FALSE(std::filesystem::exists(inst.Path("data/pdm.sqlite")));
}
} // namespace
