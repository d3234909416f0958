#pragma once

#include <QString>

namespace zenquil {

// Why a record could not be decoded, with the key path where it happened ("rows[1].items").
// Messages never quote the input itself: inputs may hold secrets.
struct DecodeError {
    enum class Kind { TypeMismatch, ValueNotFound, KeyNotFound, DataCorrupted };

    Kind kind = Kind::DataCorrupted;
    QString path;   // empty for the top-level value
    QString detail; // one sentence, e.g. "Expected a string." or "Unknown CLI option: foo"

    // "<detail> (at <path>)", or just the detail at the top level.
    QString message() const;

    static DecodeError typeMismatch(const QString& path, const QString& expected);
    static DecodeError valueNotFound(const QString& path, const QString& expected);
    static DecodeError keyNotFound(const QString& path);
    static DecodeError dataCorrupted(const QString& path, const QString& detail);

    bool operator==(const DecodeError&) const = default;
};

} // namespace zenquil
