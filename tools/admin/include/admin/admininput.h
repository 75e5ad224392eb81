// Checks of what an administrator types, each answering why a value cannot be taken (GBK), or an
// empty text when it can.
#pragma once

#include "platform/cstring.h"

#include <string_view>

class CAdminInput
{
public:
    // Bytes that are not valid UTF-8 cannot be stored as text.
    static bool IsValidUtf8(std::string_view bytes);
    // A name that is empty or only white space names nothing.
    static bool IsBlank(const CString& strName);
    // One of the rights the system asks for ("视图管理", "数据超级查看"), letter case ignored.
    static bool IsKnownRight(const CString& strRight);
    static const char* KnownRights(); // for the message, "视图管理, 数据超级查看"
};
