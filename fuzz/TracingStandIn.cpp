// The admission targets are built from the admission path's own sources only: a fuzz build
// cannot compile the coroutine code the real tracer brings along. The token store names the
// tracer for revocations; here it has one of its own that keeps nothing.
#include "Platform/Tracing/TracingService.h"

namespace zenquil {

TracingService& TracingService::shared()
{
    static TracingService tracing;
    return tracing;
}

void TracingService::record(const QString&, const SpanAttributes&) {}

} // namespace zenquil
