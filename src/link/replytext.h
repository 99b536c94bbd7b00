// How the bytes of a reply become what the program works with: the body as
// UTF-8 bytes converted from the reply's charset, and the status line of a
// reply that counts as a failure.
#pragma once

#include <QByteArray>
#include <QString>

// The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1"),
// without quotes; empty when none is named.
QByteArray charsetOf(const QByteArray& contentType);

// The body decoded with the charset its Content-Type names, UTF-8 when none is
// named or the named one is unknown. Malformed bytes become U+FFFD.
QString decodeReplyBody(const QByteArray& body, const QByteArray& contentType);

// decodeReplyBody(body, contentType).toUtf8(), without the detour through
// text when the body already is that: valid UTF-8 without a byte order mark,
// with no charset or a UTF-8 one named. The readers of the replies take bytes.
QByteArray replyBodyUtf8(const QByteArray& body, const QByteArray& contentType);

// The reason phrase of a status line such as "HTTP/1.1 503 Service Unavailable\r\n",
// without the line end; empty when the line has none.
QString reasonPhraseOf(const QByteArray& statusLine);

// "HTTP/1.1 503 Service Unavailable": the version prefix ("HTTP/1.0 ",
// "HTTP/1.1 ", "HTTP/2.0 " or empty), then status and reason as "%d %s".
QString serverFailureMessage(const QString& versionPrefix, int status, const QString& reason);
