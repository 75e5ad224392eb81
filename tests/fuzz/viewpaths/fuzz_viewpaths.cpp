// Path rules and the child index on fuzzed rows: the index finds exactly the rows a plain scan
// finds (in Code order, so compared as sets), a row's child group is the group of its child path, a child prefix names its item's children, a LIKE pattern matches its prefix only.
#include "fuzzcheck.h"
#include "childrowindex.h"
#include "storage/viewpaths.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// What "LIKE pattern ESCAPE '!'" matches, character by character as the database sees bytes.
bool Like(std::string_view text, std::string_view pattern)
{
    if (pattern.empty())
        return text.empty();
    if (pattern[0] == '%')
        return true; // only ever at the end here
    if (pattern[0] == '!' && pattern.size() > 1)
        return !text.empty() && text[0] == pattern[1] && Like(text.substr(1), pattern.substr(2));
    if (pattern[0] == '_')
        return !text.empty() && Like(text.substr(1), pattern.substr(1));
    return !text.empty() && text[0] == pattern[0] && Like(text.substr(1), pattern.substr(1));
}

// The rows of the group of strPath in the index's order (empty when none).
std::vector<int> RowsOf(const CChildRowIndex& index, const CString& strPath)
{
    std::vector<int> rows;
    const int nGroup = index.FindGroup(strPath);
    for (int i = 0; nGroup >= 0 && i < index.GetRowCount(nGroup); ++i)
        rows.push_back(index.GetRow(nGroup, i));
    return rows;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Rows are lines; the first line is the view name.
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            lines.push_back(current);
            current.clear();
        }
        else if (data[i] != 0) // texts of the database hold no NUL
            current.push_back(static_cast<char>(data[i]));
    }
    lines.push_back(current);
    const CString strView(lines[0]);
    // A row is "path|code"; without '|' its code is empty.
    CSharedTextList paths;
    CStringArray codes;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const size_t bar = lines[i].find('|');
        paths.Add(CString(lines[i].substr(0, bar)));
        codes.Add(CString(bar == std::string::npos ? std::string() : lines[i].substr(bar + 1)));
    }

    CChildRowIndex index;
    index.Build(paths, codes);
    for (int n = 0; n < paths.GetSize(); ++n)
    {
        std::vector<int> expected;
        for (int m = 0; m < paths.GetSize(); ++m)
            if (gbk::CompareNoCase(paths[m].View(), paths[n].View()) == 0)
                expected.push_back(m);
        std::vector<int> found = RowsOf(index, paths[n]);
        std::sort(found.begin(), found.end());
        FUZZ_CHECK(found == expected);
        FUZZ_CHECK(index.FindChildGroup(n) == index.FindGroup(paths[n] + codes[n] + "\\"));

        const CString strCode = paths[n].Right(paths[n].GetLength() / 2);
        const CString strPrefix = CViewPaths::ChildPrefix(strView, paths[n], strCode);
        FUZZ_CHECK(strPrefix.GetLength() > 0 && strPrefix.GetAt(strPrefix.GetLength() - 1) == '\\');
        FUZZ_CHECK(!CViewPaths::IsTopLevelPath(strView, strPrefix) || strView.CompareNoCase(strPrefix) == 0);
        const CString strPattern = CViewPaths::EscapeLikePrefix(paths[n]);
        FUZZ_CHECK(Like(paths[n].View(), strPattern.View()));
        FUZZ_CHECK(Like((paths[n] + "x").View(), strPattern.View()));
    }
    return 0;
}
