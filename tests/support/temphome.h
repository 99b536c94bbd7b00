// A temporary home folder for one test: HOME and the XDG folders point into
// it, so the program never reads or writes the real configuration.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TempHome
{
public:
    TempHome();
    ~TempHome();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString documents() const;  // <home>/Documents
    QString dataFolder() const; // <home>/Documents/KVR_davirar
    QString configFile() const; // <home>/Documents/KVR_davirar/config

    // Writes the configuration file (creating the data folder) as UTF-8.
    void writeConfig(const QString& text) const;
    QString readConfig() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfigHome;
};
