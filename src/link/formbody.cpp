#include "link/formbody.h"

QByteArray percentEncode(const QString& text)
{
    return text.toUtf8();
}

QByteArray encodeForm(const std::vector<std::pair<QString, QString>>&)
{
    return {};
}

QByteArray requestBody(const QString&)
{
    return {};
}
