// The link layer's words for the user: why a request failed, as the reply
// log shows it after "REST-Anforderung fehlgeschlagen: ", and what a reply
// told that is worth knowing.
#pragma once

#include <QString>

namespace LinkMessages {
using namespace Qt::StringLiterals;

// Each function returns a new QString built from a fixed literal; none of the fixed texts ends
// with a full stop, because the reply log writes them after its own prefix.
inline QString curlSetupFailed()
{
    return u"libcurl konnte nicht initialisiert werden"_s;
}

inline QString curlStartFailed()
{
    return u"libcurl konnte die Anforderung nicht starten"_s;
}

inline QString aborted()
{
    return u"abgebrochen"_s;
}

inline QString replyTooLarge()
{
    return u"Antwort zu groß"_s;
}

inline QString addressUnusable()
{
    return u"Adresse nicht verwendbar"_s;
}

inline QString hostNotFound()
{
    return u"Rechnername nicht gefunden"_s;
}

inline QString connectionRefused()
{
    return u"Verbindung abgelehnt"_s;
}

inline QString networkUnreachable()
{
    return u"Netz nicht erreichbar"_s;
}

inline QString peerUnreachable()
{
    return u"Gegenstelle nicht erreichbar"_s;
}

inline QString connectTimedOut()
{
    return u"Zeitüberschreitung beim Verbindungsaufbau"_s;
}

inline QString cannotConnect()
{
    return u"Verbindung nicht möglich"_s;
}

inline QString waitTimedOut()
{
    return u"Zeitüberschreitung beim Warten auf Daten"_s;
}

inline QString closedWithoutReply()
{
    return u"Verbindung ohne Antwort geschlossen"_s;
}

inline QString closedEarly()
{
    return u"Verbindung vorzeitig geschlossen"_s;
}

inline QString connectionReset()
{
    return u"Verbindung zurückgesetzt"_s;
}

inline QString connectionBroken()
{
    return u"Verbindung unterbrochen"_s;
}

inline QString outOfMemory()
{
    return u"Zu wenig Arbeitsspeicher"_s;
}

inline QString tooManyRedirects()
{
    return u"Zu viele Weiterleitungen"_s;
}

inline QString untrustedCertificate()
{
    return u"Zertifikat nicht vertrauenswürdig"_s;
}

inline QString tlsFailed()
{
    return u"Verschlüsselte Verbindung nicht möglich"_s;
}

inline QString unreadableCompression()
{
    return u"Kompression der Antwort nicht lesbar"_s;
}

inline QString transferFailed()
{
    return u"Übertragungsfehler"_s;
}

inline QString noReceiver()
{
    return u"Kein Empfänger für die Antwort"_s;
}

inline QString requestInFlight()
{
    return u"Es läuft bereits eine REST-Anforderung"_s;
}

// QString::arg puts n in as a plain decimal with no conversion, so the caller passes milliseconds:
// n = 15000 gives "Zeitüberschreitung, Austausch nach 15000 ms nicht beendet".
inline QString exchangeNotFinished(qint64 n)
{
    return u"Zeitüberschreitung, Austausch nach %1 ms nicht beendet"_s.arg(n);
}

// Like exchangeNotFinished, n goes in unchanged: n = 5000 gives "Zeitüberschreitung, seit 5000 ms
// keine Daten".
inline QString noDataFor(qint64 n)
{
    return u"Zeitüberschreitung, seit %1 ms keine Daten"_s.arg(n);
}

// n is shown as given, so the limit must already be in KiB: n = 64 gives "Kopfzeilen zusammen
// länger als 64 KiB".
inline QString headersLongerThan(qint64 n)
{
    return u"Kopfzeilen zusammen länger als %1 KiB"_s.arg(n);
}

// Same rule as headersLongerThan, for a single header line.
inline QString headerLineLongerThan(qint64 n)
{
    return u"Kopfzeile länger als %1 KiB"_s.arg(n);
}

// Wraps any text in "mehr als …"; `what` goes in unchanged.
inline QString moreThan(const QString& what)
{
    return u"mehr als %1"_s.arg(what);
}

// A channel's number beyond the double range: `who` names the channel,
// `literal` is the number as sent.
inline QString numberOutOfRange(const QString& who, const QString& literal)
{
    // The adjacent literals join into one string and .arg runs on it before the + does, so
    // `literal` fills the parenthesis and `who` is prepended afterwards; a "%1" inside `who` is
    // never taken as a placeholder.
    return who + u" sendet eine Zahl außerhalb des darstellbaren Bereichs (%1); sie wird als "
                 u"ungültig angezeigt und nicht aufgezeichnet. Bitte Fühler und Einstellung "
                 u"dieses Kanals am Messgerät prüfen."_s.arg(literal);
}
// An empty name leaves the parenthesis out: channel 3 named "Temp" gives "Kanal 3 (Temp)", and
// channel 3 with no name gives "Kanal 3". The two arg calls run in turn, first the number, then
// the name.
inline QString channelNamed(int channel, const QString& name)
{
    return name.isEmpty() ? u"Kanal %1"_s.arg(channel) : u"Kanal %1 (%2)"_s.arg(channel).arg(name);
}
} // namespace LinkMessages
