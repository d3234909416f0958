/*
 * Reads typed values from a decoder and leaves errors on it instead of throwing, so a record can
 * be read straight through. decode() then calls throwIfFailed() once, which turns a recorded error
 * into an exception.
 */
#include "AgentControl/Router/AgentControlArgumentReader.h"

#include "AgentControl/Router/AgentControlArgumentError.h"

namespace zenquil {

namespace {

std::optional<Harness> harnessOf(JsonDecoder& d, QStringView key, const QString& raw)
{
    const std::optional<Harness> harness = harnessFromRawValue(raw);
    if (!harness)
        d.failCorrupted(key, QStringLiteral("Expected one of claude, codex, cursor, opencode or shell."));
    return harness;
}

} // namespace

Harness AgentControlArgumentReader::requireHarness(JsonDecoder& d, QStringView key)
{
    const QString raw = d.requireString(key);
    // After a failure the text means nothing, so it is not looked up. The returned harness is only
    // a placeholder, as decode() throws before the record is used.
    if (d.failed())
        return Harness::Claude;
    return harnessOf(d, key, raw).value_or(Harness::Claude);
}

std::optional<Harness> AgentControlArgumentReader::optionalHarness(JsonDecoder& d, QStringView key)
{
    const std::optional<QString> raw = d.optionalString(key);
    // The failure may also stem from an earlier key.
    if (!raw || d.failed())
        return std::nullopt;
    return harnessOf(d, key, *raw);
}

std::optional<QStringList> AgentControlArgumentReader::optionalStrings(JsonDecoder& d, QStringView key)
{
    std::optional<std::vector<JsonDecoder>> elements = d.optionalElements(key);
    if (!elements)
        return std::nullopt;
    // An empty array gives an empty list, which differs from the nullopt of an absent member.
    QStringList out;
    for (JsonDecoder& element : *elements)
        out.append(element.toString());
    return out;
}

void AgentControlArgumentReader::throwIfFailed(const JsonDecoder& d)
{
    if (const std::optional<DecodeError>& error = d.error())
        throw AgentControlArgumentError(QStringLiteral("The arguments could not be read: ") + error->message());
}

} // namespace zenquil
