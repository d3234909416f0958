#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The arguments of "diagnostics_query_invariants". Every member is optional; a missing key and a null alike
// leave it absent, unknown keys are ignored, and a value of the wrong type fails the whole decoding.
struct AgentControlInvariantQueryArguments {
    std::optional<qint64> sinceEpochMs;
    std::optional<qint64> untilEpochMs;
    std::optional<qint64> limit;
    std::optional<QString> tabID;
    std::optional<QString> paneID;
    std::optional<QStringList> invariantIDs;
    std::optional<QStringList> integrations;
    std::optional<QStringList> severities;

    bool operator==(const AgentControlInvariantQueryArguments&) const = default;

    // The failure, if any, stays on the decoder.
    static AgentControlInvariantQueryArguments decode(JsonDecoder& d);
    // Only the members that are present.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
