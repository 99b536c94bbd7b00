// Desktop notifications over the session bus (org.freedesktop.Notifications).
// Each alarm keeps the id of its notification, so a later one of the same
// alarm replaces it instead of stacking a second one. Without a bus, or with
// no one owning the service, nothing is shown and the caller is told.
#pragma once

#include <QHash>
#include <QString>

class DesktopNotifier
{
public:
    // An empty address: the session bus.
    explicit DesktopNotifier(const QString& busAddress = {});
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows the notification of alarm `key`, replacing that alarm's earlier
    // one. `critical`: the urgency that stays until the user dismisses it.
    // False when no notification service answered.
    bool notify(int key, const QString& summary, const QString& body, bool critical);
    // Forgets alarm `key`: its next notification is a new one.
    void forget(int key) { m_ids.remove(key); }

private:
    QString m_connectionName; // empty: the session bus
    QHash<int, uint> m_ids;   // the server's id of each alarm's notification
};
