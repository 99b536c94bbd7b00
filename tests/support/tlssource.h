// A TLS server on 127.0.0.1 with a self-signed certificate made at start:
// a client that checks certificates refuses it during the handshake.
#pragma once

#include <QString>

#include <memory>

class TlsSource
{
public:
    TlsSource();
    ~TlsSource(); // stops serving and joins the thread at once
    TlsSource(const TlsSource&) = delete;
    TlsSource& operator=(const TlsSource&) = delete;

    bool isListening() const;
    quint16 port() const;
    QString url() const; // "https://127.0.0.1:<port>/"

private:
    struct Private;
    std::unique_ptr<Private> d;
};
