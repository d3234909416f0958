#pragma once

#include "Models/StatusLineData.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/DecodeError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zenquil {

// Claude Code's status-line document as the status command copied it into the pane's file,
// and what a failed decode records about it.
class ClaudeStatusPayload {
public:
    ClaudeStatusPayload() = delete;

    // How much of an undecodable document a span shows.
    static constexpr qsizetype kPrefixBytes = 120;

    static std::optional<StatusLineData> decode(const QByteArray& bytes, DecodeError* error);

    // "error", "byte_count", "payload_prefix", "decoding_error_kind", and "coding_path" and
    // "missing_key" when there are any.
    static SpanAttributes decodeFailureAttributes(const QByteArray& bytes, const DecodeError& error);

    // The document's first bytes as text (invalid UTF-8 replaced), with the values of
    // "session_id" and "transcript_path" masked: they name the user's session and files.
    static QString maskedPrefix(const QByteArray& bytes);
    // A decoder path ("a.b[2].c") as the key names joined with "." ("a.b.Index 2.c").
    static QString codingPath(const QString& decoderPath);
};

} // namespace zenquil
