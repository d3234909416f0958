#pragma once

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
QString statusFactOwnerRawValue(StatusFactOwner owner);
std::optional<StatusFactOwner> statusFactOwnerFromRawValue(QStringView raw);
const QList<StatusFactOwner>& allStatusFactOwners();

// How a fact that has no value yet is to be read.
enum class MissingStatusFactBehavior { Pending, Unsupported };
QString missingStatusFactBehaviorRawValue(MissingStatusFactBehavior behavior);
std::optional<MissingStatusFactBehavior> missingStatusFactBehaviorFromRawValue(QStringView raw);
const QList<MissingStatusFactBehavior>& allMissingStatusFactBehaviors();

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
