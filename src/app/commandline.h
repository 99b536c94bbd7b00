// The program's own command-line options, --help and --version. Anything
// else on the command line is left alone: options such as -platform and
// -style choose the display and the look, and QApplication reads them later.
#pragma once

#include <QStringList>

#include <optional>

class QProcessEnvironment;
class QTextStream;

// The arguments as the program got them, decoded from the local encoding.
QStringList argumentList(int argc, char* argv[]);

// Handles --help and --version (also -h, -v, -help, -version) by writing
// their text to `out`; returns the exit code when the program is to end
// there, nothing for a normal start.
std::optional<int> handleCommandLine(const QStringList& arguments, QTextStream& out);

// Without a display to show the window on, the toolkit would end the program
// with an abort and advice to reinstall it. Writes one line to `err` saying
// what is missing and returns the exit code when no display is named, neither
// by the environment nor by -platform; a platform that is named is left to
// the toolkit, which knows which of them need none.
std::optional<int> handleMissingDisplay(const QStringList& arguments,
                                        const QProcessEnvironment& environment, QTextStream& err);
