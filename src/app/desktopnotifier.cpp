#include "app/desktopnotifier.h"

#include "app/programinfo.h"

#ifdef KVR_NOTIFICATIONS_DBUS

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString Service = u"org.freedesktop.Notifications"_s;
const QString Path = u"/org/freedesktop/Notifications"_s;
// A notification server that hangs must not hold the window up for long.
constexpr int NotifyTimeoutMs = 1500;

std::atomic<int> connectionCount{0};

} // namespace

DesktopNotifier::DesktopNotifier(const QString& busAddress)
{
    if (busAddress.isEmpty())
        return;
    m_connectionName = u"kvr-notifications-%1"_s.arg(++connectionCount);
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

DesktopNotifier::~DesktopNotifier()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DesktopNotifier::notify(int key, const QString& summary, const QString& body, bool critical)
{
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected())
        return false;
    // Asked first: a call to a name no one owns could start a service on
    // demand or wait for the timeout.
    const QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(Service).value())
        return false;

    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, u"Notify"_s);
    QVariantMap hints;
    hints.insert(u"urgency"_s, QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(u"desktop-entry"_s, ProgramInfo::desktopId());
    call << ProgramInfo::name() << m_ids.value(key, 0u) << ProgramInfo::desktopId() << summary
         << body << QStringList() << hints << int(-1);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, NotifyTimeoutMs);
    if (!reply.isValid())
        return false;
    m_ids.insert(key, reply.value());
    return true;
}

#else // no session bus on this platform: no notifications

DesktopNotifier::DesktopNotifier(const QString&) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::notify(int, const QString&, const QString&, bool)
{
    return false;
}

#endif
