// Upper time limits in tests. Instrumented builds run several times slower,
// so their test preset sets KVR_TEST_TIME_FACTOR and every upper limit
// scales by it; lower limits (a time-out must not fire early) never do.
#pragma once

#include <QtGlobal>

inline qint64 scaledMs(qint64 ms)
{
    bool ok = false;
    const int factor = qEnvironmentVariableIntValue("KVR_TEST_TIME_FACTOR", &ok);
    return ok && factor > 1 ? ms * factor : ms;
}
