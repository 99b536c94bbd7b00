// The program's own command-line options, --help and --version. Anything
// else on the command line is left alone, as before: options such as
// -platform and -style choose the display and the look, and QApplication
// reads them later.
#pragma once

#include <QStringList>

#include <optional>

class QTextStream;

// The arguments as the program got them, decoded from the local encoding.
QStringList argumentList(int argc, char* argv[]);

// Handles --help and --version (also -h, -v, -help, -version) by writing
// their text to `out`; returns the exit code when the program is to end
// there, nothing for a normal start.
std::optional<int> handleCommandLine(const QStringList& arguments, QTextStream& out);
