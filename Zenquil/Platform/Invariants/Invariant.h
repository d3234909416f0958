#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace zenquil {

// A design rule that the application checks while it runs. The id, integration and
// severity are matched as exact strings by the invariant dashboard and the diagnostics.
struct Invariant {
    enum class Severity { Warning, Error };

    QString id;          // dotted lower-case identifier, e.g. "statusline.lines.source"
    QString integration; // area the rule belongs to, e.g. "Status Line"
    Severity severity = Severity::Warning;
    QString description; // the rule, as one sentence
    // Event recorded at a breach; absent means the reporter's default "invariant.violated".
    std::optional<QString> traceEventName;

    bool operator==(const Invariant&) const = default;

    // "warning" / "error".
    static QString severityRawValue(Severity s);
    // Exact match only; anything else gives nothing.
    static std::optional<Severity> severityFromRawValue(QStringView raw);
};

size_t qHash(const Invariant& inv, size_t seed = 0) noexcept;

} // namespace zenquil
