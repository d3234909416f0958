#pragma once

#include "Support/RawValueEnum.h"
#include "Models/HarnessSet.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// Who supplies a status-line fact.
enum class StatusFactOwner { App, Harness, Merged };

template <>
struct RawValueNames<StatusFactOwner> {
    static constexpr RawValueCase<StatusFactOwner> cases[] = {
        {StatusFactOwner::App, u"app"},
        {StatusFactOwner::Harness, u"harness"},
        {StatusFactOwner::Merged, u"merged"},
    };
};
inline QString statusFactOwnerRawValue(StatusFactOwner value) { return rawValueOf(value); }
inline std::optional<StatusFactOwner> statusFactOwnerFromRawValue(QStringView raw) { return fromRawValue<StatusFactOwner>(raw); }
inline const QList<StatusFactOwner>& allStatusFactOwners() { return allCasesOf<StatusFactOwner>(); }

// How a fact that has no value yet is to be read.
enum class MissingStatusFactBehavior { Pending, Unsupported };

template <>
struct RawValueNames<MissingStatusFactBehavior> {
    static constexpr RawValueCase<MissingStatusFactBehavior> cases[] = {
        {MissingStatusFactBehavior::Pending, u"pending"},
        {MissingStatusFactBehavior::Unsupported, u"unsupported"},
    };
};
inline QString missingStatusFactBehaviorRawValue(MissingStatusFactBehavior value) { return rawValueOf(value); }
inline std::optional<MissingStatusFactBehavior> missingStatusFactBehaviorFromRawValue(QStringView raw) { return fromRawValue<MissingStatusFactBehavior>(raw); }
inline const QList<MissingStatusFactBehavior>& allMissingStatusFactBehaviors() { return allCasesOf<MissingStatusFactBehavior>(); }

// Which tools can fill one catalog item. Only the tool set decides whether an item is
// shown; owner and missing behaviour travel with it.
struct StatusFactCapability {
    StatusFactOwner owner = StatusFactOwner::App;
    HarnessSet supportedHarnesses;
    MissingStatusFactBehavior missingBehavior = MissingStatusFactBehavior::Pending;

    bool operator==(const StatusFactCapability&) const = default;

    // All three keys are required.
    static std::optional<StatusFactCapability> fromJson(JsonDecoder& d);
    static std::optional<StatusFactCapability> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
