// Recorded replies from tests/data/replies, and runs of values replies in
// which the values move or stand still, for tests and benchmarks of whole
// cycles.
#pragma once

#include "link/measurementstate.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

// The file's bytes as a source sends them; empty when it cannot be read.
inline QByteArray recordedReplyBytes(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/replies/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QString recordedReply(const QString& name)
{
    return QString::fromUtf8(recordedReplyBytes(name));
}

// `rounds` values replies for 64 channels in which every value moves, so the
// texts and arrows change on each refresh; every seventh value is sent as
// text with a decimal comma, as loggers do.
inline QStringList movingValuesReplies(int rounds)
{
    QStringList replies;
    for (int round = 0; round < rounds; ++round) {
        QString text = QStringLiteral("{\"tidx\":0,\"aktwerte\":[%1").arg(1700000000 + 2 * round);
        for (int k = 1; k <= MaxKanal; ++k) {
            const double v = 20.0 + k * 0.37 + ((round * k) % 5) * 0.4;
            const QString number = QString::number(v, 'f', 2);
            if (k % 7 == 0)
                text += QStringLiteral(",\"") + QString(number).replace(u'.', u',') + u'"';
            else
                text += u',' + number;
        }
        replies.append(text + QStringLiteral("]}"));
    }
    return replies;
}

// `rounds` values replies for 64 channels whose values never change; only
// the time stamp moves, two seconds a round.
inline QStringList steadyValuesReplies(int rounds)
{
    QStringList replies;
    for (int round = 0; round < rounds; ++round) {
        QString text = QStringLiteral("{\"tidx\":0,\"aktwerte\":[%1").arg(1700000000 + 2 * round);
        for (int k = 1; k <= MaxKanal; ++k)
            text += u',' + QString::number(20.0 + k * 0.37, 'f', 2);
        replies.append(text + QStringLiteral("]}"));
    }
    return replies;
}
