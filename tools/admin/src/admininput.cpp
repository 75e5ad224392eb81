/*
 * Checks what an administrator types or hands in: whether bytes are well-formed UTF-8, whether a
 * name is blank, and whether a right is one the system has.
 */
#include "admin/admininput.h"

namespace
{
// KnownRights spells the same names out for messages, so a right added here has to be added there
// too.
const char* const kRights[] = {"视图管理", "数据超级查看"};
} // namespace

bool CAdminInput::IsValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t nLength = 0;
        unsigned int nMin = 0, nCode = 0;
        if (c < 0x80)
            nLength = 1, nCode = c;
        else if ((c & 0xE0) == 0xC0)
            nLength = 2, nCode = c & 0x1F, nMin = 0x80;
        else if ((c & 0xF0) == 0xE0)
            nLength = 3, nCode = c & 0x0F, nMin = 0x800;
        else if ((c & 0xF8) == 0xF0)
            nLength = 4, nCode = c & 0x07, nMin = 0x10000;
        else
            return false;
        // The text ends in the middle of a character.
        if (i + nLength > bytes.size())
            return false;
        for (size_t k = 1; k < nLength; ++k)
        {
            const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            nCode = (nCode << 6) | (t & 0x3F);
        }
        // Over-long forms, surrogates and values beyond Unicode are not text either.
        if (nLength > 1 && nCode < nMin)
            return false;
        // For example ED A0 80 is well formed by its bits but gives 0xD800, a surrogate. In the
        // same way C0 80 gives 0 and fails the check above, being below the 0x80 a two-byte form
        // starts at.
        if ((nCode >= 0xD800 && nCode <= 0xDFFF) || nCode > 0x10FFFF)
            return false;
        i += nLength;
    }
    return true;
}

bool CAdminInput::IsBlank(const CString& strName)
{
    CString strTrimmed = strName;
    return strTrimmed.Trim().IsEmpty();
}

bool CAdminInput::IsKnownRight(const CString& strRight)
{
    for (const char* pszRight : kRights)
        if (strRight.CompareNoCase(pszRight) == 0)
            return true;
    return false;
}

const char* CAdminInput::KnownRights()
{
    return "视图管理, 数据超级查看";
}
