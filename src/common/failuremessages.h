// Message texts of failed requests, as the user reads them in the reply log.
#pragma once

#include <QString>

namespace FailureMessages {
using namespace Qt::StringLiterals;

inline QString typeError()
{
    return u"Ungültige Typumwandlung"_s;
}
inline QString rangeError()
{
    return u"Argument außerhalb des Bereichs"_s;
}
inline QString connectionError()
{
    return u"Verbindungsfehler:"_s;
}
inline QString requestFailedPrefix()
{
    return u"REST-Anforderung fehlgeschlagen: "_s;
}
} // namespace FailureMessages
