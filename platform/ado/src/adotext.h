// Text conversion at the Qt SQL edge, with a fast path for pure ASCII (most codes and paths).
#pragma once

#include "platform/cstring.h"

#include <QString>

namespace adotext
{
QString ToQString(const CString& s);
CString FromQString(const QString& s);
} // namespace adotext
