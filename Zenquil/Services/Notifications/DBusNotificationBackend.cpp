/*
 * Shows, replaces and withdraws desktop notifications over the D-Bus session bus and turns the
 * server's signals into clicks. add sends Notify and files the returned id in delivered_ and
 * identifierByID_, through which deliveredForSignal later matches signals. A removal can overtake
 * a Notify still under way, so removals_, inFlight_ and closedInFlight_ let add notice it once the
 * answer is in. The coroutines suspend at bus calls, and the object may be gone when they resume,
 * so a QPointer is tested before members are touched again. A change of server drops the cached
 * answers and the old server's entries.
 */
#include "Services/Notifications/DBusNotificationBackend.h"

#include "Platform/Tracing/AppLog.h"
#include "Support/ActivationToken.h"
#include "Support/NextEmission.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

#include <utility>

namespace zenquil {

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct NotificationImageData {
    // Four bytes per pixel and no padding between rows: the operator below announces a row stride
    // of width * 4. An image of 64 by 64 thus has a stride of 256 and needs 16384 bytes.
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

} // namespace

} // namespace zenquil

// The macro must stand in the global namespace, which is why zenquil is closed before it and
// opened again after it.
Q_DECLARE_METATYPE(zenquil::NotificationImageData)

namespace zenquil {

namespace {

// The order and C++ types of these values form the D-Bus signature (iiibiiay) that servers expect
// for this hint, so neither may change.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImageData& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.width * 4 << true << 8 << 4 << image.rgba;
    argument.endStructure();
    return argument;
}

// Registering the type with Qt D-Bus takes both directions. Stride, alpha, bits and channels are
// read only to get to the bytes and are then dropped.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImageData& image)
{
    int stride = 0;
    bool alpha = false;
    int bits = 0;
    int channels = 0;
    argument.beginStructure();
    argument >> image.width >> image.height >> stride >> alpha >> bits >> channels >> image.rgba;
    argument.endStructure();
    return argument;
}

const AppLog::Logger& notificationLog()
{
    return AppLog::logger(AppLog::Category::Notification);
}

QString service() { return QString::fromLatin1(DBusNotificationBackend::kService); }
QString path() { return QString::fromLatin1(DBusNotificationBackend::kPath); }
QString interface() { return QString::fromLatin1(DBusNotificationBackend::kInterface); }

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service(), path(), interface(), method);
}

QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// The error's D-Bus name becomes the domain and Qt's numeric error type the code.
NotificationError notificationErrorOf(const QDBusMessage& reply)
{
    const QDBusError error(reply);
    return {error.name(), qint64(int(error.type()))};
}

// Errors, including the one Qt produces when a call times out, arrive as messages of another type
// and so count as no reply.
bool isReply(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Notify has a single summary field and none for a subtitle, so both share it: "Build" and "main"
// become "Build — main". If one is empty, the other stands alone without the dash.
QString summaryOf(const QString& title, const QString& subtitle)
{
    if (subtitle.isEmpty())
        return title;
    if (title.isEmpty())
        return subtitle;
    return title + QStringLiteral(" — ") + subtitle;
}

} // namespace

std::optional<QDBusConnection> DBusNotificationBackend::sessionBus()
{
    // True for an unset variable as well as an empty one. Qt is then not asked for a connection at
    // all.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

DBusNotificationBackend::DBusNotificationBackend(std::optional<QDBusConnection> bus, Options options, QObject* parent)
    : NotificationBackend(parent)
    , bus_(std::move(bus))
    , options_(std::move(options))
{
    // Must happen before the first Notify with an icon, since Qt D-Bus can only send a custom type
    // inside a variant once it is registered.
    qDBusRegisterMetaType<NotificationImageData>();
    // A dead connection is treated as none, so the other methods only have to test bus_.
    if (bus_ && !bus_->isConnected())
        bus_.reset();
    if (!bus_)
        return;
    // With the service named, the bus delivers only its current owner's signals; the slots
    // check the sender again against the issuer of each id.
    bus_->connect(service(), path(), interface(), QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString, QDBusMessage)));
    // The SLOT text must match the slot's parameter types exactly, as Qt resolves it at run time.
    // The trailing QDBusMessage is not part of the signal; Qt supplies it, and deliveredForSignal
    // reads the sender from it.
    bus_->connect(service(), path(), interface(), QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_->connect(service(), path(), interface(), QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    watcher_ = new QDBusServiceWatcher(service(), *bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &DBusNotificationBackend::onOwnerChanged);
}

DBusNotificationBackend::~DBusNotificationBackend()
{
    if (!bus_)
        return;
    // Each disconnect repeats the arguments of its connect, because that is how Qt finds the
    // subscription to drop.
    bus_->disconnect(service(), path(), interface(), QStringLiteral("ActivationToken"), this,
                     SLOT(onActivationToken(uint, QString, QDBusMessage)));
    bus_->disconnect(service(), path(), interface(), QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_->disconnect(service(), path(), interface(), QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

// The caller's flag is the memory: one flag per message keeps a lasting condition from filling the
// log at every notification.
void DBusNotificationBackend::logOnce(bool& flag, const QString& text)
{
    if (flag)
        return;
    flag = true;
    notificationLog().write(AppLog::Level::Default, text);
}

// Requires bus_ to be set, which both callers test first. False can also mean that this object was
// destroyed during a wait, so a caller has to check its own QPointer before using members. A
// failed or timed-out call counts as no service.
QCoro::Task<bool> DBusNotificationBackend::serviceExists()
{
    QPointer<DBusNotificationBackend> self(this);
    // Notification servers are often started on demand: no owner yet still means there is one.
    QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
    hasOwner << service();
    QDBusPendingCall ownedCall = bus_->asyncCall(hasOwner, int(options_.callTimeout.count()));
    const QDBusMessage owned = co_await ownedCall;
    if (!self)
        co_return false;
    // value(0) of an empty argument list is an invalid variant, which reads as false, so a
    // malformed answer leads on to the second question.
    if (isReply(owned) && owned.arguments().value(0).toBool())
        co_return true;
    QDBusPendingCall activatableCall = bus_->asyncCall(busCall(QStringLiteral("ListActivatableNames")), int(options_.callTimeout.count()));
    const QDBusMessage activatable = co_await activatableCall;
    if (!self)
        co_return false;
    co_return isReply(activatable) && activatable.arguments().value(0).toStringList().contains(service());
}

QCoro::Task<NotificationSettings> DBusNotificationBackend::settings()
{
    if (!bus_) {
        logOnce(loggedNoBus_, QStringLiteral("Desktop notifications: no D-Bus session bus, banners are skipped"));
        co_return NotificationSettings{NotificationAuthorization::Denied, false};
    }
    // available_ has three states: unset means the bus must be asked, true and false are
    // remembered answers. onOwnerChanged returns it to unset.
    if (!available_) {
        QPointer<DBusNotificationBackend> self(this);
        const bool exists = co_await serviceExists();
        if (!self)
            co_return NotificationSettings{NotificationAuthorization::Denied, false};
        available_ = exists;
    }
    if (!*available_) {
        logOnce(loggedNoService_,
                QStringLiteral("Desktop notifications: no notification service on the session bus, banners are skipped"));
        co_return NotificationSettings{NotificationAuthorization::Denied, false};
    }
    co_return NotificationSettings{NotificationAuthorization::Authorized, true};
}

QCoro::Task<NotificationBackend::AuthorizationAnswer> DBusNotificationBackend::requestAuthorization()
{
    // The service asks nobody: whether it exists is the whole answer.
    const NotificationSettings current = co_await settings();
    // After the wait only the local copy is read, so no test for a destroyed object is needed
    // here.
    co_return AuthorizationAnswer{current.authorization == NotificationAuthorization::Authorized, std::nullopt};
}

// The answer is left in capabilities_ and not returned. After awaiting this, callers must check
// that the object still exists and that the value was set.
QCoro::Task<void> DBusNotificationBackend::loadCapabilities()
{
    QPointer<DBusNotificationBackend> self(this);
    QDBusPendingCall replyCall = bus_->asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), int(options_.callTimeout.count()));
    const QDBusMessage reply = co_await replyCall;
    if (!self)
        co_return;
    if (!isReply(reply))
        co_return; // unknown: bodies stay escaped, asked again next time
    // An answer without a list gives an empty list, which counts as known, unlike the failed call
    // above.
    capabilities_ = reply.arguments().value(0).toStringList();
    if (!capabilities_->contains(QStringLiteral("actions")))
        logOnce(loggedNoActions_,
                QStringLiteral("Desktop notifications: the notification server offers no actions, so clicking a banner does nothing"));
}

QString DBusNotificationBackend::serverBody(const QString& body, bool escapeMarkup)
{
    QString text = body;
    // Turns each doubled percent sign into a single one, whether or not markup is escaped. With
    // escaping, "100%% <b>" becomes "100% &lt;b&gt;".
    text.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (escapeMarkup) {
        // The ampersand has to go first; after the others it would turn their "&lt;" into
        // "&amp;lt;".
        text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
        text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    }
    return text;
}

// The request is taken by value so that it lives in the coroutine's frame through every wait; a
// reference could outlive the caller's object. An empty result means no error, which includes a
// notification withdrawn before it was sent.
QCoro::Task<std::optional<NotificationError>> DBusNotificationBackend::add(NotificationRequest request)
{
    if (!bus_)
        co_return NotificationError{QStringLiteral("org.freedesktop.DBus.Error.NoServer"), qint64(int(QDBusError::NoServer))};
    QPointer<DBusNotificationBackend> self(this);
    const QString identifier = request.identifier;
    // The counter as it stood when add was called. A different value after the wait below means
    // that the identifier was removed in between.
    const quint64 removalsAtCall = removals_.value(identifier);

    // One Notify per identifier at a time, so the second one replaces what the first showed.
    while (inFlight_.value(identifier) > 0) {
        // The signal does not say whose Notify has finished, and another waiter may have started
        // one first, so the loop tests the count again after each emission.
        co_await NextEmission(this, &DBusNotificationBackend::notifyFinished);
        if (!self)
            co_return std::nullopt;
    }
    if (removals_.value(identifier) != removalsAtCall)
        co_return std::nullopt; // withdrawn before it could be shown

    if (!capabilities_) {
        co_await loadCapabilities();
        if (!self)
            co_return std::nullopt;
    }
    // Unknown capabilities: escape, since a server that reads markup would act on it.
    const bool escape = !capabilities_ || capabilities_->contains(QStringLiteral("body-markup"));

    // Looked up only after the waits, because an earlier Notify may have filed an id or a removal
    // may have dropped it. An id of 0 asks the server for a new banner.
    const auto known = delivered_.constFind(identifier);
    const quint32 replacesID = known != delivered_.cend() ? known->id : 0;

    // The notification specification wants the urgency as a byte, hence uchar; 1 is its normal
    // level.
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), options_.desktopEntry},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
    };
    if (request.playsSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The image is sent only when there is no theme name. Servers that follow the specification
    // prefer image data to the icon name, so sending both would hide the themed icon.
    if (options_.icon.themeName.isEmpty() && options_.icon.hasImage())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImageData{
                                                       options_.icon.width, options_.icon.height, options_.icon.rgba}));

    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // Order and types follow the Notify signature, so the uint and int casts matter. The action
    // list alternates key and label, and -1 leaves the display time to the server.
    call << options_.appName << uint(replacesID) << options_.icon.themeName
         << summaryOf(request.title, request.subtitle) << serverBody(request.body, escape)
         << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("Open")} << hints << int(-1);

    // A second snapshot, for removals that come while this Notify is under way. The in-flight
    // count goes up before the call is sent, so removeDelivered sees the identifier as pending
    // during the whole wait.
    const quint64 removalsAtSend = removals_.value(identifier);
    ++inFlight_[identifier];
    QDBusPendingCall replyCall = bus_->asyncCall(call, int(options_.callTimeout.count()));
    const QDBusMessage reply = co_await replyCall;
    if (!self)
        co_return std::nullopt;
    // The key is removed at zero because other methods test with contains and isEmpty; a zero left
    // behind would look like a Notify still under way.
    if (--inFlight_[identifier] <= 0)
        inFlight_.remove(identifier);
    // Taken on every outcome, so no stale id is left for a later Notify. Without a record it gives
    // 0, which the specification does not allow as a notification id.
    const quint32 closedMeanwhile = closedInFlight_.take(identifier);

    std::optional<NotificationError> result;
    const QList<QVariant> arguments = reply.arguments();
    if (!isReply(reply)) {
        // delivered_ is left alone on failure, so a banner that was to be replaced stays known and
        // can still be clicked or withdrawn.
        result = notificationErrorOf(reply);
    } else if (arguments.size() != 1 || arguments.first().metaType() != QMetaType::fromType<uint>()) {
        result = NotificationError{QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"),
                                   qint64(int(QDBusError::InvalidSignature))};
    } else {
        const quint32 id = arguments.first().toUInt();
        // A server may answer with a new id instead of the replaced one. If 7 was to be replaced
        // and 9 comes back, the entry for 7 goes, so a late signal for 7 matches nothing.
        if (replacesID != 0 && replacesID != id)
            identifierByID_.remove(replacesID);
        // The watcher reports only changes, so with a server that was running from the start this
        // reply is where its unique name is learned. deliveredForSignal rejects signals until it
        // is known.
        const QString owner = reply.service();
        if (!owner.isEmpty())
            currentOwner_ = owner;
        delivered_.insert(identifier, {id, owner, request.userInfo, {}});
        identifierByID_.insert(id, identifier);
        // Removed while the server was answering: take it down again, unless the removal
        // already closed this very id after our call had reached the server.
        if (removals_.value(identifier) != removalsAtSend) {
            // If banner 7 was being replaced, the removal has already closed 7. An answer of 7
            // then needs nothing more, while an answer of 9 is closed here. For a first banner
            // closedMeanwhile is 0, so its id is closed.
            forget(identifier);
            if (closedMeanwhile != id)
                closeOnServer(id);
        }
    }
    // Sent after the bookkeeping and on failures too; otherwise an add waiting for the same
    // identifier would never resume.
    emit notifyFinished();
    co_return result;
}

// Sent without waiting for an answer, so a failure goes unnoticed; the entry has been forgotten by
// then in any case.
void DBusNotificationBackend::closeOnServer(quint32 id)
{
    if (!bus_)
        return;
    QDBusMessage call = notificationsCall(QStringLiteral("CloseNotification"));
    call << uint(id);
    bus_->send(call);
}

void DBusNotificationBackend::forget(const QString& identifier)
{
    const auto found = delivered_.constFind(identifier);
    if (found == delivered_.cend())
        return;
    // The id is read through the iterator, so this has to come before the erase that invalidates
    // it. Both maps must change together, or a signal would find only half an entry.
    identifierByID_.remove(found->id);
    delivered_.erase(found);
}

// Answers from memory without asking the bus. True may also mean that a Notify is still under way
// and its banner not yet confirmed.
bool DBusNotificationBackend::mayHaveDelivered(const QStringList& identifiers) const
{
    if (inFlight_.isEmpty() && delivered_.isEmpty())
        return false;
    return std::any_of(identifiers.cbegin(), identifiers.cend(), [this](const QString& identifier) {
        return inFlight_.contains(identifier) || delivered_.contains(identifier);
    });
}

void DBusNotificationBackend::removeDelivered(const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        // Only identifiers with something live cost a bus message (removal runs on every key).
        const bool pending = inFlight_.contains(identifier);
        const auto found = delivered_.constFind(identifier);
        if (!pending && found == delivered_.cend())
            continue;
        // Tells an add that is waiting or under way that its banner is no longer wanted. add
        // compares the value with its snapshot, so one removal or several have the same effect.
        ++removals_[identifier];
        if (found != delivered_.cend()) {
            // Copied first, because forget erases the entry that found points to.
            const quint32 id = found->id;
            forget(identifier);
            closeOnServer(id);
            if (pending)
                closedInFlight_.insert(identifier, id);
        }
    }
}

// Empty while the first Notify for an identifier is still unanswered, since the id is filed only
// with the reply.
std::optional<quint32> DBusNotificationBackend::deliveredID(const QString& identifier) const
{
    const auto found = delivered_.constFind(identifier);
    if (found == delivered_.cend())
        return std::nullopt;
    return found->id;
}

const DBusNotificationBackend::Delivered* DBusNotificationBackend::deliveredForSignal(uint id,
                                                                                      const QDBusMessage& message) const
{
    const auto identifier = identifierByID_.constFind(quint32(id));
    if (identifier == identifierByID_.cend())
        return nullptr;
    const auto found = delivered_.constFind(*identifier);
    if (found == delivered_.cend())
        return nullptr;
    // The sender must be both the server that issued the id and the current one, as ids from
    // different servers can coincide. An empty sender is turned away first, because it would equal
    // the owner of an entry whose reply named no service.
    if (message.service().isEmpty() || message.service() != found->owner || found->owner != currentOwner_)
        return nullptr;
    return &*found;
}

DBusNotificationBackend::Delivered* DBusNotificationBackend::deliveredForSignal(uint id, const QDBusMessage& message)
{
    // as_const picks the const overload; without it this method would call itself forever. The
    // cast is valid because the object is not const here.
    return const_cast<Delivered*>(std::as_const(*this).deliveredForSignal(id, message));
}

// The token is kept in the entry until ActionInvoked, which the specification has the server send
// afterwards. A malformed token also clears one stored earlier.
void DBusNotificationBackend::onActivationToken(uint id, const QString& activationToken, const QDBusMessage& message)
{
    Delivered* delivered = deliveredForSignal(id, message);
    if (!delivered)
        return;
    // Outside text headed for our environment: only what has a token's shape.
    const QByteArray token = activationToken.toUtf8();
    delivered->activationToken = ActivationToken::isWellFormed(token) ? token : QByteArray();
}

void DBusNotificationBackend::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    Delivered* delivered = deliveredForSignal(id, message);
    if (!delivered)
        return;
    // Whatever the action, the token was for it alone.
    const QByteArray activationToken = std::exchange(delivered->activationToken, {});
    if (actionKey != QLatin1String(kDefaultAction))
        return;
    // A copy: a receiver may withdraw the banner, which drops the entry.
    const NotificationUserInfo userInfo = delivered->userInfo;
    emit clicked(userInfo, activationToken);
}

// The reason is ignored: expired, dismissed or closed by request all end the entry. For a banner
// that removeDelivered withdrew, the entry is already gone and the signal does nothing.
void DBusNotificationBackend::onNotificationClosed(uint id, uint, const QDBusMessage& message)
{
    const Delivered* delivered = deliveredForSignal(id, message);
    if (!delivered)
        return;
    // value returns a copy of the identifier, so forget does not work with a reference into the
    // map it is erasing from.
    forget(identifierByID_.value(quint32(id)));
}

void DBusNotificationBackend::onOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    // Another server (or none): its ids and its abilities are not the old one's.
    available_.reset();
    capabilities_.reset();
    // Empty when the service left the bus without a successor.
    currentOwner_ = newOwner;
    // Collected first and forgotten afterwards, because forget erases from delivered_ and would
    // invalidate the iterator of the loop.
    QStringList stale;
    for (auto it = delivered_.cbegin(); it != delivered_.cend(); ++it) {
        if (it->owner != newOwner)
            stale << it.key();
    }
    for (const QString& identifier : stale)
        forget(identifier);
}

// Asks the bus again even when available_ holds an answer, and refreshes that cache and the
// capabilities on the way.
QCoro::Task<NotificationServiceInfo> DBusNotificationBackend::probe()
{
    NotificationServiceInfo info;
    if (!bus_) {
        logOnce(loggedNoBus_, QStringLiteral("Desktop notifications: no D-Bus session bus, banners are skipped"));
        info.unavailableReason = QStringLiteral("no_session_bus");
        co_return info;
    }
    QPointer<DBusNotificationBackend> self(this);
    const bool exists = co_await serviceExists();
    if (!self)
        co_return info;
    available_ = exists;
    if (!exists) {
        logOnce(loggedNoService_,
                QStringLiteral("Desktop notifications: no notification service on the session bus, banners are skipped"));
        info.unavailableReason = QStringLiteral("no_service");
        co_return info;
    }
    QDBusPendingCall serverCall = bus_->asyncCall(notificationsCall(QStringLiteral("GetServerInformation")),
                                                         int(options_.callTimeout.count()));
    const QDBusMessage server = co_await serverCall;
    if (!self)
        co_return info;
    if (!isReply(server)) {
        // The service exists but did not answer properly: the reason is then the D-Bus error name,
        // while available_ stays true.
        info.unavailableReason = notificationErrorOf(server).domain;
        co_return info;
    }
    info.available = true;
    const QList<QVariant> values = server.arguments();
    // The four values are read by position, and any that the server leaves out becomes an empty
    // string.
    info.name = values.value(0).toString();
    info.vendor = values.value(1).toString();
    info.version = values.value(2).toString();
    info.specVersion = values.value(3).toString();
    // Cleared before loading, because loadCapabilities keeps the old value when its call fails.
    // The report then shows an empty list and not an outdated one.
    capabilities_.reset();
    co_await loadCapabilities();
    if (!self)
        co_return info;
    info.capabilities = capabilities_.value_or(QStringList{});
    co_return info;
}

} // namespace zenquil
