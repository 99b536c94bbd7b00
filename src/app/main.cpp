#include "app/commandline.h"
#include "app/davirarmainform.h"
#include "app/programinfo.h"
#include "app/terminationsignal.h"
#include "app/translations.h"
#include "history/historyrecorder.h"

#include <QApplication>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char* argv[])
{
    {
        QTextStream out(stdout);
        if (const std::optional<int> exitCode = handleCommandLine(argumentList(argc, argv), out))
            return *exitCode;
    }
    QApplication app(argc, argv);
    ProgramInfo::applyToApplication();
    installGermanStandardTexts(app);
    quitOnTerminationSignals(app);
    int exitCode = 0;
    {
        TDavirarMainForm DavirarMainForm;
        DavirarMainForm.show();
        exitCode = app.exec();
    }
    // Closing the window waits only so long for the value history's disk; a
    // worker still inside the database must not meet the library's clean-up.
    if (HistoryRecorder::workerLeftRunning())
        std::_Exit(exitCode);
    return exitCode;
}
