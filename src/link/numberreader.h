// Reading a number from reply text: the first "," becomes ".", then the text
// is read with "." as decimal separator; anything that is no number reads as 0.
#pragma once

#include <QString>

long double readNumber(const QString& text);
