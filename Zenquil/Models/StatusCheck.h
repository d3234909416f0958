#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// One continuous-integration check of a pull request, with gh's field names.
struct StatusCheck {
    QString name;   // also its identity
    QString status; // "QUEUED", "IN_PROGRESS", "COMPLETED", ...
    std::optional<QString> conclusion; // "SUCCESS", "FAILURE", ... once finished
    std::optional<QString> detailsUrl;

    bool operator==(const StatusCheck&) const = default;

    static std::optional<StatusCheck> fromJson(JsonDecoder& d);
    static std::optional<StatusCheck> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
