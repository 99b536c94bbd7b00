#include "link/numberreader.h"

long double readNumber(const QString&)
{
    return 0;
}
