#pragma once

#include "Models/StatusLineData.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zenquil {

// Turns one line of a Codex rollout file into a status snapshot: session headers (model,
// version), turn contexts (model) and token counts (tokens, context use, rate limits). Every
// other line yields nothing. Pure functions.
class CodexRolloutParser {
public:
    CodexRolloutParser() = delete;

    // A session header of another folder than expectedCWD yields nothing.
    static std::optional<StatusLineData> parseLine(const QByteArray& line, const QString& expectedCWD);

    // Lenient number reading: numbers (fractions truncated) and decimal strings.
    static std::optional<qint64> integer(const QJsonValue& value);
    static std::optional<double> real(const QJsonValue& value);

private:
    static std::optional<StatusLineData::RateLimit> rate(const std::optional<QJsonObject>& object,
                                                         qint64 expectedWindowMinutes);
    static std::optional<StatusLineData::RateLimits> rateLimits(const std::optional<QJsonObject>& object);
    static StatusLineData tokenCount(const QJsonObject& payload);
};

} // namespace zenquil
