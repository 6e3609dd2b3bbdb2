// dpx_profile_date.cpp - the date forms a field's "date" check accepts.
#include <cstddef>
#include <cstring>

#include "dpx_profile.h"

namespace {

// ---- dates ----

bool digits_at(const char *s, size_t n, int *value)
{
    *value = 0;
    // Builds the value from the digits left to right, so "0912" gives 912; a non-digit returns
    // false at once and leaves a partial value.
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        *value = *value * 10 + (s[i] - '0');
    }
    return true;
}

bool day_valid(int year, int month, int day)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    // The Gregorian rule: 2000 and 2024 are leap years and 1900 is not, so February reaches 29
    // days only in leap years.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Z, +hh, -hh, +hhmm, -hhmm or nothing.
bool zone_valid(const char *s, size_t n)
{
    int h, m = 0;
    // An empty zone passes, so a date and time without any suffix is accepted.
    if (n == 0 || (n == 1 && s[0] == 'Z'))
        return true;
    if ((n != 3 && n != 5) || (s[0] != '+' && s[0] != '-') || !digits_at(s + 1, 2, &h) ||
        (n == 5 && !digits_at(s + 3, 2, &m)))
        return false;
    return h <= 23 && m <= 59;
}

// YYYY<d>MM<d>DD<t>hh:mm:ss[zone] with the date separator d and the one
// before the time t.
bool date_time_valid(const char *s, size_t n, char d, char t)
{
    int y, mo, day, h, mi, sec;
    // The separators are checked before any digit is read, and the n < 19 test keeps every read
    // inside the text. For example, "2024-02-29T12:00:00Z" has n = 20, so the zone is "Z".
    if (n < 19 || s[4] != d || s[7] != d || s[10] != t || s[13] != ':' || s[16] != ':')
        return false;
    return digits_at(s, 4, &y) && digits_at(s + 5, 2, &mo) && digits_at(s + 8, 2, &day) && digits_at(s + 11, 2, &h) &&
           digits_at(s + 14, 2, &mi) && digits_at(s + 17, 2, &sec) && day_valid(y, mo, day) && h <= 23 && mi <= 59 &&
           sec <= 59 && zone_valid(s + 19, n - 19);
}

bool iso8601_valid(const char *s, size_t n)
{
    int y, m, d;
    // Only the lengths 4 (year), 7 (year and month) and 10 (full date) are dates alone; any other
    // length must be a full date and time with '-' and 'T'.
    if (n == 4)
        return digits_at(s, 4, &y);
    if (n == 7)
        return s[4] == '-' && digits_at(s, 4, &y) && digits_at(s + 5, 2, &m) && m >= 1 && m <= 12;
    if (n == 10)
        return s[4] == '-' && s[7] == '-' && digits_at(s, 4, &y) && digits_at(s + 5, 2, &m) &&
               digits_at(s + 8, 2, &d) && day_valid(y, m, d);
    return date_time_valid(s, n, '-', 'T');
}

} // namespace

bool dpx_profile_date_valid(const char *text, size_t size, int form)
{
    // strnlen stops at the first NUL or at size, so a field padded with NULs is judged on its text
    // alone.
    size_t n = strnlen(text, size);
    // form is a set of bits; with both bits set, the text passes when either form accepts it.
    return ((form & DPX_DATE_ISO8601) && iso8601_valid(text, n)) ||
           ((form & DPX_DATE_SMPTE) && date_time_valid(text, n, ':', ':'));
}
