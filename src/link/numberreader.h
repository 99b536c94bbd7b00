// Reading a number from reply text: the first "," becomes ".", then the text
// is read with "." as decimal separator; anything that is no number reads as 0.
// A decimal mark of the user's locale other than "." and "," counts as well,
// so that number texts of every locale read back. ".5" and "5." are numbers. Beyond the extended
// range the result is an infinity, below it zero. The process locale plays no part.
#pragma once

#include <QString>

long double readNumber(const QString& text);

// A number text as readNumber hands it on after its checks ("-45.23",
// "1e+20"; null-terminated), read as readNumber reads it.
long double readCheckedNumber(const char* text);

// "0" to "9" only, whatever the locale.
inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
