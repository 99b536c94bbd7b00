// The built program (KVR_PROGRAM) started as a user starts it: in a temporary
// home, offscreen or without any display.
#pragma once

#include "temphome.h"

#include <QProcess>
#include <QProcessEnvironment>

inline QString programPath()
{
    return qEnvironmentVariable("KVR_PROGRAM");
}

// The test's environment with the home of `home` (whichever home the test
// process itself points at) and no display at all.
inline QProcessEnvironment environmentWithoutDisplay(const TempHome& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

inline QProcessEnvironment offscreenEnvironment(const TempHome& home)
{
    QProcessEnvironment env = environmentWithoutDisplay(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

struct ProgramRun
{
    int exitCode = -1; // -1 also for a crash
    QString out;
    QString err;
};

// Runs the program to its end; a program still running after `timeoutMs`
// is killed and reported in `err`.
inline ProgramRun runProgramToEnd(const QStringList& arguments, const QProcessEnvironment& env,
                                  int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end within %1 ms\n").arg(timeoutMs);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}
