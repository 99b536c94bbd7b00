// The program's date-time: a day count since 30 December 1899 whose fraction
// is the time of day, and the range of days a time stamp may take.
#pragma once

using TDateTime = double;

// 1 January 1970, where UNIX time stamps count from.
inline constexpr TDateTime UnixEpochDay = 25569.0;

// 1 January 0001 up to, not including, 1 January 10000: the days that have a
// four-digit year.
inline constexpr TDateTime FirstDay = -693593;
inline constexpr TDateTime EndDay = 2958466;
