// The real view for fuzzing: its module loaded through the four exports, a temporary installation
// with a SQLite database and the tests' object page, made once per process. Each input replaces
// the view's rows and reloads the tree through the user's "refresh" on the root item's menu.
#pragma once

#include "fuzzcheck.h"
#include "resourcemainview.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// One row of the view's table, its texts as the database holds them (UTF-8, valid or not).
struct CFuzzRow
{
    std::string strPath;
    std::string strCode;
    std::string strCreateWay;
};

// Lines of the input: "path|code|create way" (missing fields empty); top-level rows have the
// path "V", the view's name. Lines that start with '?' are left to the caller. NUL bytes are
// dropped: the database's texts hold none.
struct CFuzzInput
{
    // Without repeated (path, code): the table keeps each once, ignoring the case of ASCII letters.
    std::vector<CFuzzRow> rows;
    std::vector<std::string> questions;  // the '?' lines, without the '?'
};
CFuzzInput ParseFuzzInput(const uint8_t* data, size_t size, size_t nMaxRows);

class CFuzzView
{
public:
    static CFuzzView& Get();

    static constexpr const char* kViewName = "V";
    static constexpr const char* kPrompt = "P";

    // Stores the rows as the only rows of the view and refreshes the tree. Aborts when the
    // database refuses them or the refresh shows a message.
    void Load(const std::vector<CFuzzRow>& rows);
    // The user's refresh on the root item's menu.
    void Refresh();

    // Every row of the view's table as the database holds it now: UpCode, PathName, Code,
    // ProductDwgCode, PartCode, CreateWay, sorted by UpCode (unique).
    std::vector<std::vector<CString>> StoredRows();
    // The label paths below the root item, sorted.
    std::vector<std::vector<std::string>> TreeLabels();

    CResourceMainView& View() { return *m_pView; }
    CCommandBase& Commands() { return *m_pCommands; }

private:
    CFuzzView();
    CResourceMainView* m_pView = nullptr;
    CCommandBase* m_pCommands = nullptr;
};

// The database's comparison of texts: ASCII letters folded to small ones.
std::string FoldAsciiCase(std::string text);

// The text a label of the tree should show for a text the database holds.
CString FromDatabase(const std::string& strUtf8);
