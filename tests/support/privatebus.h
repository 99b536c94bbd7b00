// A session bus of the test's own: dbus-daemon (named by KVR_DBUS_DAEMON)
// with no service folders, so nothing is started on demand, listening on a
// socket in a temporary folder and allowing everything. Services written for
// a test register on it; the program under test is pointed at its address.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateBus
{
public:
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(TimeoutMs))
            m_daemon.kill();
    }

    // The bus's address once it runs; empty, with problem() saying why, when
    // it does not.
    QString start()
    {
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("no folder for the bus"));
        file.write(QStringLiteral("<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:path=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        m_daemon.start(qEnvironmentVariable("KVR_DBUS_DAEMON"),
                       {QStringLiteral("--config-file=") + config,
                        QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(TimeoutMs))
            return fail(m_daemon.errorString());
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(TimeoutMs))
                return fail(QStringLiteral("dbus-daemon printed no address"));
        }
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (!address.startsWith(QStringLiteral("unix:")))
            return fail(QStringLiteral("dbus-daemon printed ") + address);
        return address;
    }

    const QString& problem() const { return m_problem; }

private:
    static constexpr int TimeoutMs = 10000;

    QString fail(const QString& why)
    {
        m_problem = why;
        return {};
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_problem;
};
