/*
 * Builds the German sentences the chart shows the user, each a free function that returns a
 * finished QString and keeps no state between calls. Callers pass in only what varies, such as a
 * store problem, a unit, a path or the text of a field. Some functions build on others: thirdUnit
 * names each unit through unitName, and csvUnreadable ends with the sentence from csvUntouched.
 */
#include "chart/chartmessages.h"

#include "history/historystore.h"

using namespace Qt::StringLiterals;

namespace ChartMessages {

QString recordingOff()
{
    return u"Der Verlauf wird nicht aufgezeichnet: In der Konfigurationsdatei steht „verlauf=0“. "
           "Zum Aufzeichnen diese Zeile entfernen und das Programm neu starten."_s;
}

// What a failed open or read means for the user; the database's own words
// in parentheses.
QString unreadable(const StoreProblem& p, bool recording)
{
    // The detail is added as " (detail)" only when it is not empty, so an empty detail leaves the
    // sentence ending at its full stop with no empty parentheses.
    const QString detail = p.detail.isEmpty() ? QString() : u" ("_s + p.detail + u')';
    switch (p.kind) {
    case StoreProblem::Kind::Damaged:
        // With recording on, the text says the damaged file is moved aside and a new one started;
        // with it off, it says only that the file cannot be read.
        if (recording)
            return u"Die Verlaufsdatei ist beschädigt. Die Aufzeichnung legt sie beiseite, "
                   "ohne sie zu löschen, und beginnt eine neue; deren Werte zeigt das Diagramm, "
                   "sobald sie aufgezeichnet sind."_s +
                   detail;
        return u"Die Verlaufsdatei ist beschädigt und kann nicht gelesen werden."_s + detail;
    case StoreProblem::Kind::Locked:
        return u"Der Verlauf ist gerade gesperrt, wohl von einer anderen Kopie des Programms. "
               "Das Diagramm liest ihn mit dem nächsten Messwert erneut."_s +
               detail;
    case StoreProblem::Kind::UnknownFormat:
        return u"Der Verlauf wurde von einer neueren Version des Programms geschrieben und kann "
               "hier nicht gelesen werden. Bitte das Programm aktualisieren."_s +
               detail;
    case StoreProblem::Kind::CannotOpen:
        return u"Die Verlaufsdatei kann nicht geöffnet werden. Bitte die Zugriffsrechte der "
               "Datei und ihres Ordners prüfen."_s +
               detail;
    // These kinds, and any kind not handled above, fall through to the general text after the
    // switch, which says the chart will try again with the next reading.
    case StoreProblem::Kind::None:
    case StoreProblem::Kind::WriteFailed:
    case StoreProblem::Kind::Other:
        break;
    }
    return u"Der Verlauf ist gerade nicht lesbar. Das Diagramm versucht es mit dem nächsten "
           "Messwert erneut."_s +
           detail;
}

QString unitName(const QString& unit)
{
    // An empty unit names the group of channels without a unit, so a tooltip never shows a blank
    // where a unit belongs.
    return unit.isEmpty() ? u"Kanäle ohne Einheit"_s : unit;
}

QString thirdUnit(const QString& first, const QString& second, const QString& third)
{
    // The second unit appears twice: once as already shown, and again as the one whose channels
    // must be deselected to make room for the third.
    return u"Höchstens zwei Einheiten je Diagramm: %1 und %2 werden schon gezeigt. "
           "Für %3 erst die Kanäle in %2 abwählen."_s.arg(unitName(first), unitName(second),
                                                          unitName(third));
}

QString danglingLink(const QString& link, const QString& target)
{
    return u"Der Verlauf kann nicht aufgezeichnet werden: „%1“ verweist auf eine Datei, "
           "die es nicht gibt (%2). Den Verweis entfernen oder sein Ziel wieder "
           "bereitstellen."_s.arg(link, target);
}

QString nothingRecorded()
{
    return u"Noch keine Werte aufgezeichnet."_s;
}

QString nothingInRange()
{
    return u"Keine Werte in diesem Zeitraum."_s;
}

// What a failed read of the history leaves behind: the user's file as it was.
QString csvUntouched(bool fileExists)
{
    return fileExists ? u"Die vorhandene Datei blieb unverändert; bitte später noch "
                        "einmal versuchen."_s
                      : u"Es wurde keine Datei angelegt; bitte später noch einmal "
                        "versuchen."_s;
}

QString csvUnreadable(const QString& detail, bool fileExists)
{
    // The detail, when present, goes in parentheses before the full stop, and the sentence about
    // the user's file follows.
    return u"Der Verlauf konnte nicht gelesen werden"_s +
           (detail.isEmpty() ? QString() : u" ("_s + detail + u')') + u". "_s +
           csvUntouched(fileExists);
}

QString csvCannotCreate(const QString& reason)
{
    return u"Die Datei kann dort nicht angelegt werden (%1)."_s.arg(reason);
}

QString csvWriteFailed(const QString& reason)
{
    return u"Beim Schreiben ging etwas schief, vielleicht ist der Datenträger voll "
           "(%1)."_s.arg(reason);
}

QString csvNotSaved(const QString& fileName)
{
    return u"Die CSV-Datei „%1“ wurde nicht gespeichert."_s.arg(fileName);
}

QString limitNoNumber(const QString& field, const QString& text, const QString& example)
{
    return u"„%1“ ist keine Zahl: „%2“. Bitte eine Zahl wie %3 eingeben oder das Feld "
           "leer lassen."_s.arg(field, text, example);
}

QString limitMissing()
{
    return u"Keine Grenze eingegeben. Bitte „unten“, „oben“ oder beide ausfüllen; "
           "„Entfernen“ nimmt die Grenzen des Kanals weg."_s;
}

QString limitOrder(const QString& unten, const QString& oben)
{
    return u"„unten“ (%1) muss kleiner sein als „oben“ (%2). Bitte die Werte "
           "berichtigen."_s.arg(unten, oben);
}

QString limitDelay(int maxSeconds, const QString& text)
{
    // Chained arg() calls each fill the lowest marker still open, so maxSeconds goes into %1 and
    // then the text into %2.
    return u"„Verzögerung (s)“ muss eine ganze Zahl von 0 bis %1 Sekunden sein, nicht "
           "„%2“. Leer heißt 0: Alarm sofort."_s.arg(maxSeconds)
               .arg(text);
}

} // namespace ChartMessages
