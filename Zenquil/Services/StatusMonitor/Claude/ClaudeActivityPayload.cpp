/*
 * Decodes one JSON line of the hook log into a typed payload, reading the members in sequence and
 * taking a single verdict at the end.
 */
#include "Services/StatusMonitor/Claude/ClaudeActivityPayload.h"

#include "Models/RecordDecoding.h"

namespace zenquil {

std::optional<ClaudeActivityPayload> ClaudeActivityPayload::fromLine(const QByteArray& line)
{
    return decodeRecordDocument<ClaudeActivityPayload>(line, nullptr, [](JsonDecoder& d)
                                                       -> std::optional<ClaudeActivityPayload> {
        if (!d.requireObject())
            return std::nullopt;
        ClaudeActivityPayload p;
        p.hookEventName = d.requireString(u"hook_event_name");
        p.notificationType = d.optionalString(u"type");
        p.message = d.optionalString(u"message");
        p.agentID = d.optionalString(u"agent_id");
        p.agentType = d.optionalString(u"agent_type");
        p.toolName = d.optionalString(u"tool_name");
        p.transcriptPath = d.optionalString(u"transcript_path");
        p.sessionID = d.optionalString(u"session_id");
        // The member reads do not return early; the decoder gathers their failures. This check
        // must stay after the last read, or a wrongly typed member would pass as absent.
        if (d.failed())
            return std::nullopt;
        return p;
    });
}

} // namespace zenquil
