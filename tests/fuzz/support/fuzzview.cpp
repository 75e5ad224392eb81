/*
 * Parses fuzz input into rows and questions, and drives one real view, kept for the whole process,
 * against a test installation. The first Get builds the installation and loads the view module;
 * after that, Load replaces the stored rows and refreshes the tree through the root item's menu,
 * as a user would. StoredRows and TreeLabels then give the database side and the shown side for
 * comparison. Trouble in the harness itself ends in Fail.
 */
#include "fuzzview.h"

#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"
#include "testsupport/testinstallation.h"
#include "testsupport/treeclick.h"

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace
{
constexpr UINT kRefreshEntry = 3; // of the root item's menu

// Lives for the process, as the view that uses it.
CTestInstallation& Installation()
{
    // Built on the first call, which comes from the CFuzzView constructor, so it is complete
    // before the view and destroyed after it.
    static CTestInstallation inst;
    return inst;
}

[[noreturn]] void Fail(const std::string& strWhat)
{
    std::fprintf(stderr, "fuzz harness: %s\n", strWhat.c_str());
    std::abort();
}

// Gives three fields whatever the line holds: "a" yields "a" and two empty ones, and "a|b|H|x"
// yields "a", "b" and "H|x", since bars after the second stay in the last field.
std::vector<std::string> SplitFields(std::string_view line)
{
    std::vector<std::string> fields(3);
    size_t nField = 0;
    for (const char c : line)
    {
        if (c == '|' && nField < 2)
            ++nField;
        else
            fields[nField].push_back(c);
    }
    return fields;
}
} // namespace

// Bytes of multi-byte UTF-8 characters lie outside A to Z and pass through unchanged.
std::string FoldAsciiCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

CFuzzInput ParseFuzzInput(const uint8_t* data, size_t size, size_t nMaxRows)
{
    CFuzzInput input;
    // Keys of the rows taken so far. The first of several rows with the same path and code wins,
    // ignoring ASCII case: after "A|b|H", the line "a|B|" is dropped and does not count towards
    // nMaxRows.
    std::set<std::pair<std::string, std::string>> seen;
    std::string line;
    auto take = [&]
    {
        // Questions are not limited by nMaxRows.
        if (!line.empty() && line[0] == '?')
            input.questions.push_back(line.substr(1));
        else if (!line.empty() && input.rows.size() < nMaxRows)
        {
            std::vector<std::string> fields = SplitFields(line);
            if (seen.insert({FoldAsciiCase(fields[0]), FoldAsciiCase(fields[1])}).second)
                input.rows.push_back({fields[0], fields[1], fields[2]});
        }
        line.clear();
    };
    for (size_t i = 0; i < size; ++i)
    {
        // Zero bytes are skipped, so they neither end a line nor reach the database.
        if (data[i] == '\n')
            take();
        else if (data[i] != 0)
            line.push_back(static_cast<char>(data[i]));
    }
    // Takes the last line when the input does not end in a line feed.
    take();
    return input;
}

CString FromDatabase(const std::string& strUtf8)
{
    return CString::FromUtf8(strUtf8);
}

CFuzzView& CFuzzView::Get()
{
    static CFuzzView view;
    return view;
}

CFuzzView::CFuzzView()
{
    // Set before the application is created, because Qt reads the platform name then; the final 0
    // keeps a value already present in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Quiet, and never waiting for a user: unanswered message boxes take their safe answer.
    setenv("QV_AUTOMATION_STRICT", "1", 1);
    AfxEnsureApplication();
    CTestInstallation& inst = Installation();
    if (!inst.IsReady())
        Fail("installation: " + inst.Error());
    std::error_code ec;
    fs::create_directories(inst.Path("Pdm"), ec);
    // This call overwrites ec, so a folder that could not be created shows up here as a failed
    // copy.
    fs::copy_file(QV_FUZZ_TEST_PAGE, inst.Path("Pdm/DAZevUrirOdoz.dll"), fs::copy_options::overwrite_existing, ec);
    if (ec)
        Fail("object page: " + ec.message());
    inst.AddView(kViewName, kPrompt);
    inst.SetSetting("ZUZIR功能配置", "默认视图名称", kViewName);
    inst.GrantBrowsing();

    HMODULE hModule = LoadLibrary(QV_FUZZ_VIEW_MODULE);
    if (!hModule)
        Fail("view module not loadable: " QV_FUZZ_VIEW_MODULE);
    auto pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(hModule, "CreateDLLWindow"));
    auto pfnCommands = reinterpret_cast<PFN_GETCOMMANDBASE>(GetProcAddress(hModule, "GetCommandBase"));
    if (!pfnCreate || !pfnCommands)
        Fail("view module without its exports");
    auto* pHost = new QWidget(); // the host's window, for the process
    pHost->resize(800, 600);
    pHost->show();
    HWND hView = pfnCreate(AfxWrapWidget(pHost));
    m_pCommands = hView ? pfnCommands(hView) : nullptr;
    if (!m_pCommands)
        Fail("view not created");
    // The cast is unchecked: it relies on the command base being the CResourceMainView object
    // itself.
    m_pView = static_cast<CResourceMainView*>(m_pCommands);
    CAutomation::Reset();
}

void CFuzzView::Load(const std::vector<CFuzzRow>& rows)
{
    _ConnectionPtr pConnection = Installation().Connection();
    try
    {
        // One transaction covers the delete and the inserts, so the old rows are replaced as a
        // whole.
        pConnection->BeginTrans();
        pConnection->Execute({"DELETE FROM QvresAll_View WHERE ViewName = ?", {kViewName}});
        // Numbers the rows F000001, F000002 and so on in input order. The zero padding makes text
        // order equal number order, so StoredRows, which sorts by UpCode, returns them in the
        // order given here.
        int nUpCode = 0;
        for (const CFuzzRow& row : rows)
            pConnection->Execute(
                {"INSERT INTO QvresAll_View (ViewName, PathName, UpCode, Code, ProductDwgCode, PartCode, "
                 "CodeRemark, CreateWay, Other1, Other2, Other3, Other4) VALUES (?, ?, ?, ?, '', '', '', ?, '', "
                 "'', '', '')",
                 {kViewName, FromDatabase(row.strPath), CString::Formatted("F%06d", ++nUpCode),
                  FromDatabase(row.strCode), FromDatabase(row.strCreateWay)}});
        pConnection->CommitTrans();
    }
    catch (const _com_error& e)
    {
        Fail("rows not stored: " + e.Description().ToUtf8());
    }
    Refresh();
}

void CFuzzView::Refresh()
{
    // Reset comes first so that the menus and message boxes checked below belong to this refresh
    // alone. The menu choice must be queued before the click that opens the menu.
    CAutomation::Reset();
    CAutomation::ChooseNextMenuItem(kRefreshEntry);
    RightClickTreeItem(m_pView->m_tree, m_pView->m_rootItem.GetItem());
    if (CAutomation::Menus().size() != 1 || CAutomation::Menus()[0].nResult != kRefreshEntry)
        Fail("the root item's menu did not refresh");
    // Fail does not return, so the first message box found ends the process.
    for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
        Fail("the refresh showed a message: " + box.strText.ToUtf8());
}

std::vector<std::vector<CString>> CFuzzView::StoredRows()
{
    std::vector<std::vector<CString>> rows;
    try
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        // Callers index the fields by position, so the column order is part of the contract, and
        // the loop bound of 6 must match the number of columns.
        pRecordset->Open({"SELECT UpCode, PathName, Code, ProductDwgCode, PartCode, CreateWay FROM QvresAll_View "
                          "WHERE ViewName = ? ORDER BY UpCode",
                          {kViewName}},
                         Installation().Connection());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
        {
            std::vector<CString> row;
            for (int i = 0; i < 6; ++i)
                row.push_back(pRecordset->GetText(i));
            rows.push_back(std::move(row));
        }
    }
    catch (const _com_error& e)
    {
        Fail("rows not read: " + e.Description().ToUtf8());
    }
    return rows;
}

namespace
{
// The trail holds the labels from below the root down to the current item and is restored after
// each child. A root with child "a" and grandchild "b" gives {"a"} and {"a", "b"}; the root's own
// label is left out.
void CollectLabels(CTreeCursor item, std::vector<std::string>& trail, std::vector<std::vector<std::string>>& items)
{
    for (CTreeCursor child = item.GetChild(); !child.IsNull(); child = child.GetNextSibling())
    {
        trail.push_back(std::string(child.GetText().View()));
        items.push_back(trail);
        CollectLabels(child, trail, items);
        trail.pop_back();
    }
}
} // namespace

std::vector<std::vector<std::string>> CFuzzView::TreeLabels()
{
    std::vector<std::vector<std::string>> items;
    std::vector<std::string> trail;
    CollectLabels(m_pView->m_tree.GetRootItem(), trail, items);
    // Sorting makes two results comparable regardless of sibling order; items with equal paths are
    // all kept.
    std::sort(items.begin(), items.end());
    return items;
}
