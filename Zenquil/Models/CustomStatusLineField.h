#pragma once

#include "Models/HarnessSet.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// A user-defined status-line fact: the output of a shell command, run per pane for the
// tools it supports. It is placed in the rows under its own id.
struct CustomStatusLineField {
    QString id; // "custom:" + upper-case UUID; unique within its configuration
    QString label;
    QString sfSymbol = QStringLiteral("terminal");
    QString command;
    qint64 refreshIntervalSeconds = 15; // the monitor never runs it more often than every 5 s
    qint64 timeoutSeconds = 10;
    HarnessSet supportedHarnesses; // the four agent tools unless given
    // Set by decoding when "sfSymbol" or "supportedHarnesses" was absent; never encoded.
    bool needsPersistenceMigration = false;

    // The defaults a new field starts with, with a fresh id.
    CustomStatusLineField();
    static QString makeID();

    // Ignores needsPersistenceMigration.
    bool operator==(const CustomStatusLineField& other) const;

    static std::optional<CustomStatusLineField> fromJson(JsonDecoder& d);
    static std::optional<CustomStatusLineField> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    // Writes all seven keys.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
