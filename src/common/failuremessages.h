// Message texts of failed requests, as the user reads them in the reply log.
#pragma once

#include <QString>

namespace FailureMessages {
inline QString typeError()
{
    return QStringLiteral("Ungültige Typumwandlung");
}
inline QString rangeError()
{
    return QStringLiteral("Argument außerhalb des Bereichs");
}
inline QString connectionError()
{
    return QStringLiteral("Verbindungsfehler:");
}
inline QString requestFailedPrefix()
{
    return QStringLiteral("REST-Anforderung fehlgeschlagen: ");
}
} // namespace FailureMessages
