// The form-encoded body of the two requests.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Percent-encodes from UTF-8: A-Z, a-z, 0-9, "-", "." and "_" are copied,
// every other byte becomes "%" and two upper-case hex digits.
QByteArray percentEncode(const QString& text);

// name=value pairs joined with "&", names and values percent-encoded.
QByteArray encodeForm(const std::vector<std::pair<QString, QString>>& fields);

// The four fields xM48, cmd, p1, p2 with the given command ("get_name" or "get_akt").
QByteArray requestBody(const QString& cmd);
