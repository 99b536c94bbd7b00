// A loopback server that answers with raw bytes, for replies a well-behaved
// HTTP server never gives: another protocol version or reason phrase, a peer
// that never answers, a body fed byte by byte, a connection reset mid-body,
// a body shorter than its Content-Length.
//
//     RawSource source(RawSource::reply("HTTP/1.0 500 Kaputt\r\nContent-Length: 0\r\n\r\n"));
//     transport.post({source.url(), body}, ...);
//
// Connections are served one after another: each request (head and the body
// its Content-Length announces) is read and recorded, then the script runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class RawSource
{
public:
    struct Step
    {
        int delayMs = 0; // pause before the bytes are written
        QByteArray bytes;
    };
    enum class Ending {
        Close, // orderly close (FIN)
        Reset, // abortive close (RST)
        Hold,  // keep the connection open, silent, until the client leaves or the source dies
    };
    struct Script
    {
        QList<Step> steps;
        Ending ending = Ending::Close;
    };

    // These bytes at once, then close.
    static Script reply(const QByteArray& bytes);
    // Accept, read the request, never answer.
    static Script silent();
    // `head` at once, then `body` one byte every `intervalMs`, then close.
    static Script drip(const QByteArray& head, const QByteArray& body, int intervalMs);

    explicit RawSource(Script script); // the same script for every connection
    ~RawSource();                      // ends a held connection and joins the thread at once
    RawSource(const RawSource&) = delete;
    RawSource& operator=(const RawSource&) = delete;

    bool isListening() const;
    quint16 port() const;
    QString url(const QString& path = QString()) const; // "http://127.0.0.1:<port>" + path

    QList<QByteArray> requests() const; // each request as received: head and body
    // Blocks the calling thread until `count` requests were read; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
