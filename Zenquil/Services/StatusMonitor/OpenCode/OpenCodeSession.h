#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;

struct OpenCodeSessionTokens {
    std::optional<qint64> input;
    std::optional<qint64> output;
    std::optional<qint64> reasoning;
    std::optional<qint64> cacheRead;
    std::optional<qint64> cacheWrite;
    bool operator==(const OpenCodeSessionTokens&) const = default;
};

struct OpenCodeSessionModel {
    std::optional<QString> id;
    std::optional<QString> providerID;
    std::optional<QString> variant;
    bool operator==(const OpenCodeSessionModel&) const = default;
};

// Milliseconds since 1970, exactly as the server sends them.
struct OpenCodeSessionTime {
    std::optional<qint64> created;
    std::optional<qint64> updated;
    bool operator==(const OpenCodeSessionTime&) const = default;
};

// One session of an OpenCode server, as its session endpoints describe it.
struct OpenCodeSession {
    QString id;
    std::optional<QString> title;
    std::optional<QString> directory;
    std::optional<QString> parentID;
    std::optional<QString> status;
    std::optional<double> cost;
    std::optional<OpenCodeSessionTokens> tokens;
    std::optional<OpenCodeSessionModel> model;
    std::optional<QString> version;
    std::optional<OpenCodeSessionTime> time;
    bool operator==(const OpenCodeSession&) const = default;

    // Decodes the server's session record ("cache"."read"/"write" become cacheRead/cacheWrite).
    // Unknown keys are ignored; a listed key of the wrong type fails the whole record.
    static std::optional<OpenCodeSession> fromJson(JsonDecoder& decoder);
};

// The answer of the health endpoint.
struct OpenCodeHealth {
    bool healthy = false;
    std::optional<QString> version;
    bool operator==(const OpenCodeHealth&) const = default;

    static std::optional<OpenCodeHealth> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
