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

// Without a display the window has nowhere to appear, and whoever started the
// program (a terminal, a service manager) needs one line saying why, not a
// crash. Writes that line to `err` and returns the exit code when no display
// is named, neither by the environment nor by -platform; a platform the user
// names is tried as named, since some of them need no display.
std::optional<int> handleMissingDisplay(const QStringList& arguments,
                                        const QProcessEnvironment& environment, QTextStream& err);
