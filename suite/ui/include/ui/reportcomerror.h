// Shows a database error to the user.
#pragma once

#include "platform/ado.h"

// A message box with the driver's description and, when known, the failing statement.
void ReportComError(const _com_error& e);
// ReportComError, then a second box with the text of the statement that failed.
void ReportStatementError(const _com_error& e, const CSqlStatement& statement);
