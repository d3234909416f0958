#include "Models/PaneAttentionEvent.h"

#include "Support/JsonReader.h"
#include "Support/TextTrim.h"

#include <QStringDecoder>

namespace zenquil {

namespace {


// A member that holds a string; any other type counts as missing.
std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    return JsonReader::asString(object.value(QLatin1String(key)));
}

} // namespace

QString PaneAttentionEvent::rawValue(Source source)
{
    return rawValueOf(source);
}

std::optional<PaneAttentionEvent::Source> PaneAttentionEvent::sourceFromRawValue(QStringView raw)
{
    return fromRawValue<Source>(raw);
}

PaneAttentionEvent::PaneAttentionEvent(Source source, const std::optional<QString>& reason)
    : source_(source)
    , reason_(normalize(reason).value_or(QStringLiteral("Attention needed")))
{
}

std::optional<QString> PaneAttentionEvent::normalize(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Every white-space and line-break character lies in the BMP, so UTF-16 units suffice
    // (a surrogate half is never one of them).
    QString out;
    out.reserve(text->size());
    bool pendingSpace = false;
    for (const QChar c : *text) {
        if (TextTrim::isWhitespaceOrNewline(char32_t(c.unicode()))) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        out.append(c);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<PaneAttentionEvent> PaneAttentionEvent::claudeHook(const QByteArray& payload)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(payload);
    if (!object)
        return std::nullopt;
    const std::optional<QString> hookName = stringMember(*object, "hook_event_name");
    if (!hookName)
        return std::nullopt;

    if (*hookName == QLatin1String("Notification")) {
        std::optional<QString> reason = normalize(stringMember(*object, "message"));
        if (!reason)
            reason = normalize(stringMember(*object, "title"));
        return PaneAttentionEvent(Source::ClaudeNotification, reason);
    }
    if (*hookName == QLatin1String("PermissionRequest")) {
        const std::optional<QString> tool = normalize(stringMember(*object, "tool_name"));
        const QString reason = tool ? QStringLiteral("Permission needed for ") + *tool
                                    : QStringLiteral("Permission needed");
        return PaneAttentionEvent(Source::ClaudePermissionRequest, reason);
    }
    return std::nullopt;
}

std::optional<PaneAttentionEvent> PaneAttentionEvent::osc777(QStringView payload)
{
    // At most two splits from the left: a body may itself contain ";".
    const qsizetype first = payload.indexOf(QLatin1Char(';'));
    if (first < 0 || payload.first(first) != QLatin1String("notify"))
        return std::nullopt;
    QStringView rest = payload.sliced(first + 1);
    std::optional<QString> title;
    std::optional<QString> body;
    const qsizetype second = rest.indexOf(QLatin1Char(';'));
    if (second < 0) {
        title = rest.toString();
    } else {
        title = rest.first(second).toString();
        body = rest.sliced(second + 1).toString();
    }
    std::optional<QString> reason = normalize(body);
    if (!reason)
        reason = normalize(title);
    return PaneAttentionEvent(Source::Osc777, reason);
}

std::optional<PaneAttentionEvent> PaneAttentionEvent::osc777Utf8(QByteArrayView payload)
{
    // Stateless: a sequence cut off at the end is an error, not state kept for later.
    // A leading byte-order mark stays text, so it cannot pass for the start of "notify".
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(payload);
    if (decoder.hasError())
        return std::nullopt;
    return osc777(text);
}

} // namespace zenquil
