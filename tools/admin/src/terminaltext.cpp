#include "admin/terminaltext.h"

#include "admin/admininput.h"

#include <cstdio>
#include <string_view>

namespace
{
void AppendEscape(std::string& out, const char* pszFormat, unsigned int nCode)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, pszFormat, nCode);
    out += escape;
}

// The length of the UTF-8 sequence starting at bytes[i]; 0 when none starts there.
size_t SequenceLength(std::string_view bytes, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t nLength = c < 0x80             ? 1
                           : (c & 0xE0) == 0xC0 ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 0;
    if (nLength == 0 || i + nLength > bytes.size() || !CAdminInput::IsValidUtf8(bytes.substr(i, nLength)))
        return 0;
    return nLength;
}
} // namespace

std::string TerminalText(const CString& strText)
{
    const std::string utf8 = strText.ToUtf8();
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const size_t nLength = SequenceLength(utf8, i);
        if (nLength == 0 || c < 0x20 || c == 0x7F)
            AppendEscape(out, "\\x%02X", c);
        else if (c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) // U+0080..U+009F
            AppendEscape(out, "\\u%04X", static_cast<unsigned char>(utf8[i + 1]));
        else
            out.append(utf8, i, nLength);
        i += nLength == 0 ? 1 : nLength;
    }
    return out;
}
