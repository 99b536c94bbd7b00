#include "app/commandline.h"

#include "app/programinfo.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextStream>

using namespace Qt::StringLiterals;

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

std::optional<int> handleCommandLine(const QStringList& arguments, QTextStream& out)
{
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Zeigt diese Hilfe an."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Zeigt die Versionsnummer an."_s);

    QCommandLineParser parser;
    // A single-dash word such as "-reverse" (right-to-left layout) is one
    // option, not -r -e -v ...: it must not be read as a request for the
    // version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    parser.addOption(version);
    // Runs before QApplication exists (so --help needs no display), and the
    // display and look options are still on the command line: unknown options and
    // plain arguments are not an error.
    parser.parse(arguments);

    if (parser.isSet(help)) {
        const QString program =
            arguments.isEmpty() ? u"kvr_davirar"_s : QFileInfo(arguments.first()).fileName();
        out << u"Aufruf: "_s << program << u" [Optionen]\n"_s
            << u"Zeigt die aktuellen Messwerte eines Kalvoran-Messdatenloggers an.\n"_s
            << u"Die Adresse des Loggers wird im Fenster unter Einstellungen eingegeben.\n"_s
            << u"\n"_s << u"Optionen:\n"_s << u"  -h, --help     "_s << help.description()
            << u"\n"_s << u"  -v, --version  "_s << version.description() << u"\n"_s;
        return 0;
    }
    if (parser.isSet(version)) {
        out << ProgramInfo::versionLine() << '\n';
        return 0;
    }
    return std::nullopt;
}

std::optional<int> handleMissingDisplay(const QStringList& arguments,
                                        const QProcessEnvironment& environment, QTextStream& err)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform"_s || arguments.at(i) == u"--platform"_s)
            return std::nullopt;
    }
    for (const QString& name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s}) {
        if (!environment.value(name).isEmpty())
            return std::nullopt;
    }
    err << u"KVR_Davirar: Keine Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist "
           "gesetzt). Bitte in einer Desktop-Sitzung starten oder DISPLAY setzen.\n"_s;
    err.flush();
    return 1;
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    Q_UNUSED(err);
    return std::nullopt;
#endif
}
