// A relay between the window and the source under test that watches every
// exchange. A request is open from its last byte until the last byte of its
// reply has been passed on to the window, or until its connection ends. A
// request that arrives while another one is open is an overlap: the window
// would have two exchanges in flight.
//
// All connections are served at once, so a second exchange would be seen
// the moment it starts, not queued behind the first. Endings found in a
// round of reading are booked before the requests of that round: a window
// that hangs up and then asks again is no overlap.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class ExchangeWatch
{
public:
    ExchangeWatch();
    ~ExchangeWatch();
    ExchangeWatch(const ExchangeWatch&) = delete;
    ExchangeWatch& operator=(const ExchangeWatch&) = delete;

    bool isListening() const;
    QString url() const;

    // Later connections go to this port; idle connections are ended, so the
    // window's next request reaches the new source.
    void setUpstream(quint16 port);
    // Stops listening and ends every connection: connections are refused.
    // The next setUpstream() listens again on the same port.
    void refuse();

    // The "cmd" field of every request, in the order the requests arrived.
    QList<QByteArray> commands() const;
    int overlaps() const;
    bool busy() const;

private:
    class Relay;
    std::unique_ptr<Relay> m_relay;
};
