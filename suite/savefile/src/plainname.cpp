/*
 * Judges blank and dot names on a trimmed copy, then checks the untrimmed text one GBK character
 * at a time.
 */
#include "savefile/plainname.h"

bool IsPlainServerName(const CString& strName)
{
    const CString strTrimmed = CString(strName).Trim();
    if (strTrimmed.IsEmpty() || strTrimmed == "." || strTrimmed == "..")
        return false;
    const std::string_view text = strName.View();
    for (int i = 0; i < static_cast<int>(text.size());)
    {
        const int nLength = gbk::CharLength(text.data(), i, static_cast<int>(text.size()));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The second byte of a GBK character can equal "\" (0x5C), so only single-byte characters
        // are tested.
        if (nLength == 1 && (c == '/' || c == '\\' || c < 0x20 || c == 0x7F))
            return false;
        i += nLength;
    }
    return true;
}
