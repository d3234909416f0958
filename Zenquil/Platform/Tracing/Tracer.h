#pragma once

#include "Platform/Tracing/Span.h"

#include <QString>

#include <memory>
#include <optional>

namespace zenquil {

// Builds spans that end through one processor.
class Tracer {
public:
    Tracer(QString instrumentationName, QString instrumentationVersion, std::shared_ptr<SpanProcessor> processor);

    const QString& instrumentationName() const { return name_; }
    const QString& instrumentationVersion() const { return version_; }
    const std::shared_ptr<SpanProcessor>& processor() const { return processor_; }

    // A child of parent when given (same trace), else the root of a new trace.
    // Starts at startTime when given, else now.
    std::shared_ptr<Span> startSpan(const QString& name, const std::optional<SpanContext>& parent = std::nullopt,
                                    std::optional<SpanTime> startTime = std::nullopt) const;

private:
    const QString name_;
    const QString version_;
    const std::shared_ptr<SpanProcessor> processor_;
};

} // namespace zenquil
