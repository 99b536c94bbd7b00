/*
 * Builds the German texts the history layer hands to the user. pauseMessage chooses its sentence
 * from the problem's kind and, for failed opens and writes, from words in the database's text,
 * then adds that text in parentheses and a closing sentence. The other messages only fill in the
 * file's path, and the detail functions supply the store's own short reasons for a StoreProblem's
 * detail.
 */
#include "history/recordermessages.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString folderOf(const QString& path)
{
    // absolutePath() yields the folder that holds the file, resolved against the current directory
    // when the path is relative, so the user is told which folder to check.
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// The database's own words, when it said any, on the message's one line (a
// check of the file reports over several).
QString inParentheses(const QString& detail)
{
    const QString words = detail.simplified();
    // simplified() turns line breaks and runs of spaces into single spaces, so a report over
    // several lines fits on the message's one line: "disk I/O\n  error" becomes " (disk I/O
    // error)". An empty or blank detail adds nothing, not "()".
    return words.isEmpty() ? QString() : u" (%1)"_s.arg(words);
}

enum class WriteFailure { ReadOnly, Full, InputOutput, Unknown };

// SQLite says which it was in its text: "attempt to write a readonly
// database", "database or disk is full", "disk I/O error"; the system's
// own ("Read-only file system") may come with an open that failed.
WriteFailure writeFailureOf(const QString& detail)
{
    // Lower-casing lets "Read-only file system" and "readonly" match alike. The tests run in
    // order, so a text that holds both "read-only" and "full" counts as ReadOnly. "too large"
    // counts as Full because the remedy is the same.
    const QString d = detail.toLower();
    if (d.contains(u"readonly"_s) || d.contains(u"read-only"_s) || d.contains(u"read only"_s))
        return WriteFailure::ReadOnly;
    if (d.contains(u"full"_s) || d.contains(u"no space"_s) || d.contains(u"too large"_s))
        return WriteFailure::Full;
    if (d.contains(u"i/o"_s) || d.contains(u"input/output"_s))
        return WriteFailure::InputOutput;
    return WriteFailure::Unknown;
}

} // namespace

QString pauseMessage(const StoreProblem& p, const QString& path)
{
    const QString file = shown(path);
    const QString folder = folderOf(path);
    QString text = u"Verlauf angehalten: "_s;
    // Each kind appends exactly one sentence. None and Other share the general one, so even an
    // unexpected problem yields a readable message.
    switch (p.kind) {
    case StoreProblem::Kind::Locked:
        text += u"die Verlaufsdatei %1 ist von einem anderen Programm gesperrt. Läuft dieses "
                "Programm ein zweites Mal, bitte eines davon beenden."_s.arg(file);
        break;
    case StoreProblem::Kind::WriteFailed:
    case StoreProblem::Kind::CannotOpen:
        // A failed open and a failed write are sorted by the same words, because an open can fail
        // for the same reasons of the system. Only when no word matches does the kind choose
        // between the open and the write sentence.
        switch (writeFailureOf(p.detail)) {
        case WriteFailure::ReadOnly:
            text += u"die Verlaufsdatei %1 ist schreibgeschützt. Bitte die Schreibrechte für "
                    "die Datei und den Ordner %2 prüfen."_s.arg(file, folder);
            break;
        case WriteFailure::Full:
            text += u"die Verlaufsdatei %1 kann nicht geschrieben werden, der Datenträger ist "
                    "voll. Bitte auf dem Datenträger Platz schaffen."_s.arg(file);
            break;
        case WriteFailure::InputOutput:
            text += u"die Verlaufsdatei %1 kann nicht geschrieben werden, der Datenträger meldet "
                    "einen Schreib- oder Lesefehler. Bitte den Datenträger prüfen."_s.arg(file);
            break;
        case WriteFailure::Unknown:
            if (p.kind == StoreProblem::Kind::CannotOpen)
                text += u"die Verlaufsdatei %1 kann nicht geöffnet werden. Bitte prüfen, ob der "
                        "Ordner %2 besteht und beschrieben werden darf und ob dort statt der "
                        "Datei ein Ordner dieses Namens liegt."_s.arg(file, folder);
            else
                text += u"die Verlaufsdatei %1 kann nicht geschrieben werden. Bitte prüfen, ob "
                        "der Datenträger voll ist und ob der Ordner %2 beschrieben werden "
                        "darf."_s.arg(file, folder);
            break;
        }
        text += inParentheses(p.detail);
        break;
    // No parentheses here: the sentence already says what the detail would.
    case StoreProblem::Kind::UnknownFormat:
        text += u"die Verlaufsdatei %1 stammt von einer neueren Programmversion. Bitte die neuere "
                "Version verwenden, oder die Datei umbenennen, dann beginnt ein neuer "
                "Verlauf."_s.arg(file);
        break;
    case StoreProblem::Kind::Damaged:
        text +=
            u"die Verlaufsdatei %1 ist beschädigt und lässt sich nicht beiseite legen. Bitte "
            "die Datei umbenennen oder verschieben, dann beginnt ein neuer Verlauf."_s.arg(file);
        text += inParentheses(p.detail);
        break;
    case StoreProblem::Kind::None:
    case StoreProblem::Kind::Other:
        text += u"die Verlaufsdatei %1 kann nicht verwendet werden."_s.arg(file);
        text += inParentheses(p.detail);
        break;
    }
    // Every pause message ends the same way, whatever the kind.
    return text + u" Abfrage und Anzeige laufen weiter; die Aufzeichnung wird regelmäßig wieder "
                  "versucht."_s;
}

QString damagedMessage(const QString& path, const QString& aside, const StoreProblem& found)
{
    // A single arg() call with three values fills %1, %2 and %3 in one pass, so a path that itself
    // contains "%2" is not filled in a second time.
    return u"Verlauf: die Verlaufsdatei %1 war beschädigt und wurde nach %2 verschoben (nicht "
           "gelöscht); der Verlauf geht in einer neuen Datei weiter.%3"_s.arg(
               shown(path), shown(aside), inParentheses(found.detail));
}

QString fileGoneMessage(const QString& path, bool created)
{
    // `created` chooses between a new empty file and one that was put in its place.
    if (created)
        return u"Verlauf: die Verlaufsdatei %1 wurde gelöscht oder verschoben, während das "
               "Programm lief. Die Aufzeichnung geht in einer neuen Datei %1 weiter; der "
               "bisherige Verlauf ist in der verschobenen Datei, wenn sie nicht gelöscht "
               "wurde."_s.arg(shown(path));
    return u"Verlauf: die Verlaufsdatei %1 wurde ersetzt, während das Programm lief. Die "
           "Aufzeichnung geht in der Datei weiter, die jetzt dort liegt."_s.arg(shown(path));
}

QString queueFullMessage(const QString& path)
{
    return u"Verlauf: die Verlaufsdatei %1 wird zu langsam geschrieben; Messwerte werden "
           "ausgelassen, bis sie wieder mitkommt. Bitte prüfen, ob der Datenträger ausgelastet "
           "oder fehlerhaft ist."_s.arg(shown(path));
}

QString newerFormatDetail(int version)
{
    // The format number is put into the reason so the user sees which version the file needs.
    return u"Datei stammt von einer neueren Programmversion (Format %1)"_s.arg(version);
}

QString fileMissingDetail()
{
    return u"Datei nicht vorhanden"_s;
}

QString readOnlyDetail()
{
    return u"nur zum Lesen geöffnet"_s;
}

QString seriesSetMissingDetail(qint64 setId)
{
    // The set's id appears in decimal.
    return u"Kanalgruppe %1 fehlt in der Datei"_s.arg(setId);
}
