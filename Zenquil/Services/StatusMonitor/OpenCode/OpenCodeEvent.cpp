/*
 * Turns one frame of the event stream into an OpenCodeEvent in three stages: the data's values are
 * counted against a limit, the JSON is decoded strictly into a few optional members, and the
 * resulting type is mapped to a kind. The decoders return nothing on a member of the wrong type,
 * and classify() turns that into Other, so bad input ends as an event and not as an error. Nothing
 * is kept between calls; what a frame means depends on its name and data alone.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeEvent.h"

#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace zenquil {

namespace {

// The members of an event's properties we read; an absent or null key stays absent.
struct Properties {
    std::optional<QString> sessionID;
    std::optional<QString> permission;
    std::optional<QStringList> patterns;
    std::optional<QString> status;
    // Stands in for sessionID in "session.updated" events only; the other types do not look at it.
    std::optional<QString> infoID;
};

// Both members may be missing in a valid event: classify() then uses the frame's name as the type,
// and treats missing properties as having no session.
struct Envelope {
    std::optional<QString> type;
    std::optional<Properties> properties;
};

bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// False when the key holds something other than a string.
bool readString(const QJsonObject& object, const char* key, std::optional<QString>& into)
{
    // QJsonObject::value() gives Undefined for a missing key, so a missing key and an explicit
    // null both leave `into` untouched and count as success. An empty string is a present value.
    const QJsonValue value = object.value(QLatin1String(key));
    if (isAbsent(value))
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

// All members are checked whatever the event's type, so one of the wrong type rejects the whole
// event even if that type would not use it. Unknown keys are ignored.
std::optional<Properties> decodeProperties(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Properties properties;
    if (!readString(object, "sessionID", properties.sessionID) || !readString(object, "permission", properties.permission))
        return std::nullopt;
    if (const QJsonValue patterns = object.value(QLatin1String("patterns")); !isAbsent(patterns)) {
        if (!patterns.isArray())
            return std::nullopt;
        // One element that is not a string rejects the event: ["a", 1] gives nothing, not ["a"].
        // An empty array gives a present, empty list.
        QStringList list;
        for (const QJsonValue& element : patterns.toArray()) {
            if (!element.isString())
                return std::nullopt;
            list << element.toString();
        }
        properties.patterns = list;
    }
    // A status is either a plain string or an object whose "type" is one.
    if (const QJsonValue status = object.value(QLatin1String("status")); !isAbsent(status)) {
        if (status.isString()) {
            properties.status = status.toString();
        } else if (status.isObject() && status.toObject().value(QLatin1String("type")).isString()) {
            properties.status = status.toObject().value(QLatin1String("type")).toString();
        } else {
            return std::nullopt;
        }
    }
    if (const QJsonValue info = object.value(QLatin1String("info")); !isAbsent(info)) {
        if (!info.isObject() || !readString(info.toObject(), "id", properties.infoID))
            return std::nullopt;
    }
    return properties;
}

// Type and properties of one object; nothing when a member has the wrong type.
std::optional<Envelope> decodeEvent(const QJsonObject& object)
{
    Envelope envelope;
    if (!readString(object, "type", envelope.type))
        return std::nullopt;
    if (const QJsonValue properties = object.value(QLatin1String("properties")); !isAbsent(properties)) {
        envelope.properties = decodeProperties(properties);
        // Properties that are there but malformed fail the event; only absent or null ones leave
        // the member empty.
        if (!envelope.properties)
            return std::nullopt;
    }
    return envelope;
}

std::optional<Envelope> decodeEnvelope(const QByteArray& data)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(data);
    if (!object)
        return std::nullopt;
    // The outer object is decoded before the payload is looked at, so a wrongly typed outer "type"
    // rejects the frame even when its payload is well formed. Only one level of "payload" is
    // unwrapped.
    std::optional<Envelope> outer = decodeEvent(*object);
    if (!outer)
        return std::nullopt;
    const QJsonValue payload = object->value(QLatin1String("payload"));
    if (isAbsent(payload))
        return outer;
    if (!payload.isObject())
        return std::nullopt;
    // A nested event replaces the envelope's own type and properties, even when it lacks them.
    return decodeEvent(payload.toObject());
}

// Compares without regard to case; "retry" counts as busy, so a session between attempts is not
// taken for idle.
bool isBusy(const QString& status)
{
    const QString lowered = status.toLower();
    return lowered == u"busy" || lowered == u"retry";
}

} // namespace

// These factories fill the struct by position: kind, sessionID, permission, patterns, type.
// Reordering the fields in the header would silently put values in the wrong place.
OpenCodeEvent OpenCodeEvent::sessionIdle(const QString& sessionID) { return {Kind::SessionIdle, sessionID, {}, {}, {}}; }
OpenCodeEvent OpenCodeEvent::sessionBusy(const QString& sessionID) { return {Kind::SessionBusy, sessionID, {}, {}, {}}; }
OpenCodeEvent OpenCodeEvent::sessionUpdated(const QString& sessionID)
{
    return {Kind::SessionUpdated, sessionID, {}, {}, {}};
}
OpenCodeEvent OpenCodeEvent::permissionAsked(const QString& sessionID, const QString& permission,
                                             const QStringList& patterns)
{
    return {Kind::PermissionAsked, sessionID, permission, patterns, {}};
}
OpenCodeEvent OpenCodeEvent::permissionReplied(const QString& sessionID, const QString& permission)
{
    return {Kind::PermissionReplied, sessionID, permission, {}, {}};
}
OpenCodeEvent OpenCodeEvent::other(const QString& type) { return {Kind::Other, {}, {}, {}, type}; }
OpenCodeEvent OpenCodeEvent::heartbeat() { return {Kind::Heartbeat, {}, {}, {}, {}}; }
OpenCodeEvent OpenCodeEvent::sessionError(const QString& sessionID)
{
    return {Kind::SessionError, sessionID, {}, {}, {}};
}

OpenCodeEvent OpenCodeEvent::classify(const QString& name, const QByteArray& data, qsizetype maxValues,
                                      qsizetype* values)
{
    // Set before the early return, so a heartbeat, whose data is never looked at, reports zero
    // values.
    if (values)
        *values = 0;
    if (name == u"server.heartbeat")
        return heartbeat();
    // What the parse would build grows with the values, not the bytes.
    const qsizetype counted = JsonReader::countValues(data, maxValues);
    if (values)
        *values = counted;
    if (counted > maxValues)
        return other(name);
    const std::optional<Envelope> envelope = decodeEnvelope(data);
    if (!envelope)
        return other(name);
    // The event's own type wins over the frame's name: a frame named "message" holding
    // {"type":"session.idle","properties":{"sessionID":"s1"}} becomes SessionIdle for s1.
    const QString type = envelope->type.value_or(name);
    const std::optional<Properties>& properties = envelope->properties;
    const std::optional<QString> id = properties ? properties->sessionID : std::nullopt;

    if (type == u"session.idle")
        return id ? sessionIdle(*id) : other(name);
    if (type == u"session.status") {
        if (!id)
            return other(name);
        // properties can be dereferenced here because the id was read from it.
        if (!properties->status)
            return other(type);
        if (isBusy(*properties->status))
            return sessionBusy(*id);
        if (properties->status->toLower() == u"idle")
            return sessionIdle(*id);
        return other(type);
    }
    if (type == u"session.updated") {
        // sessionID is preferred and info's id is the fallback. Either one comes from properties,
        // so a found id also proves that properties is set for the status check below.
        const std::optional<QString> sessionID = id ? id : (properties ? properties->infoID : std::nullopt);
        if (!sessionID)
            return other(type);
        // A busy status turns the update into SessionBusy; an idle one does not give SessionIdle
        // and stays a plain update.
        if (properties->status && isBusy(*properties->status))
            return sessionBusy(*sessionID);
        return sessionUpdated(*sessionID);
    }
    // An error without a session is OpenCode's own, not a turn's.
    if (type == u"session.error")
        return id ? sessionError(*id) : other(name);
    if (type == u"permission.asked" || type == u"permission.updated") {
        if (!id)
            return other(name);
        return permissionAsked(*id, properties->permission.value_or(QStringLiteral("unknown")),
                               properties->patterns.value_or(QStringList()));
    }
    if (type == u"permission.replied") {
        if (!id)
            return other(name);
        return permissionReplied(*id, properties->permission.value_or(QStringLiteral("unknown")));
    }
    // Unrecognised types carry the frame's name, not the event's own type.
    return other(name);
}

} // namespace zenquil
