// Turns the text of a folder listing into entries. MLSD is machine-readable; LIST is not
// standardised, so Unix "ls -l" lines and DOS lines are recognised, anything else is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CFtpListingEntry
{
    std::string strName; // UTF-8, as the server sends it
    bool bDirectory = false;
    // A symbolic link as the server marks it (LIST's "l", MLSD's OS.unix=slink or symlink): never
    // a folder, whatever it points to.
    bool bLink = false;
    // MLSD's "unique" fact: the same for every name of one folder; empty when not given.
    std::string strUnique;
};

class CFtpListingParser
{
public:
    // One entry per line that names one; "." and ".." and lines that are not entries are left out.
    static std::vector<CFtpListingEntry> ParseMlsd(std::string_view data);
    static std::vector<CFtpListingEntry> ParseList(std::string_view data);

    static bool ParseMlsdLine(std::string_view line, CFtpListingEntry& entry);
    static bool ParseListLine(std::string_view line, CFtpListingEntry& entry);

private:
    static bool ParseUnixLine(std::string_view line, CFtpListingEntry& entry);
    static bool ParseDosLine(std::string_view line, CFtpListingEntry& entry);
    static std::vector<CFtpListingEntry> Parse(std::string_view data, bool bMlsd);
};
