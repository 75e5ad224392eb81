// One write to a settings file of any bytes: the reader then finds the written value, every other
// entry reads as before, and every other line is still there, in order; a refused write changes
// nothing.
#include "fuzzcheck.h"
#include "platform/cstring.h"
#include "platform/inieditor.h"

#include <fuzzer/FuzzedDataProvider.h>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

// Entries as the reader sees them (names folded to lower case ASCII, as it compares them).
using Entries = std::map<std::pair<std::string, std::string>, std::string>;

std::string Fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

Entries Read(const std::string& bytes, bool bUtf8)
{
    CSimpleIniA ini(true, false, false);
    const std::string utf8 = bUtf8 ? bytes : gbk::ToUtf8(bytes);
    ini.LoadData(utf8.data(), utf8.size());
    Entries entries;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections)
    {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys)
            entries[{Fold(section.pItem), Fold(key.pItem)}] = ini.GetValue(section.pItem, key.pItem, "");
    }
    return entries;
}

std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? end + 2
                                                                                                              : end + 1;
    }
    return lines;
}

// Whether every line of part appears in whole, in order (whole may hold more).
bool Subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    size_t j = 0;
    for (const std::string& line : part)
    {
        while (j < whole.size() && whole[j] != line)
            ++j;
        if (j++ == whole.size())
            return false;
    }
    return true;
}

// Whether after is before with at most one line changed and at most two lines added, in one place.
bool OneLineChanged(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return before.size() - prefix - suffix <= 1 && after.size() - prefix - suffix <= 2;
}

std::string Trim(std::string s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int op = input.ConsumeIntegralInRange(0, 2);
    const bool bUtf8 = input.ConsumeBool(); // a file saved as UTF-8 is edited as such
    const std::string section = input.ConsumeRandomLengthString(12);
    const std::string key = input.ConsumeRandomLengthString(12);
    const std::string value = input.ConsumeRandomLengthString(12);
    const std::string before = input.ConsumeRemainingBytesAsString();

    CIniEditor editor(before, bUtf8);
    const bool bDone = op == 0 ? editor.SetValue(section, key, value)
                     : op == 1 ? editor.DeleteKey(section, key)
                               : editor.DeleteSection(section);
    const std::string& after = editor.Bytes();
    if (!bDone)
    {
        FUZZ_CHECK(after == before && !editor.Reason().empty());
        return 0;
    }
    FUZZ_CHECK(before.find('\0') == std::string::npos);
    const auto asRead = [bUtf8](const std::string& text) { return bUtf8 ? text : gbk::ToUtf8(text); };
    Entries expected = Read(before, bUtf8);
    const auto entry = std::make_pair(Fold(asRead(section)), Fold(asRead(key)));
    if (op == 0)
        expected[entry] = Trim(asRead(value));
    else if (op == 1)
        expected.erase(entry);
    else
        std::erase_if(expected, [&](const auto& e) { return e.first.first == entry.first; });
    FUZZ_CHECK(Read(after, bUtf8) == expected);
    if (op == 0)
        FUZZ_CHECK(OneLineChanged(Lines(before), Lines(after)));
    else
        FUZZ_CHECK(Subsequence(Lines(after), Lines(before))); // lines removed, none changed
    return 0;
}
