// Recorded replies and their expected results under tests/data/replies.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The file's text when `text` reads "file:<name>", otherwise `text` itself.
inline QString replyText(const QString& text)
{
    const QString prefix = QStringLiteral("file:");
    if (!text.startsWith(prefix))
        return text;
    QString folder = qEnvironmentVariable("KVR_TEST_DATA");
    if (folder.isEmpty())
        folder = QStringLiteral(KVR_SOURCE_TEST_DATA); // run by hand, outside CTest
    QFile file(folder + QStringLiteral("/replies/") + text.mid(prefix.size()));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + file.fileName();
    return QString::fromUtf8(file.readAll());
}

// Compared line by line, so that a mismatch names the line that differs.
inline QStringList resultLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
