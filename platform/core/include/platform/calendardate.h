// The one check of a date as the system types and stores it: end dates of view rights, written
// YYYYMMDD and compared as text with the server's date, so nothing else may go in.
#pragma once

#include <string_view>

// Eight digits naming a real calendar day (leap years counted); a year before 1900 is a typing
// error.
bool IsCalendarDate(std::string_view text);
