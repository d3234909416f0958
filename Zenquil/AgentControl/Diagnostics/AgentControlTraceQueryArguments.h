#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The arguments of "diagnostics_query_traces". Every member is optional; a missing key and a null alike
// leave it absent, unknown keys are ignored, and a value of the wrong type fails the whole decoding.
struct AgentControlTraceQueryArguments {
    std::optional<qint64> sinceEpochMs;
    std::optional<qint64> untilEpochMs;
    std::optional<qint64> limit;
    std::optional<QString> tabID;
    std::optional<QString> paneID;
    std::optional<QStringList> eventNames;

    bool operator==(const AgentControlTraceQueryArguments&) const = default;

    // The failure, if any, stays on the decoder.
    static AgentControlTraceQueryArguments decode(JsonDecoder& d);
    // Only the members that are present.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
