// The words the program says to the user outside the reply parsers, the
// chart and the alarms check: start-up and command line, the window's
// states, the exit question, the screen saver and the desktop's
// notifications.
#pragma once

#include <QString>

namespace AppMessages {
using namespace Qt::StringLiterals;

// Command line.
inline QString helpOption()
{
    return u"Zeigt diese Hilfe an."_s;
}
inline QString versionOption()
{
    return u"Zeigt die Versionsnummer an."_s;
}
inline QString helpText(const QString& program, const QString& options)
{
    return u"Aufruf: "_s + program + u" [Optionen]\n"_s +
           u"Zeigt die aktuellen Messwerte eines Kalvoran-Messdatenloggers an.\n"_s +
           u"Die Adresse des Loggers wird im Fenster unter Einstellungen eingegeben.\n"_s +
           u"\nOptionen:\n"_s + options;
}
inline QString noDisplay()
{
    return u"KVR_Davirar: Keine Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist "
           "gesetzt). Bitte in einer Desktop-Sitzung starten oder DISPLAY setzen.\n"_s;
}

// A second start.
inline QString alreadyRunningShown()
{
    return u"KVR_Davirar läuft schon; das Fenster wurde nach vorn geholt.\n"_s;
}
inline QString alreadyRunningNotShown()
{
    return u"KVR_Davirar läuft schon, konnte sein Fenster aber nicht zeigen. Bitte das "
           "Fenster in der Taskleiste suchen.\n"_s;
}
inline QString alreadyRunningNoAnswer()
{
    return u"KVR_Davirar läuft schon für diesen Datenordner, antwortet aber nicht. Bitte "
           "das laufende Programm beenden und neu starten.\n"_s;
}

// The window.
inline QString dataFolderProblem(const QString& folder, const QString& reason)
{
    return u"Datenordner kann nicht angelegt werden: %1 (%2)"_s.arg(folder, reason);
}
inline QString notConnected()
{
    return u"nicht verbunden"_s;
}
inline QString offline()
{
    return u"offline"_s;
}
inline QString exitQuestion()
{
    return u"Zezevid beenden?"_s;
}
inline QString limitsNotSaved(const QString& file)
{
    return u"Die Grenzwerte konnten nicht in der Konfigurationsdatei gespeichert werden (%1). "
           "Bitte Zugriffsrechte und freien Platz prüfen; die Datei blieb unverändert."_s.arg(file);
}

// The screen saver and the desktop's notifications.
inline QString noScreenSaver()
{
    return u"Bildschirmschoner: kein Dienst antwortet; der Bildschirm kann sich abschalten."_s;
}
inline QString screenSaverRefused(const QString& detail)
{
    return u"Bildschirmschoner lehnt ab; der Bildschirm kann sich abschalten. (%1)"_s.arg(detail);
}
inline QString noNotifications()
{
    return u"Desktop-Benachrichtigungen sind nicht verfügbar (kein Benachrichtigungsdienst am "
           "Sitzungsbus): Grenzwert-Alarme erscheinen nur hier und auf der Datenanzeige. Läuft "
           "der Benachrichtigungsdienst der Arbeitsumgebung, kommen sie auch als Meldung."_s;
}

} // namespace AppMessages
