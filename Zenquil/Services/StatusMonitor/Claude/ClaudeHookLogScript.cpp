/*
 * Assembles a Python script from a fixed head, the log path as an escaped literal and a fixed
 * tail. When run, the script picks members out of the JSON payload and appends them as one line,
 * which ClaudeActivityPayload decodes, so the member names on both sides must match.
 */
#include "Services/StatusMonitor/Claude/ClaudeHookLogScript.h"

#include <QList>

namespace zenquil {

namespace {

constexpr char kHead[] = R"PY(#!/usr/bin/env python3
import json
import os
import sys
import time

HOOK_LOG_PATH = )PY";

// Members missing from the payload become null, except hook_event_name, which becomes an empty
// string so that the decoder still finds the string it requires. JSON escapes line breaks inside
// values, so the newline added at the end is the only one in the line.
constexpr char kTail[] = R"PY(


def main():
    payload = json.loads(sys.stdin.buffer.read())
    if not isinstance(payload, dict):
        sys.exit("zenquil hook log: the hook payload is not a JSON object")
    tool_input = payload.get("tool_input")
    if not isinstance(tool_input, dict):
        tool_input = {}
    line = {
        "hook_event_name": payload.get("hook_event_name", ""),
        "type": payload.get("type"),
        "message": payload.get("message"),
        "agent_id": payload.get("agent_id"),
        "agent_type": payload.get("agent_type"),
        "tool_name": payload.get("tool_name"),
        "subagent_type": tool_input.get("subagent_type"),
        "transcript_path": payload.get("transcript_path"),
        "session_id": payload.get("session_id"),
        "timestamp": time.time(),
    }
    data = (json.dumps(line, separators=(",", ":"), ensure_ascii=True) + "\n").encode("utf-8")
    # One append write per line keeps lines of concurrent hooks whole.
    fd = os.open(HOOK_LOG_PATH, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)


if __name__ == "__main__":
    main()
)PY";

} // namespace

QString ClaudeHookLogScript::pythonLiteral(const QString& text)
{
    QString out = QStringLiteral("'");
    // Works on code points, not UTF-16 units: a character above 0xffff must become one eight-digit
    // escape, as Python does not join two surrogate escapes into one character.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (c == '\\' || c == '\'') {
            out += QLatin1Char('\\');
            out += QChar(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += QChar(c);
        } else if (c <= 0xffff) {
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\U%1").arg(c, 8, 16, QLatin1Char('0'));
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QByteArray ClaudeHookLogScript::text(const QString& hookLogPath)
{
    return QByteArray(kHead) + pythonLiteral(hookLogPath).toUtf8() + QByteArray(kTail);
}

} // namespace zenquil
