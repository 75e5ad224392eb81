// The rights dialog of a view: who holds "维护" until when; grant, change the end date, revoke;
// read-only for users who may not manage views.
#include "resource/qvresourcemanage.h"
#include "resource/qvresourcemanagedlg.h"

#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "testsupport/dbparam.h"
#include "user/user.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The grants are seeded, changed and read back for this view. Stored filters on it, so a grant on
// another view never shows up there.
constexpr const char* kView = "设计视图";
using Dlg = CQVResourceManageDlg;

// The tests run once per database. SetUp stores the grants, Run drives the real dialog through a
// script, and the outcome is read either from the open dialog with Listed or from the table with
// Stored.
class ResourceManageTest : public CDbTest
{
protected:
    void SetUp() override
    {
        CDbTest::SetUp();
        // A skip in the base class does not end this function by itself, so it must return before
        // using the installation.
        if (IsSkipped())
            return;
        AfxEnsureApplication();
        // Clears the dialogs and message boxes recorded so far, because the tests count them from
        // zero.
        CAutomation::Reset();
        m_strLogin = Inst().CurrentLogin();
        Inst().AddUser(m_strLogin, "本人");
        Inst().AddUser("li", "李四");
        Inst().AddUser("wang", "王五");
        Inst().AddUser("zhao", "赵六");
        // Four grants are stored, but only li and wang hold "维护" on this view. The untouched state
        // is therefore "li:20261231" and "wang:", an empty date meaning no end. The two rows of
        // zhao must neither be listed nor changed.
        Inst().AddViewRight(kView, "li", "维护", "20261231");
        Inst().AddViewRight(kView, "wang", "维护", "");
        Inst().AddViewRight(kView, "zhao", "查看", "");      // another kind of right
        Inst().AddViewRight("工艺视图", "zhao", "维护", ""); // another view
    }
    // The set-up leaves this right out, so the dialog is read-only by default. A test that changes
    // grants must call this before Run.
    void MayManage() { Inst().AddRight(m_strLogin, "视图管理"); }

    // The grants of the view as "login:end" in login order.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> rows;
        _RecordsetPtr pRows = ADORecordset::Create();
        // Reads the table itself and not the dialog's list, so it shows what was really saved. The
        // sort order lets tests compare whole vectors and take li as the first row.
        pRows->Open({"SELECT UserName, EndDate FROM ViewRightManage WHERE ViewName = ? AND RightType = ? "
                     "ORDER BY UserName",
                     {kView, "维护"}},
                    Inst().Connection());
        for (; !pRows->IsEOF(); pRows->MoveNext())
            rows.push_back(pRows->GetText(0).ToStdString() + ":" + pRows->GetText(1).ToStdString());
        return rows;
    }
    // The dialog's list as "login|name|end" rows.
    static std::vector<std::string> Listed(Dlg* pDlg)
    {
        std::vector<std::string> rows;
        CListCtrl& list = pDlg->m_listRights;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, 0).ToStdString() + "|" + list.GetItemText(i, 1).ToStdString() +
                           "|" + list.GetItemText(i, 2).ToStdString());
        return rows;
    }
    // Compares the whole cell with the login and gives -1 if the login is not listed.
    static int RowOf(Dlg* pDlg, const char* pszLogin)
    {
        for (int i = 0; i < pDlg->m_listRights.GetItemCount(); ++i)
            if (pDlg->m_listRights.GetItemText(i, 0) == pszLogin)
                return i;
        return -1;
    }
    // Entries look like "li (李四)", so the login has to stand at position 0. The first match wins,
    // which means that no test login may be the beginning of another one.
    static int UserEntryOf(Dlg* pDlg, const char* pszLogin)
    {
        for (int i = 0; i < pDlg->m_comboUser.GetCount(); ++i)
            if (pDlg->m_comboUser.GetLBText(i).Find(pszLogin) == 0)
                return i;
        return -1;
    }
    // Opens the dialog through ManagerRight with the actions, then closes it.
    void Run(std::function<void(CDialogScript&)> actions)
    {
        CDialogScript script;
        // The actions only record steps at this point. Calls inside the script run later, while
        // ManagerRight has the dialog open, so results must be carried out through captured
        // variables.
        actions(script);
        // Added after the test's own steps, so the dialog ends and ManagerRight can return.
        script.Press(IDCANCEL);
        // Must be queued before ManagerRight, which does not come back until the dialog is closed.
        CAutomation::ScriptNextDialog(Dlg::IDD, script);
        CQVResourceManage().ManagerRight(kView);
        // ASSERT, because back() on an empty list would be undefined.
        ASSERT_FALSE(CAutomation::Dialogs().empty());
        EXPECT_EQ(CAutomation::Dialogs().back().nResult, IDCANCEL);
    }
    static std::function<void(CDialog*)> SelectRow(const char* pszLogin)
    {
        // The lambda keeps the pointer and not the text, so the login must outlive the script;
        // string literals do.
        return [pszLogin](CDialog* p)
        {
            auto* pDlg = static_cast<Dlg*>(p);
            // Sets the selection directly, without a mouse click. The tests that use it fill in
            // the date field themselves.
            pDlg->m_listRights.SetItemState(RowOf(pDlg, pszLogin), LVIS_SELECTED, LVIS_SELECTED);
        };
    }
    static std::function<void(CDialog*)> ChooseUser(const char* pszLogin)
    {
        return [pszLogin](CDialog* p)
        {
            auto* pDlg = static_cast<Dlg*>(p);
            pDlg->m_comboUser.ChooseEntry(UserEntryOf(pDlg, pszLogin));
        };
    }

    CString m_strLogin;
};
} // namespace

TEST_P(ResourceManageTest, ListsTheMaintainersOfTheViewWithTheirEndDates)
{
    Inst().AddUser("sun"); // no name: stored as the login, as the tools of before did
    Inst().AddViewRight(kView, "sun", "维护", "");
    std::vector<std::string> listed;
    // Starts with the opposite of the expected value, so the test also fails if the scripted call
    // never runs.
    BOOL bMayChange = TRUE;
    Run(
        [&](CDialogScript& s)
        {
            s.Call(
                [&](CDialog* p)
                {
                    // Copied while the dialog is open; its list is gone once Run returns.
                    listed = Listed(static_cast<Dlg*>(p));
                    bMayChange = static_cast<Dlg*>(p)->MayChange();
                });
        });
    // The name column shows names only, never the login again.
    const std::vector<std::string> expected{CString("li|李四|20261231").ToStdString(),
                                            CString("sun||不限").ToStdString(),
                                            CString("wang|王五|不限").ToStdString()};
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(bMayChange) << "no view management right";
    EXPECT_EQ(CAutomation::Dialogs().back().strCaption, CString("视图维护权限管理"));
}

TEST_P(ResourceManageTest, GrantingAddsAUserOrChangesTheEndDateOfAnExistingGrant)
{
    MayManage();
    Run(
        [&](CDialogScript& s)
        {
            // No user has been chosen yet, so this press must store nothing and cause the single
            // message box expected below.
            s.SetText(Dlg::IDC_RIGHT_DATE, "20270101").Press(Dlg::IDC_RIGHT_GRANT); // nobody chosen
            // On this view zhao has no "维护" grant, so this adds a row, whereas the next two steps
            // change existing ones.
            s.Call(ChooseUser("zhao")).SetText(Dlg::IDC_RIGHT_DATE, "20270101").Press(Dlg::IDC_RIGHT_GRANT);
            // The blanks around the date must be dropped before it is checked and stored. 2028 is
            // a leap year, so February 29 is a real day.
            s.Call(ChooseUser("li")).SetText(Dlg::IDC_RIGHT_DATE, " 20280229 ").Press(Dlg::IDC_RIGHT_GRANT);
            // An empty date is allowed and leaves the grant without an end.
            s.Call(ChooseUser("wang")).SetText(Dlg::IDC_RIGHT_DATE, "").Press(Dlg::IDC_RIGHT_GRANT);
        });
    EXPECT_EQ(Stored(), (std::vector<std::string>{"li:20280229", "wang:", "zhao:20270101"}));
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strText, CString("请先选择要授权的用户..."));
    // The grant of "维护" must not replace the "查看" right that zhao holds on the same view.
    EXPECT_EQ(Inst().QueryCount({"SELECT count(*) FROM ViewRightManage WHERE UserName = ? AND RightType = ?",
                                 {"zhao", "查看"}}),
              1)
        << "the other kind of right stays";
}

TEST_P(ResourceManageTest, ChangingTheEndDateAcceptsOnlyRealDays)
{
    MayManage();
    const struct
    {
        // The cases lie on the edges: February 29 in 2024 and in 2023, month 13, April 31, seven
        // and nine digits, dashes, letters, and the lower limit, where 18991231 fails and 19000101
        // passes. An empty text is valid.
        const char* pszDate;
        bool bValid;
    } kCases[] = {{"20270315", true},  {"", true},           {"20240229", true},  {"20230229", false},
                  {"20261301", false}, {"20260431", false},  {"2026123", false},  {"2026-1-1", false},
                  {"abcdefgh", false}, {"202612311", false}, {"00001231", false}, {"18991231", false},
                  {"19000101", true}};
    for (const auto& c : kCases)
    {
        // Each round counts its own message boxes, so those of the round before are cleared.
        CAutomation::Reset();
        // Puts the starting date back, so that a refused date can be recognised by the unchanged
        // 20261231.
        Inst().Execute({"UPDATE ViewRightManage SET EndDate = ? WHERE UserName = ?", {"20261231", "li"}});
        Run(
            [&](CDialogScript& s) {
                s.Call(SelectRow("li")).SetText(Dlg::IDC_RIGHT_DATE, c.pszDate).Press(Dlg::IDC_RIGHT_CHANGE);
            });
        // For "20230229" this gives "li:20261231", the old value; for "20240229" it gives
        // "li:20240229".
        const std::string strExpected = std::string("li:") + (c.bValid ? c.pszDate : "20261231");
        EXPECT_EQ(Stored().front(), strExpected) << c.pszDate;
        // A refused date brings exactly one message, an accepted one none.
        EXPECT_EQ(CAutomation::MessageBoxes().size(), c.bValid ? 0u : 1u) << c.pszDate;
        // The check is also called directly, so the dialog and the function must agree on every
        // case.
        EXPECT_EQ(Dlg::IsValidEndDate(c.pszDate), c.bValid) << c.pszDate;
    }
}

TEST_P(ResourceManageTest, RevokingAsksFirstAndRemovesOnlyThatGrant)
{
    MayManage();
    // The answers are used up in this order: the first revoke is declined, the second confirmed.
    CAutomation::AnswerNextMessageBox(IDNO);
    CAutomation::AnswerNextMessageBox(IDYES);
    Run(
        [&](CDialogScript& s)
        {
            s.Call(SelectRow("wang")).Press(Dlg::IDC_RIGHT_REVOKE); // no
            s.Call(SelectRow("wang")).Press(Dlg::IDC_RIGHT_REVOKE); // yes
            // The revoked row was the selected one. With no selection left, this press leads to
            // the third message box and changes nothing.
            s.Press(Dlg::IDC_RIGHT_CHANGE);                         // nothing selected any more
        });
    EXPECT_EQ(Stored(), (std::vector<std::string>{"li:20261231"}));
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 3u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].Buttons(), MB_YESNO);
    EXPECT_EQ(CAutomation::MessageBoxes()[2].strText, CString("请先在列表中选择一个用户..."));
    for (const auto& box : CAutomation::MessageBoxes())
        EXPECT_EQ(box.strCaption, CString("操作提示"));
    // Both rights of zhao, the other kind and the one on the other view, must survive the revoke.
    EXPECT_EQ(Inst().QueryCount({"SELECT count(*) FROM ViewRightManage WHERE UserName = ?", {"zhao"}}), 2);
}

// MayManage is not called here, so the current user is registered but lacks the right.
TEST_P(ResourceManageTest, WithoutTheViewManagementRightNothingCanBeChanged)
{
    std::vector<bool> enabled;
    bool bNoteShown = false;
    Run(
        [&](CDialogScript& s)
        {
            s.Call(
                 [&](CDialog* p)
                 {
                     for (UINT nID : {Dlg::IDC_RIGHT_USER, Dlg::IDC_RIGHT_DATE, Dlg::IDC_RIGHT_GRANT,
                                      Dlg::IDC_RIGHT_CHANGE, Dlg::IDC_RIGHT_REVOKE})
                         enabled.push_back(p->GetDlgItem(nID)->IsWindowEnabled() != FALSE);
                     // isHidden asks whether the note itself was hidden. isVisible would be false
                     // for every control as long as the dialog is not shown.
                     bNoteShown = !p->GetDlgItem(Dlg::IDC_RIGHT_NOTE)
                                       ->GetWidget()
                                       ->isHidden(); // the dialog is not shown yet
                 })
                .Call(SelectRow("li"))
                .Press(Dlg::IDC_RIGHT_REVOKE)
                .Press(Dlg::IDC_RIGHT_GRANT);
        });
    // The length of five also proves that the scripted call ran and found each control.
    EXPECT_EQ(enabled, std::vector<bool>(5, false));
    EXPECT_TRUE(bNoteShown);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"li:20261231", "wang:"}));
    // The script notes a press on a disabled button as a failure, so the two refused presses,
    // revoke and grant, make two entries.
    EXPECT_EQ(CAutomation::Dialogs().back().failures.size(), 2u) << "disabled buttons cannot be pressed";
    EXPECT_TRUE(CAutomation::MessageBoxes().empty());
}

// A click on a row takes its user and end date into the fields below the list.
TEST_P(ResourceManageTest, ClickingARowTakesItsUserAndEndDate)
{
    MayManage();
    CString strDate;
    CString strUser;
    Run(
        [&](CDialogScript& s)
        {
            s.Call(
                 [&](CDialog* p)
                 {
                     auto* pDlg = static_cast<Dlg*>(p);
                     // The tree has to be shown before the row's rectangle is asked for, since the
                     // click needs a real position.
                     p->GetWidget()->show();
                     auto* pView = qobject_cast<QTreeWidget*>(pDlg->m_listRights.GetWidget());
                     QWidget* pViewport = pView->viewport();
                     // The row number in the list control serves as the index of the top-level
                     // item in the Qt tree behind it.
                     const QPoint pt = pView->visualItemRect(pView->topLevelItem(RowOf(pDlg, "li"))).center();
                     QMouseEvent press(QEvent::MouseButtonPress, pt, pViewport->mapToGlobal(pt),
                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                     // On release the left button is named as the cause but no longer counted as
                     // held, hence NoButton.
                     QMouseEvent release(QEvent::MouseButtonRelease, pt, pViewport->mapToGlobal(pt),
                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                     // sendEvent delivers at once, so both fields can be read right after the
                     // release.
                     QApplication::sendEvent(pViewport, &press);
                     QApplication::sendEvent(pViewport, &release);
                     p->GetDlgItemText(Dlg::IDC_RIGHT_DATE, strDate);
                     strUser = pDlg->m_comboUser.GetLBText(pDlg->m_comboUser.GetCurSel());
                 })
                .SetText(Dlg::IDC_RIGHT_DATE, "20991231")
                .Press(Dlg::IDC_RIGHT_GRANT);
        });
    EXPECT_EQ(strDate, CString("20261231"));
    EXPECT_EQ(strUser, CString("li (李四)"));
    // Only the date was typed and no user was chosen by the script, so the grant can reach li only
    // through the click.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"li:20991231", "wang:"}))
        << "the grant went to the clicked user";
}

// Supplies the databases for the TEST_P cases above; without it they would have no parameter to
// run with.
QV_INSTANTIATE_DB_TEST(ResourceManageTest);

// Without a registered user the dialog is read-only; the administrator's login needs no right.
TEST(ResourceManagePostgres, TheAdministratorInAnyLetterCaseMayChangeANobodyMayNot)
{
    if (!CPostgresServer::Available())
        GTEST_SKIP() << CPostgresServer::SkipReason();
    AfxEnsureApplication();
    const struct
    {
        // Three logins without a stored right: the administrator in mixed case may change grants,
        // a registered user may not, and neither may a login that is not registered.
        const char* pszRole;
        bool bRegistered;
        bool bMayChange;
    } kCases[] = {{"AdMin", true, true}, {"qv_clerk", true, false}, {"qv_nobody", false, false}};
    for (const auto& c : kCases)
    {
        // A new installation for each case, so the count of grants at the end starts from zero.
        CTestInstallation inst(CTestDb::Postgres);
        ASSERT_TRUE(inst.IsReady()) << inst.Error();
        ASSERT_TRUE(inst.UseDatabaseRole(c.pszRole));
        if (c.bRegistered)
            inst.AddUser(c.pszRole);
        // Gives the user box an entry in each case, even when the login itself is not registered.
        inst.AddUser("li");
        CAutomation::Reset();
        // Starts as the opposite of the expected value, so a call that never runs is noticed.
        bool bMayChange = !c.bMayChange;
        CAutomation::ScriptNextDialog(
            Dlg::IDD, CDialogScript()
                          .Call([&](CDialog* p) { bMayChange = static_cast<Dlg*>(p)->MayChange(); })
                          .Call(
                              [](CDialog* p)
                              {
                                  auto* pDlg = static_cast<Dlg*>(p);
                                  // Whichever user comes first will do, because only the number of
                                  // grants is checked.
                                  pDlg->m_comboUser.ChooseEntry(0);
                              })
                          .Press(Dlg::IDC_RIGHT_GRANT)
                          .Press(IDCANCEL));
        CQVResourceManage().ManagerRight(kView);
        EXPECT_EQ(bMayChange, c.bMayChange) << c.pszRole;
        // One grant if the button worked, none if it was disabled.
        EXPECT_EQ(inst.QueryCount({"SELECT count(*) FROM ViewRightManage"}), c.bMayChange ? 1 : 0)
            << c.pszRole;
    }
}

TEST(ResourceManageSqlite, WithoutADatabaseTheDialogSaysSoAndEndsAsCancelled)
{
    AfxEnsureApplication();
    CTestInstallation inst;
    ASSERT_TRUE(inst.IsReady()) << inst.Error();
    // The file is removed only after the installation has reported itself ready, so the dialog is
    // what meets the missing database.
    std::filesystem::remove(inst.Path("data/pdm.sqlite"));
    CAutomation::Reset();
    // No script is queued here: the dialog has to close by itself, and it must still be recorded
    // once, as cancelled, with one message box.
    CQVResourceManage().ManagerRight(kView);
    ASSERT_EQ(CAutomation::Dialogs().size(), 1u);
    EXPECT_EQ(CAutomation::Dialogs()[0].nResult, IDCANCEL);
    ASSERT_EQ(CAutomation::MessageBoxes().size(), 1u);
    EXPECT_EQ(CAutomation::MessageBoxes()[0].strCaption, CString("操作提示"));
}
