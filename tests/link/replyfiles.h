// Recorded replies and their expected results under tests/data/replies.
#pragma once

#include "recordedreplies.h"

#include <QString>
#include <QStringList>

// The file's text when `text` reads "file:<name>", otherwise `text` itself.
inline QString replyText(const QString& text)
{
    const QString prefix = QStringLiteral("file:");
    if (!text.startsWith(prefix))
        return text;
    const QString name = text.mid(prefix.size());
    const QString reply = recordedReply(name);
    return reply.isEmpty() ? QStringLiteral("cannot read ") + name : reply;
}

// Compared line by line, so that a mismatch names the line that differs.
inline QStringList resultLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
