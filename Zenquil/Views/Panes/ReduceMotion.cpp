/*
 * Answers whether animations should be cut, from a value cached in file statics. The first isOn()
 * without an override starts a single asynchronous portal read and still returns false. The reply
 * updates desktopValue later without any signal, so a caller sees the change only when it asks
 * again.
 */
#include "Views/Panes/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>

namespace zenquil {

namespace {

bool desktopValue = false;
bool queried = false;
std::optional<bool> overrideValue;

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

void queryPortal()
{
    // Set before the early returns, so a missing bus or a failed call is not retried and
    // desktopValue stays false.
    queried = true;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    message << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Asynchronous: a missing portal must never stall the interface.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) {
            const QVariant value = unwrap(reply.value());
            // A reply of another type leaves desktopValue alone. The sense is inverted:
            // enable-animations false makes desktopValue true.
            if (value.metaType() == QMetaType::fromType<bool>())
                desktopValue = !value.toBool();
        }
        call->deleteLater();
    });
}

} // namespace

bool ReduceMotion::isOn()
{
    // Checked before the query, so an override set first keeps the bus untouched.
    if (overrideValue)
        return *overrideValue;
    if (!queried)
        queryPortal();
    return desktopValue;
}

void ReduceMotion::setOverrideForTesting(std::optional<bool> value)
{
    overrideValue = value;
}

} // namespace zenquil
