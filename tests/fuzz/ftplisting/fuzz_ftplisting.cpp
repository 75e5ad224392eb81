// Any listing a server may send: every entry has a name of its own, never "." or "..", never a
// line feed, is never both a folder and a link, and each line gives at most one entry.
#include "platform/ftplistingparser.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    size_t nLines = 1;
    for (char c : listing)
        nLines += c == '\n' ? 1 : 0;
    for (const auto& entries : {CFtpListingParser::ParseMlsd(listing), CFtpListingParser::ParseList(listing)})
    {
        if (entries.size() > nLines)
            std::abort();
        for (const CFtpListingEntry& entry : entries)
            if (entry.strName.empty() || entry.strName == "." || entry.strName == ".." ||
                entry.strName.find('\n') != std::string::npos || (entry.bDirectory && entry.bLink))
                std::abort();
    }
    return 0;
}
