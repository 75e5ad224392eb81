// Shows a database error to the user.
#pragma once

#include "platform/ado.h"

// A message box with the driver's description and, when known, the failing statement.
void ReportComError(const _com_error& e);
