#pragma once

#include "Platform/Invariants/Invariant.h"
#include "Support/Date.h"
#include "Support/DecodeError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// One occurrence of a breach, as the invariant log stores it (one compact JSON line).
// Created by InvariantReporter::violated, or by decoding a line of the log.
struct InvariantViolation {
    QUuid id;
    QString invariantID;
    QString integration;
    Invariant::Severity severity = Invariant::Severity::Warning;
    QString description;
    // Full precision in memory; the stored form keeps whole seconds only.
    Date timestamp;
    QMap<QString, QString> context;

    bool operator==(const InvariantViolation&) const = default;

    // {"id":…,"invariantID":…,"integration":…,"severity":…,"description":…,"timestamp":…,"context":{…}}
    // without a line feed; timestamp as ISO 8601 UTC text with whole seconds.
    QByteArray toJson() const;

    // All seven keys are required; every context value must be a string.
    static std::optional<InvariantViolation> fromJson(const QJsonValue& value, DecodeError* error = nullptr);
    static std::optional<InvariantViolation> fromJsonLine(const QByteArray& line, DecodeError* error = nullptr);
};

} // namespace zenquil
