#include "link/replytext.h"

#include <QList>
#include <QStringDecoder>

QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).trimmed();
        return value;
    }
    return {};
}

QString decodeReplyBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // A charset nobody knows is most likely a misspelt UTF-8; reading the
    // body as UTF-8 keeps every ASCII character, which JSON needs.
    return QString::fromUtf8(body);
}

QByteArray replyBodyUtf8(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    bool utf8 = charset.isEmpty();
    if (!utf8) {
        const QStringDecoder decoder(charset.constData());
        utf8 = !decoder.isValid() || qstrcmp(decoder.name(), "UTF-8") == 0;
    }
    // Decoding drops a leading byte order mark and replaces malformed bytes;
    // only a body with neither comes out of the round trip unchanged.
    if (utf8 && body.isValidUtf8() && !body.startsWith("\xEF\xBB\xBF"))
        return body;
    return decodeReplyBody(body, contentType).toUtf8();
}

QString reasonPhraseOf(const QByteArray& statusLine)
{
    QByteArray line = statusLine;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // "HTTP/1.1 503 Service Unavailable": the reason follows the second space.
    const qsizetype afterVersion = line.indexOf(' ');
    if (afterVersion < 0)
        return {};
    const qsizetype afterCode = line.indexOf(' ', afterVersion + 1);
    if (afterCode < 0)
        return {};
    const QByteArray reason = line.mid(afterCode + 1).trimmed();
    // Reason phrases are ASCII in practice; older servers send Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(reason);
    return utf8.hasError() ? QString::fromLatin1(reason) : text;
}

QString serverFailureMessage(const QString& versionPrefix, int status, const QString& reason)
{
    return versionPrefix + QString::number(status) + u' ' + reason;
}
