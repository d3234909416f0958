#include "Models/StatusFactCapability.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

QString statusFactOwnerRawValue(StatusFactOwner owner)
{
    switch (owner) {
    case StatusFactOwner::App: return QStringLiteral("app");
    case StatusFactOwner::Harness: return QStringLiteral("harness");
    case StatusFactOwner::Merged: return QStringLiteral("merged");
    }
    return QStringLiteral("app");
}

std::optional<StatusFactOwner> statusFactOwnerFromRawValue(QStringView raw)
{
    for (StatusFactOwner o : allStatusFactOwners()) {
        if (raw == statusFactOwnerRawValue(o))
            return o;
    }
    return std::nullopt;
}

const QList<StatusFactOwner>& allStatusFactOwners()
{
    static const QList<StatusFactOwner> all{StatusFactOwner::App, StatusFactOwner::Harness, StatusFactOwner::Merged};
    return all;
}

QString missingStatusFactBehaviorRawValue(MissingStatusFactBehavior behavior)
{
    switch (behavior) {
    case MissingStatusFactBehavior::Pending: return QStringLiteral("pending");
    case MissingStatusFactBehavior::Unsupported: return QStringLiteral("unsupported");
    }
    return QStringLiteral("pending");
}

std::optional<MissingStatusFactBehavior> missingStatusFactBehaviorFromRawValue(QStringView raw)
{
    for (MissingStatusFactBehavior b : allMissingStatusFactBehaviors()) {
        if (raw == missingStatusFactBehaviorRawValue(b))
            return b;
    }
    return std::nullopt;
}

const QList<MissingStatusFactBehavior>& allMissingStatusFactBehaviors()
{
    static const QList<MissingStatusFactBehavior> all{MissingStatusFactBehavior::Pending,
                                                      MissingStatusFactBehavior::Unsupported};
    return all;
}

std::optional<StatusFactCapability> StatusFactCapability::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    StatusFactCapability c;

    const QString owner = d.requireString(u"owner");
    if (d.failed())
        return std::nullopt;
    const auto o = statusFactOwnerFromRawValue(owner);
    if (!o) {
        d.failCorrupted(u"owner", QStringLiteral("Unknown status fact owner."));
        return std::nullopt;
    }
    c.owner = *o;

    std::vector<JsonDecoder> harnesses = d.elements(u"supportedHarnesses");
    if (d.failed())
        return std::nullopt;
    const auto set = decodeHarnessSet(harnesses);
    if (!set)
        return std::nullopt;
    c.supportedHarnesses = *set;

    const QString missing = d.requireString(u"missingBehavior");
    if (d.failed())
        return std::nullopt;
    const auto b = missingStatusFactBehaviorFromRawValue(missing);
    if (!b) {
        d.failCorrupted(u"missingBehavior", QStringLiteral("Unknown missing-value behaviour."));
        return std::nullopt;
    }
    c.missingBehavior = *b;
    return c;
}

std::optional<StatusFactCapability> StatusFactCapability::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<StatusFactCapability>(text, error);
}

void StatusFactCapability::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("owner", statusFactOwnerRawValue(owner));
    w.key("supportedHarnesses");
    writeHarnessSet(w, supportedHarnesses);
    w.field("missingBehavior", missingStatusFactBehaviorRawValue(missingBehavior));
    w.endObject();
}

QByteArray StatusFactCapability::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
