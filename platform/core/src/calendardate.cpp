/*
 * Checks length and digits first, so that the year, month and day can then be cut out at fixed
 * positions without further tests.
 */
#include "platform/calendardate.h"

namespace
{
bool IsLeapYear(int nYear)
{
    // Century years need 400 as a divisor: 2000 is a leap year, 1900 is not.
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

int DaysInMonth(int nYear, int nMonth)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}
} // namespace

bool IsCalendarDate(std::string_view text)
{
    if (text.size() != 8)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto number = [&](size_t nFirst, size_t nCount)
    {
        int n = 0;
        for (size_t i = nFirst; i < nFirst + nCount; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    const int nYear = number(0, 4), nMonth = number(4, 2), nDay = number(6, 2);
    // The month range must be tested before DaysInMonth, which indexes its table with nMonth - 1.
    return nYear >= 1900 && nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= DaysInMonth(nYear, nMonth);
}
