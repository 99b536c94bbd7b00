// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C, a closed terminal or
// session) end the program the way closing its window does: the event loop
// returns with exit status 0 and every destructor runs, so the value history
// is closed and the screen saver's hold released. A second signal while the
// program closes ends it at once. Does nothing where there are no such signals.
#pragma once

class QCoreApplication;

void quitOnTerminationSignals(QCoreApplication& app);
