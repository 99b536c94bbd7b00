/*
 * Points HOME and XDG_CONFIG_HOME into a temporary folder for the object's lifetime and builds the
 * configuration paths under it. The destructor puts the saved values back.
 */
#include "temphome.h"

#include <QDir>
#include <QFile>

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/.config")));
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either case
    // ends unset.
    if (m_oldConfigHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
}

QString TempHome::documents() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}

QString TempHome::dataFolder() const
{
    return documents() + QStringLiteral("/KVR_davirar");
}

QString TempHome::configFile() const
{
    return dataFolder() + QStringLiteral("/config");
}

void TempHome::writeConfig(const QString& text) const
{
    // mkpath also creates Documents. A file that cannot be opened is left unwritten, without any
    // report.
    QDir().mkpath(dataFolder());
    QFile file(configFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString TempHome::readConfig() const
{
    QFile file(configFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
