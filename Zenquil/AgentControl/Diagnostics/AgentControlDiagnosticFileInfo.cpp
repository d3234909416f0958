/*
 * Converts one file entry between JSON and a record with a name, an existence flag and a size, all
 * three required when reading.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticFileInfo.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

std::optional<AgentControlDiagnosticFileInfo> AgentControlDiagnosticFileInfo::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    AgentControlDiagnosticFileInfo r;
    r.logicalPath = d.requireString(u"logicalPath");
    r.exists = d.requireBool(u"exists");
    r.byteCount = d.requireInt(u"byteCount");
    // An absent file legitimately has false and 0 here, so only the decoder can reveal a failed
    // read.
    if (d.failed())
        return std::nullopt;
    return r;
}

void AgentControlDiagnosticFileInfo::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("logicalPath", logicalPath);
    w.field("exists", exists);
    w.field("byteCount", byteCount);
    w.endObject();
}

} // namespace zenquil
