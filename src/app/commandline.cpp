#include "app/commandline.h"

#include "app/appmessages.h"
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
    const QCommandLineOption help({u"h"_s, u"help"_s}, AppMessages::helpOption());
    const QCommandLineOption version({u"v"_s, u"version"_s}, AppMessages::versionOption());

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
        out << AppMessages::helpText(program, u"  -h, --help     "_s + help.description() +
                                                  u"\n  -v, --version  "_s + version.description() +
                                                  u"\n"_s);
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
    err << AppMessages::noDisplay();
    err.flush();
    return 1;
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    Q_UNUSED(err);
    return std::nullopt;
#endif
}
