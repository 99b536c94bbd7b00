/*
 * Starts the program in a fixed order. The command line and a missing display are dealt with
 * first, and either may end the run with an exit code. Next the single instance is claimed, and
 * only then is the application object built. The main form lives in an inner scope, so it and the
 * listener are gone before the exit check at the end.
 */
#include "app/commandline.h"
#include "app/datafolder.h"
#include "app/davirarmainform.h"
#include "app/platform.h"
#include "app/programinfo.h"
#include "app/singleinstance.h"
#include "app/terminationsignal.h"
#include "app/translations.h"
#include "history/historyrecorder.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char* argv[])
{
    const QStringList arguments = argumentList(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Each handler returns an exit code when it has finished the run itself; an empty result lets
    // start-up go on.
    if (const std::optional<int> exitCode = handleCommandLine(arguments, out))
        return *exitCode;
    if (const std::optional<int> exitCode =
            handleMissingDisplay(arguments, QProcessEnvironment::systemEnvironment(), err))
        return *exitCode;
    SingleInstance instance(dataFolderPath(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (const std::optional<int> exitCode = instance.claim(out, err))
        return *exitCode;

    // Sets environment variables that QApplication reads while it is being constructed, so it must
    // come first.
    Platform::chooseInputMethod();
    QApplication app(argc, argv);
    ProgramInfo::applyToApplication();
    installGermanStandardTexts(app);
    quitOnTerminationSignals(app);
    int exitCode = 0;
    {
        TDavirarMainForm DavirarMainForm;
        const auto listener =
            instance.listen([&DavirarMainForm] { return bringToFront(DavirarMainForm); });
        Platform::prepareAddressEdit(DavirarMainForm.UrlEdit);
        Platform::showMainWindow(&DavirarMainForm);
        exitCode = app.exec();
    }
    // Closing the window waits only so long for the value history's disk; a
    // worker still inside the database must not meet the library's clean-up.
    // Nor may Qt's on-screen keyboard, which aborts in it.
    if (HistoryRecorder::workerLeftRunning() || Platform::inputPanelLoaded()) {
        // std::_Exit runs no destructors, so the instance is released by hand before the process
        // ends.
        instance.release();
        std::_Exit(exitCode);
    }
    return exitCode;
}
