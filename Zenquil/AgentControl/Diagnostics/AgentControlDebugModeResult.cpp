/*
 * Converts the four-flag Debug Mode answer between JSON and a plain record. Reading requires an
 * object, takes the keys one after another and leaves the verdict to the last step, while toJson
 * wraps writeJson in a writer of its own.
 */
#include "AgentControl/Diagnostics/AgentControlDebugModeResult.h"

#include "AgentControl/Snapshots/SnapshotDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlDebugModeResult> AgentControlDebugModeResult::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlDebugModeResult r;
    r.enabled = d.requireBool(u"enabled");
    r.persisted = d.requireBool(u"persisted");
    r.tracesCapturing = d.requireBool(u"tracesCapturing");
    r.invariantsCapturing = d.requireBool(u"invariantsCapturing");
    // A plain bool can't tell a failed read from false, so the decoder goes along with the record.
    return snapshotdecoding::finished(d, std::move(r));
}

void AgentControlDebugModeResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("enabled", enabled);
    w.field("persisted", persisted);
    w.field("tracesCapturing", tracesCapturing);
    w.field("invariantsCapturing", invariantsCapturing);
    w.endObject();
}

QByteArray AgentControlDebugModeResult::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
