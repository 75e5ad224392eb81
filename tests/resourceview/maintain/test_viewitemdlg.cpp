// The item editor through the real module: its item numbers, its checks before saving, the
// captions of the extension values in the INI file, the radio buttons and what it loads.
#include "maintainfixture.h"

#include "common/selectpart.h"
#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace
{
// Section and keys of the four extension captions in the INI file. Index n of the keys is row n of
// the editor's extension list, so an edit of row 3 is read back through kCaptionKeys[3].
constexpr const char* kCaptionSection = "资源视图信息";
const char* const kCaptionKeys[4] = {"视图其他1", "视图其他2", "视图其他3", "视图其他4"};

// A check run inside the open editor.
std::function<void(CDialog*)> Inside(std::function<void(CDialog*, CListCtrl&)> check)
{
    // The check is captured by value: the returned function runs later, when the script reaches it
    // in the open editor, and Inside has long returned by then.
    return [check](CDialog* pDlg)
    {
        auto* pList = static_cast<CListCtrl*>(pDlg->GetDlgItem(IDC_ITEM_EXT_LIST));
        // A failed ASSERT leaves only this lambda. The check is skipped instead of working on a
        // null list, and the test itself goes on with whatever the check would have filled still
        // unset.
        ASSERT_NE(pList, nullptr);
        check(pDlg, *pList);
    };
}

// One text per row, top to bottom. Column 0 holds the captions, column 1 the values; an empty cell
// gives an empty string, so positions stay aligned with the rows.
std::vector<std::string> Column(CListCtrl& list, int nColumn)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
        texts.push_back(list.GetItemText(i, nColumn).ToStdString());
    return texts;
}
} // namespace

class ViewItemDlg : public CMaintainFixture
{
protected:
    std::string IniFile() const { return m_pInst->Path("yelt/spt/qvpdmcad.ini"); }
    std::string Caption(int n)
    {
        // "<missing>" keeps an absent key apart from a key with an empty text, so comparing
        // captions before and after also notices a key that was newly written.
        return ReadProfileText(kCaptionSection, kCaptionKeys[n], "<missing>", IniFile().c_str(), 260)
            .ToStdString();
    }
    std::vector<std::string> Captions()
    {
        std::vector<std::string> captions;
        for (int i = 0; i < 4; ++i)
            captions.push_back(Caption(i));
        return captions;
    }
    // New on the root item with this script; the editor's record.
    CDialogRecord NewOnRoot(CResourceMainView* pView, CDialogScript script)
    {
        // The root item is taken from the view, so the view must be open. The record's nResult
        // names the button that closed the editor: a script that presses IDOK and then IDCANCEL
        // ends with IDCANCEL only if OK left the editor open.
        return RunEditor(pView, pView->m_rootItem.GetItem(), kRootNew, std::move(script));
    }
};

// The number of a new item: the server date, then the smallest free sequence of that day over
// all views, at least four digits.
TEST_P(ViewItemDlg, NumbersTakeTheDaysFirstFreeSequence)
{
    struct CCase
    {
        const char* pszWhat;
        std::vector<std::string> stored; // the day's numbers, behind the date; "-" for the bare date
        const char* pszExpected;
    };
    std::vector<std::string> upToEleven;
    for (int i = 1; i <= 11; ++i)
        upToEleven.push_back(CString::Formatted("%04d", i).ToStdString());
    // 0001 to 0011 are taken, so 0012 would be free if "12ab" were ignored. Read as 12 it takes
    // that place, and the next number is 0013.
    std::vector<std::string> withLetters = upToEleven;
    withLetters.push_back("12ab");
    const std::vector<CCase> cases = {
        {"the first of the day", {}, "0001"},
        {"a gap is filled first", {"0001", "0002", "0004"}, "0003"},
        {"no gap: one past the top", {"0001", "0002", "0003"}, "0004"},
        {"digits then letters count as the digits", withLetters, "0013"},
        {"the bare date counts as 0", {"-", "0001"}, "0002"},
        {"unpadded numbers count by value", {"1", "02"}, "0003"},
    };
    const CString strDate = ServerDate();
    // The cases put their sequence directly behind the date, so the expected numbers rely on a
    // date of exactly eight characters.
    ASSERT_EQ(strDate.GetLength(), 8);
    m_pInst->AddView("其他视图", "其他");
    // Its sequence 0001 does not keep the first case from getting 0001. The DELETE in the loop
    // leaves this row alone because its number does not start with today's date, so it is present
    // in all cases.
    m_pInst->AddItem("其他视图", "其他视图", "old", "H", "199901010001"); // another day's
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    int nName = 0;
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        // Removes today's numbers from all views, including the item the previous case created.
        // Without this the numbers would pile up and a later case would not start from its own
        // stored list.
        m_pInst->Execute(
            CSqlStatement("DELETE FROM QvresAll_View WHERE UpCode LIKE ? ESCAPE '!'", {strDate + "%"}));
        // Numbers are unique over all views: the other view's count too.
        int nRow = 0;
        // The text goes behind the date unpadded: "1" is stored as the date followed by 1, and "-"
        // as the date alone. The names s1, s2 and so on keep the stored siblings distinct.
        for (const std::string& strStored : c.stored)
            m_pInst->AddItem("其他视图", "其他视图", CString::Formatted("s%d", ++nRow), "H",
                             strStored == "-" ? strDate : strDate + strStored.c_str());
        // The view stays open over all cases and is not reloaded after the DELETE. A fresh name,
        // N1 to N6, avoids a clash with an earlier case's item and lets the query below find this
        // case's row.
        const std::string strName = "N" + std::to_string(++nName);
        ASSERT_EQ(
            NewOnRoot(pView, CDialogScript().SetText(IDC_ITEM_NAME, strName.c_str()).Press(IDOK)).nResult,
            IDOK);
        EXPECT_EQ(m_pInst->QueryText({"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND Code = ?",
                                      {kView, strName.c_str()}}),
                  strDate + c.pszExpected);
    }
}

TEST_P(ViewItemDlg, SequencesOfFiveDigitsAreWrittenInFull)
{
    if (IsPostgres())
        GTEST_SKIP() << "the padding does not depend on the database";
    const CString strDate = ServerDate();
    int n = 0;
    // One transaction around the 9999 inserts; a commit for each row would make the set-up much
    // slower.
    m_pInst->Connection()->BeginTrans();
    m_pInst->Connection()->ExecuteMany(
        "INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code) VALUES (?, ?, ?, ?)",
        [&](std::vector<CString>& values)
        {
            // Returning false ends the rows. The call with n at 10000 stops before it fills any
            // values, so the stored sequences are exactly 0001 to 9999.
            if (++n > 9999)
                return false;
            values = {"其他视图", "其他视图", strDate + CString::Formatted("%04d", n),
                      CString::Formatted("s%d", n)};
            return true;
        });
    m_pInst->Connection()->CommitTrans();
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Every four-digit sequence from 0001 up is taken, so the smallest free one is 10000. Four
    // digits are a minimum width, not a limit: the fifth digit must be neither cut nor wrapped to
    // 0000.
    ASSERT_EQ(NewOnRoot(pView, CDialogScript().SetText(IDC_ITEM_NAME, "N").Press(IDOK)).nResult, IDOK);
    EXPECT_EQ(m_pInst->QueryText({"SELECT UpCode FROM QvresAll_View WHERE ViewName = ?", {kView}}),
              strDate + "10000");
}

// What keeps the editor open with its message and writes nothing, not even the captions.
TEST_P(ViewItemDlg, AnEmptyNameOrASiblingsNameSavesNothing)
{
    struct CCase
    {
        const char* pszName;
        const char* pszMessage;
    };
    const CCase cases[] = {
        {"", "视图项名称不能为空..."},
        {"A", "该视图项已存在, 请重新输入视图项名称..."},
        {"a", "该视图项已存在, 请重新输入视图项名称..."}, // the database compares ignoring letter case
    };
    m_pInst->AddItem(kView, kView, "A");
    // A known caption to start from. Each script below changes this very cell before pressing OK,
    // so a caption written ahead of the name checks would replace it.
    m_pInst->SetSetting(kCaptionSection, kCaptionKeys[0], "原标题");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Taken once for all cases: as none of them may change anything, the same state must still
    // hold after the last one.
    const std::vector<std::string> before = Snapshot();
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Drops the boxes and answers of the previous case, so that MessageTexts() below holds
        // this case's message alone.
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        // OK is refused and the editor stays open, so the script needs the second press to leave
        // it. The result IDCANCEL therefore proves the refusal.
        const CDialogRecord editor = NewOnRoot(pView, CDialogScript()
                                                          .SetText(IDC_ITEM_NAME, c.pszName)
                                                          .Call(EditCell(0, 0, "新标题"))
                                                          .Press(IDOK)
                                                          .Press(IDCANCEL));
        EXPECT_EQ(editor.nResult, IDCANCEL);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.pszMessage});
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Caption(0), "原标题");
        EXPECT_EQ(pView->m_tree.GetChildItem(FindPath(pView->m_tree, {kPrompt, "A"})), nullptr);
    }
}

// When the day's numbers cannot be read, the message gives that read's own reason, not whatever
// the connection object failed at before.
TEST_P(ViewItemDlg, AnUnreadableNumberSaysTheReadsOwnReason)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Renamed only after the view has opened, so that loading the view still works and the first
    // statement to miss the column is one the editor runs.
    ASSERT_TRUE(m_pInst->Execute({"ALTER TABLE QvresAll_View RENAME COLUMN UpCode TO ItemNumber"}));
    // One press of OK brings up two boxes, the report of the failed statement and then the
    // editor's message, so two answers are queued before the editor opens.
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord editor =
        NewOnRoot(pView, CDialogScript().SetText(IDC_ITEM_NAME, "N").Press(IDOK).Press(IDCANCEL));
    EXPECT_EQ(editor.nResult, IDCANCEL);
    const std::vector<std::string> texts = MessageTexts();
    ASSERT_EQ(texts.size(), 2u) << "the error report, then the message";
    const std::string strPrefix = "不能获取视图项编号...\n";
    // rfind with position 0 can match only at the start, so this tests for a prefix. It must hold
    // before the substr below, which cuts off that many bytes to leave the reason.
    ASSERT_EQ(texts[1].rfind(strPrefix, 0), 0u) << texts[1];
    std::string strReason = texts[1].substr(strPrefix.size());
    // Databases differ in the letter case they use for a column in their messages, so the search
    // is done in lower case. The unsigned char parameter matters because the text may hold bytes
    // above 127, and tolower is undefined for negative values.
    std::transform(strReason.begin(), strReason.end(), strReason.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_NE(strReason.find("upcode"), std::string::npos)
        << "the failed read names its column: " << strReason;
    // Looks the item up by its name, since UpCode no longer exists under that name at this point.
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvresAll_View WHERE Code = ?", {"N"}}), 0);
}

// A modification whose new name a sibling has, or whose item another client deleted meanwhile, is
// refused with its message; nothing changes and the editor stays open.
TEST_P(ViewItemDlg, AModificationOfAGoneItemOrToASiblingsNameIsRefused)
{
    struct CCase
    {
        const char* pszWhat;
        const char* pszNewName;
        bool bDeleteMeanwhile;
        const char* pszMessage;
    };
    // "b" meets the sibling B because names compare ignoring letter case. "C" is free, so the
    // second refusal can come only from the missing row. The order matters: the second case
    // deletes A, which the first one still has to modify.
    const CCase cases[] = {
        {"a sibling's name", "b", false, "该视图项已存在, 请重新输入视图项名称..."},
        {"deleted meanwhile", "C", true, "该视图项已不存在(可能已被其他用户删除或改名), 请刷新视图后重试..."},
    };
    m_pInst->AddItem(kView, kView, "A");
    m_pInst->AddItem(kView, kView, "B");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Found once and kept. The tree is not refreshed when the row is deleted, so this node still
    // stands for A and the editor opens on an item that is gone.
    const HTREEITEM hA = FindPath(pView->m_tree, {kPrompt, "A"});
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        if (c.bDeleteMeanwhile)
            m_pInst->Execute({"DELETE FROM QvresAll_View WHERE Code = ?", {"A"}});
        // Taken after the deletion, so the comparison below sees only what the editor did.
        const std::vector<std::string> before = Snapshot();
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        const CDialogRecord editor =
            RunEditor(pView, hA, kItemModify,
                      CDialogScript().SetText(IDC_ITEM_NAME, c.pszNewName).Press(IDOK).Press(IDCANCEL));
        EXPECT_EQ(editor.nResult, IDCANCEL);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.pszMessage});
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(pView->m_tree.GetItemText(hA), "A");
        // A refused modification leaves no entry in the operation log either.
        EXPECT_TRUE(Rows("SELECT Operation FROM QvOperationLog").empty());
    }
}

TEST_P(ViewItemDlg, CancelAfterEditingWritesNeitherTheDatabaseNorTheIniFile)
{
    m_pInst->AddItem(kView, kView, "A");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    const std::vector<std::string> before = Snapshot();
    // The captions live in the INI file and not in the database, so they are recorded separately
    // from the snapshot.
    const std::vector<std::string> captionsBefore = Captions();
    // Touches each kind of data the editor can save: the name, a caption in column 0 and an
    // extension value in column 1. With only one of them edited, a stray write of the others would
    // go unseen.
    const CDialogRecord editor = RunEditor(pView, FindPath(pView->m_tree, {kPrompt, "A"}), kItemModify,
                                           CDialogScript()
                                               .SetText(IDC_ITEM_NAME, "B")
                                               .Call(EditCell(0, 0, "标题"))
                                               .Call(EditCell(0, 1, "值"))
                                               .Press(IDCANCEL));
    EXPECT_EQ(editor.nResult, IDCANCEL);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Captions(), captionsBefore);
    EXPECT_EQ(pView->m_tree.GetItemText(FindPath(pView->m_tree, {kPrompt, "A"})), "A");
}

// Captions: a missing file or key gives the default, a key present but empty an empty caption.
TEST_P(ViewItemDlg, CaptionsComeFromTheIniFileOrTheirDefaults)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // The view is already open here, so what counts is the file at the moment the editor opens.
    // The second editor below likewise shows the new settings without the view being reopened.
    std::filesystem::remove(IniFile());
    std::vector<std::string> shown;
    // Holds shown by reference, so the same check serves both editors and each run overwrites the
    // list of the one before.
    auto readCaptions = Inside([&](CDialog*, CListCtrl& list) { shown = Column(list, 0); });
    NewOnRoot(pView, CDialogScript().Call(readCaptions).Press(IDCANCEL));
    EXPECT_EQ(shown, (std::vector<std::string>{"其他1", "其他2", "其他3", "其他4"})) << "no INI file";

    // Only keys 0 and 2 are written. Rows 1 and 3 must fall back to their defaults, while row 2
    // must stay empty and not turn into "其他3".
    m_pInst->SetSetting(kCaptionSection, kCaptionKeys[0], "材料");
    m_pInst->SetSetting(kCaptionSection, kCaptionKeys[2], "");
    NewOnRoot(pView, CDialogScript().Call(readCaptions).Press(IDCANCEL));
    EXPECT_EQ(shown, (std::vector<std::string>{"材料", "其他2", "", "其他4"}));
}

// The captions are written on OK before the save, and stay written when the save fails; one longer
// than 99 bytes is cut at a character boundary.
TEST_P(ViewItemDlg, CaptionsAreWrittenOnOkCutAtACharacterBoundary)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    std::string strLong; // 50 double-byte characters: 100 bytes
    for (int i = 0; i < 50; ++i)
        strLong += "长";
    const std::string strOdd = "x" + strLong; // 101 bytes; 99 keep "x" and 49 characters
    // Makes the insert fail after the captions have been written, which shows that they do not
    // depend on the save.
    FailOn("QvresAll_View", nullptr);
    CAutomation::AnswerNextMessageBox(IDOK);
    const CDialogRecord editor = NewOnRoot(pView, CDialogScript()
                                                      .SetText(IDC_ITEM_NAME, "N")
                                                      .Call(EditCell(0, 0, strLong.c_str()))
                                                      .Call(EditCell(1, 0, strOdd.c_str()))
                                                      .Call(EditCell(3, 0, "末"))
                                                      .Press(IDOK)
                                                      .Press(IDCANCEL));
    EXPECT_EQ(editor.nResult, IDCANCEL) << "the insert was refused";
    EXPECT_EQ(m_pInst->QueryCount({"SELECT count(*) FROM QvresAll_View WHERE ViewName = ?", {kView}}), 0);
    // 99 bytes would end in the middle of the 50th character, so the cut moves back to 49 whole
    // characters: 49 * 2 = 98 bytes.
    EXPECT_EQ(Caption(0), strLong.substr(0, 98));
    // Here the limit falls on a boundary: 1 + 49 * 2 = 99 bytes, so the full length is used.
    EXPECT_EQ(Caption(1), strOdd.substr(0, 99));
    // Row 2 was not edited. It reads as its default from the file and not as "<missing>".
    EXPECT_EQ(Caption(2), "其他3");
    EXPECT_EQ(Caption(3), "末");
}

// The radio buttons: from a part, the name is emptied and read-only and "..." is enabled; by hand
// again, the name is writable and "..." disabled.
TEST_P(ViewItemDlg, TheRadioButtonsSwitchTheNameAndThePartButton)
{
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    struct CState
    {
        std::string strName;
        bool bReadOnly;
        bool bSelectEnabled;
        bool bByHand;
    };
    std::vector<CState> states;
    // Reads the controls from inside the script, because they exist only while the editor is open.
    // Each call appends one state, so the order of the calls in the script is the index used
    // below.
    auto record = [&](CDialog* pDlg)
    {
        CString strName;
        pDlg->GetDlgItemText(IDC_ITEM_NAME, strName);
        states.push_back({strName.ToStdString(),
                          static_cast<CEdit*>(pDlg->GetDlgItem(IDC_ITEM_NAME))->IsReadOnly() != 0,
                          pDlg->GetDlgItem(IDC_ITEM_SELECT_PART)->IsWindowEnabled() != 0,
                          pDlg->IsDlgButtonChecked(IDC_ITEM_BY_HAND) != 0});
    };
    // The states are: 0 as opened, 1 after choosing the part button, 2 after going back. "typed"
    // is entered between the first two, so that the part button has a name to empty.
    const CDialogRecord editor = NewOnRoot(pView, CDialogScript()
                                                      .Call(record)
                                                      .SetText(IDC_ITEM_NAME, "typed")
                                                      .CheckRadio(IDC_ITEM_FROM_PART)
                                                      .Call(record)
                                                      .CheckRadio(IDC_ITEM_BY_HAND)
                                                      .Call(record)
                                                      .Press(IDCANCEL));
    EXPECT_EQ(editor.strCaption, "新建视图项");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].strName.empty() && !states[0].bReadOnly && !states[0].bSelectEnabled &&
                states[0].bByHand);
    EXPECT_TRUE(states[1].strName.empty() && states[1].bReadOnly && states[1].bSelectEnabled &&
                !states[1].bByHand);
    // The name is left out here; the next test checks that it stays empty after going back.
    EXPECT_TRUE(!states[2].bReadOnly && !states[2].bSelectEnabled && states[2].bByHand);
}

// What the user typed stays across the radio buttons and the part chooser; only what they are for
// changes: "关联零部件" empties the name, a chosen part sets it.
TEST_P(ViewItemDlg, TypedFieldsSurviveTheRadioButtonsAndThePartChooser)
{
    struct CCase
    {
        const char* pszWhat;
        // Only the middle of the script differs between cases: the typing before it and the
        // reading after it are shared.
        std::function<void(CDialogScript&)> act; // after the name, the remark and a value were typed
        int nChooser;                            // the part chooser's answer, 0 when it is not opened
        const char* pszName;
    };
    // The second case shows that going back by hand does not restore the emptied name. The third
    // shows that choosing the button already in force does not count as a switch, so "typed"
    // stays.
    const std::vector<CCase> cases = {
        {"关联零部件", [](CDialogScript& s) { s.CheckRadio(IDC_ITEM_FROM_PART); }, 0, ""},
        {"关联零部件, then 手工创建",
         [](CDialogScript& s) { s.CheckRadio(IDC_ITEM_FROM_PART).CheckRadio(IDC_ITEM_BY_HAND); }, 0, ""},
        {"手工创建 chosen again", [](CDialogScript& s) { s.CheckRadio(IDC_ITEM_BY_HAND); }, 0, "typed"},
        {"a part chosen",
         [](CDialogScript& s) { s.CheckRadio(IDC_ITEM_FROM_PART).Press(IDC_ITEM_SELECT_PART); }, IDOK,
         "GB-1"},
        {"the chooser cancelled",
         [](CDialogScript& s) { s.CheckRadio(IDC_ITEM_FROM_PART).Press(IDC_ITEM_SELECT_PART); }, IDCANCEL,
         ""},
    };
    // The only part added here, so choosing the first one must put "GB-1" into the name.
    m_pInst->AddPart("GB-1", "PROD-9", "螺栓");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        CAutomation::Reset();
        // The chooser opens while the editor's script is running, so its own script must be queued
        // before the editor starts. For 0 nothing is queued.
        if (c.nChooser == IDOK)
            CAutomation::ScriptNextDialog(CSelectPart::IDD, ChooseFirstPart());
        else if (c.nChooser == IDCANCEL)
            CAutomation::ScriptNextDialog(CSelectPart::IDD, CDialogScript().Press(IDCANCEL));
        // Declared inside the loop, so a case whose check did not run cannot pass on the texts
        // read by the one before.
        CString strName;
        CString strRemark;
        std::vector<std::string> values;
        CDialogScript script;
        script.SetText(IDC_ITEM_NAME, "typed").SetText(IDC_ITEM_REMARK, "备注").Call(EditCell(0, 1, "值"));
        c.act(script);
        // Read after the case's action and before the editor closes. Nothing is saved, so the
        // cases do not affect each other.
        script
            .Call(Inside(
                [&](CDialog* pDlg, CListCtrl& list)
                {
                    pDlg->GetDlgItemText(IDC_ITEM_NAME, strName);
                    pDlg->GetDlgItemText(IDC_ITEM_REMARK, strRemark);
                    values = Column(list, 1);
                }))
            .Press(IDCANCEL);
        NewOnRoot(pView, std::move(script));
        EXPECT_EQ(strName, c.pszName);
        EXPECT_EQ(strRemark, "备注");
        EXPECT_EQ(values, (std::vector<std::string>{"值", "", "", ""}));
        // The editor counts as one dialog and the chooser as the second, even when it was
        // cancelled.
        EXPECT_EQ(CAutomation::Dialogs().size(), c.nChooser ? 2u : 1u) << "the chooser opened when pressed";
    }
}

// Bound to a part, an item shows as a leaf: binding is refused while rows lie below the item in the
// database, whatever the tree shows, and allowed on a leaf.
TEST_P(ViewItemDlg, APartBindingIsRefusedOnAnItemWithRowsBelowIt)
{
    struct CCase
    {
        const char* pszWhat;
        const char* pszItem;
        bool bBound;
    };
    const CCase cases[] = {
        {"an item with a child", "A", false},
        {"a leaf in the tree whose child another client added since", "L", false},
        {"a leaf", "M", true},
    };
    m_pInst->AddPart("GB-1", "PROD-9", "螺栓");
    m_pInst->AddItem(kView, kView, "A");
    // An item directly under the root has the view's name as its path; a deeper one has its
    // parent's, so B lies below A through "A\\".
    m_pInst->AddItem(kView, "A\\", "B");
    m_pInst->AddItem(kView, kView, "L");
    m_pInst->AddItem(kView, kView, "M");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    // Added after the view has loaded, so the tree still shows L as a leaf and only a look into
    // the database can find the child. Its path is written "l\\" for the item L.
    m_pInst->AddItem(kView, "l\\", "X"); // paths compare ignoring letter case
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        const HTREEITEM hItem = FindPath(pView->m_tree, {kPrompt, c.pszItem});
        ASSERT_NE(hItem, nullptr);
        const std::vector<std::string> before = Snapshot();
        CAutomation::Reset();
        CAutomation::AnswerNextMessageBox(IDOK);
        CAutomation::ScriptNextDialog(CSelectPart::IDD, ChooseFirstPart());
        // One script serves both outcomes. Where binding is allowed, OK closes the editor with
        // IDOK; where it is refused, the last press closes it with IDCANCEL.
        const CDialogRecord editor = RunEditor(pView, hItem, kItemModify,
                                               CDialogScript()
                                                   .CheckRadio(IDC_ITEM_FROM_PART)
                                                   .Press(IDC_ITEM_SELECT_PART)
                                                   .Press(IDOK)
                                                   .Press(IDCANCEL));
        if (c.bBound)
        {
            EXPECT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
            // The item M now goes by the part's code. PROD-9 is stored as the product, and
            // CreateWay is "A" where an item made by hand has "H".
            EXPECT_EQ(Rows("SELECT Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View WHERE "
                           "PathName = ? AND Code = ?",
                           {kView, "GB-1"}),
                      std::vector<std::string>{"GB-1|PROD-9|GB-1|A"});
            continue;
        }
        EXPECT_EQ(editor.nResult, IDCANCEL);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"该视图项下还有子视图项, 不能关联零部件..."});
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(pView->m_tree.GetItemText(hItem), c.pszItem);
    }
}

// Modify loads the stored values, opens with "by hand" chosen whatever is stored, saves "H", keeps
// the documents' values in step with the item's and logs "修改" with the item's own number.
TEST_P(ViewItemDlg, ModifyLoadsTheItemAndKeepsItsDocumentsInStep)
{
    // The fourth argument leaves CreateWay empty and the last two bind the item to a part. Both
    // the radio button and the "H" saved later must therefore come from the editor, not from the
    // stored row.
    const CString strNumber = m_pInst->AddItem(kView, kView, "A", "", CString(), "DWG-1", "PART-1");
    // Other2 and Other4 are left unset; the editor must show them as empty texts.
    m_pInst->Execute({"UPDATE QvresAll_View SET CodeRemark = ?, Other1 = ?, Other3 = ? WHERE UpCode = ?",
                      {"备注", "o1", "o3", strNumber}});
    // Two documents, so that an update reaching only one of them would be noticed.
    m_pInst->AddDocument(strNumber, "a.doc");
    m_pInst->AddDocument(strNumber, "b.doc");
    CResourceMainView* pView = OpenView();
    ASSERT_NE(pView, nullptr);
    std::vector<std::string> values;
    CString strRemark;
    CString strPosition;
    bool bByHand = false;
    // The check comes first in the script and so sees the values as loaded. The edits after it
    // fill the empty second value and clear the third.
    const CDialogRecord editor = RunEditor(pView, FindPath(pView->m_tree, {kPrompt, "A"}), kItemModify,
                                           CDialogScript()
                                               .Call(Inside(
                                                   [&](CDialog* pDlg, CListCtrl& list)
                                                   {
                                                       values = Column(list, 1);
                                                       pDlg->GetDlgItemText(IDC_ITEM_REMARK, strRemark);
                                                       pDlg->GetDlgItemText(IDC_ITEM_POSITION, strPosition);
                                                       bByHand =
                                                           pDlg->IsDlgButtonChecked(IDC_ITEM_BY_HAND) != 0;
                                                   }))
                                               .Call(EditCell(1, 1, "o2"))
                                               .Call(EditCell(2, 1, ""))
                                               .Press(IDOK));
    ASSERT_EQ(editor.nResult, IDOK) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(editor.strCaption, "修改视图项:");
    EXPECT_EQ(values, (std::vector<std::string>{"o1", "", "o3", ""}));
    EXPECT_EQ(strRemark, "备注");
    EXPECT_EQ(strPosition, kView);
    EXPECT_TRUE(bByHand);
    // o1 was not touched, o2 was added, o3 was cleared and the fourth stays empty, hence
    // "o1|o2||". DWG-1 and PART-1 survive although the item is saved as made by hand.
    EXPECT_EQ(
        Rows("SELECT Code, ProductDwgCode, PartCode, CodeRemark, CreateWay, Other1, Other2, Other3, Other4 "
             "FROM QvresAll_View WHERE UpCode = ?",
             {strNumber}),
        std::vector<std::string>{"A|DWG-1|PART-1|备注|H|o1|o2||"});
    // The documents belong to the item through ItemCode, which holds its number. Both must carry
    // all four values, including the one that was cleared.
    EXPECT_EQ(
        Rows("SELECT Other1, Other2, Other3, Other4 FROM EngineerViewDoc WHERE ItemCode = ?", {strNumber}),
        (std::vector<std::string>{"o1|o2||", "o1|o2||"}));
    // The whole log is read without a filter, so this also proves that one save writes exactly one
    // entry.
    EXPECT_EQ(Rows("SELECT Module, Operation, ObjectCode, Remark FROM QvOperationLog"),
              std::vector<std::string>{"视图管理|修改|" + strNumber.ToStdString() + "|修改视图项"});
}

// TEST_P only defines the tests; GoogleTest runs them for the parameters given when the suite is
// instantiated.
QV_INSTANTIATE_MAINTAIN_TEST(ViewItemDlg);
