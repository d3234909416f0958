/*
 * Decodes the JSON text of a hook record: the text is first parsed as one object, then a
 * JsonDecoder reads each field from it and keeps track of failures.
 */
#include "Services/StatusMonitor/Codex/CodexHookSessionRecord.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

namespace zenquil {

std::optional<CodexHookSessionRecord> CodexHookSessionRecord::fromJson(const QByteArray& text)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(text);
    if (!object)
        return std::nullopt;
    JsonDecoder d{QJsonValue(*object)};
    CodexHookSessionRecord record;
    record.paneID = d.requireString(u"pane_id");
    record.tabID = d.requireString(u"tab_id");
    record.sessionID = d.requireString(u"session_id");
    record.cwd = d.requireString(u"cwd");
    record.model = d.optionalString(u"model");
    record.transcriptPath = d.optionalString(u"transcript_path");
    record.hookEventName = d.requireString(u"hook_event_name");
    record.timestamp = d.requireDouble(u"timestamp");
    // Asked once, after the last field, so a partly filled record is discarded as a whole.
    if (!d.ok())
        return std::nullopt;
    return record;
}

} // namespace zenquil
