// kvr_keepawake_probe: calls the keep-awake hooks of the touch build as the
// test commands them on standard input, one per line, and answers each on
// standard output: "on" -> "true" or "false" (KeepAwakeOn), "off" -> "off"
// (KeepAwakeOff), "problem" -> keepAwakeProblem(), "-" when empty. Ends at the end of its input. A
// process of its own, so every run meets the session bus its environment names afresh.
#include "app/platform.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString command;
    while (in.readLineInto(&command)) {
        if (command == u"on")
            out << (Platform::KeepAwakeOn() ? u"true"_s : u"false"_s) << Qt::endl;
        else if (command == u"off") {
            Platform::KeepAwakeOff();
            out << u"off"_s << Qt::endl;
        } else if (command == u"problem") {
            const QString problem = Platform::keepAwakeProblem();
            out << (problem.isEmpty() ? u"-"_s : problem) << Qt::endl;
        } else
            out << u"unknown command"_s << Qt::endl;
    }
    return 0;
}
