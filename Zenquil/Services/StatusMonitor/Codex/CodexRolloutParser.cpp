/*
 * Parses one JSON line of a rollout into a partial status snapshot. parseLine picks the branch by
 * the line's "type" and, for events, by the payload's own "type"; token counts go on to
 * tokenCount, which calls rateLimits and rate. The small helpers pass an empty optional along, so
 * a lookup through a missing object ends as "no value" instead of needing a check at each level.
 * No state is kept between lines, so each snapshot holds just what its own line said.
 */
#include "Services/StatusMonitor/Codex/CodexRolloutParser.h"

#include "Services/StatusMonitor/Codex/CodexVersionAdapter.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>
#include <limits>

namespace zenquil {

namespace {

std::optional<QJsonObject> objectOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// Chains lookups: an empty object, a missing key and a value of another type all give nothing, so
// member(member(a, "x"), "y") needs no checks in between.
std::optional<QJsonObject> member(const std::optional<QJsonObject>& object, const char* key)
{
    if (!object)
        return std::nullopt;
    return objectOf(object->value(QLatin1String(key)));
}

std::optional<QString> stringOf(const std::optional<QJsonObject>& object, const char* key)
{
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Returns the first candidate that is present, so the order of the list is the order of
// preference. Present is enough: a 0 or an empty string in front wins over a later value. All
// candidates are evaluated before the call.
template <class T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> candidates)
{
    for (const std::optional<T>& c : candidates) {
        if (c)
            return c;
    }
    return std::nullopt;
}

StatusLineData::Model rolloutModelNamed(const QString& name)
{
    return StatusLineData::Model{name, name};
}

} // namespace

std::optional<qint64> CodexRolloutParser::integer(const QJsonValue& value)
{
    if (value.isDouble()) {
        // The range is checked before any cast, because converting a double outside the range of
        // qint64 is undefined behaviour.
        const double number = value.toDouble();
        // 2^63 itself does not fit; everything below it does once truncated.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return std::nullopt;
        // Integers above 2^53 arrive here already rounded by the JSON reader.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        // Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12.
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        const QString text = value.toString();
        // Index of the first digit, 1 after a sign and 0 otherwise. An empty string or a lone sign
        // leaves nothing after it and is refused.
        qsizetype digits = 0;
        if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
            digits = 1;
        if (digits == text.size())
            return std::nullopt;
        // Checked by hand because toLongLong would accept surrounding whitespace; here " 42",
        // "4.2" and "+-5" all give nothing.
        for (qsizetype i = digits; i < text.size(); ++i) {
            if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        // The plus sign is cut off before the conversion while a minus stays, so "+42" gives 42
        // and "-42" gives -42. A number too large for qint64 clears ok.
        const qint64 parsed = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return parsed;
    }
    return std::nullopt;
}

std::optional<double> CodexRolloutParser::real(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        // Text with whitespace around it is refused even though the trimmed form converts: "42.5"
        // gives 42.5, " 42.5" gives nothing.
        if (ok && value.toString() == value.toString().trimmed())
            return parsed;
    }
    return std::nullopt;
}

std::optional<StatusLineData::RateLimit> CodexRolloutParser::rate(const std::optional<QJsonObject>& object,
                                                                  qint64 expectedWindowMinutes)
{
    if (!object)
        return std::nullopt;
    // An empty optional also compares unequal to the expected number, so a missing or unreadable
    // window length is refused like a wrong one. Past this point a limit is returned even if its
    // percentage or reset time is absent.
    if (integer(object->value(QLatin1String("window_minutes"))) != expectedWindowMinutes)
        return std::nullopt;
    StatusLineData::RateLimit limit;
    limit.usedPercentage = firstOf<double>(
        {real(object->value(QLatin1String("used_percentage"))), real(object->value(QLatin1String("used_percent")))});
    limit.resetsAt = integer(object->value(QLatin1String("resets_at")));
    return limit;
}

std::optional<StatusLineData::RateLimits> CodexRolloutParser::rateLimits(const std::optional<QJsonObject>& object)
{
    if (!object)
        return std::nullopt;
    StatusLineData::RateLimits limits;
    // The windows are given in minutes: 5 * 60 = 300 and 7 * 24 * 60 = 10080. Position and length
    // must both match, so a 10080-minute window under "primary" is not taken as the seven-day
    // limit.
    limits.fiveHour = rate(member(object, "primary"), 300);
    limits.sevenDay = rate(member(object, "secondary"), 10080);
    return limits;
}

StatusLineData CodexRolloutParser::tokenCount(const QJsonObject& payloadObject)
{
    const std::optional<QJsonObject> payload = payloadObject;
    const std::optional<QJsonObject> info = member(payload, "info");
    // The usage objects may sit under "info" or directly in the payload; "info" is preferred. The
    // choice is made per object, so fields of the two places are not mixed within one total.
    const std::optional<QJsonObject> total =
        firstOf<QJsonObject>({member(info, "total_token_usage"), member(payload, "total_token_usage")});
    const std::optional<QJsonObject> last =
        firstOf<QJsonObject>({member(info, "last_token_usage"), member(payload, "last_token_usage")});
    const auto number = [](const std::optional<QJsonObject>& object, const char* key) -> std::optional<qint64> {
        if (!object)
            return std::nullopt;
        return integer(object->value(QLatin1String(key)));
    };

    const std::optional<qint64> input = firstOf<qint64>({number(total, "input_tokens"), number(total, "total_input_tokens")});
    const std::optional<qint64> output =
        firstOf<qint64>({number(total, "output_tokens"), number(total, "total_output_tokens")});
    const std::optional<qint64> window = firstOf<qint64>({number(info, "model_context_window"),
                                                          number(payload, "model_context_window"),
                                                          number(total, "model_context_window")});
    // Context use comes from the last usage, not the running total. Without "total_tokens" it is
    // the sum of input and output, and both must be present: 9000 and 1000 give 10000, while 9000
    // alone gives nothing.
    std::optional<qint64> used = number(last, "total_tokens");
    if (!used) {
        const std::optional<qint64> lastInput =
            firstOf<qint64>({number(last, "input_tokens"), number(last, "total_input_tokens")});
        const std::optional<qint64> lastOutput =
            firstOf<qint64>({number(last, "output_tokens"), number(last, "total_output_tokens")});
        if (lastInput && lastOutput)
            used = *lastInput + *lastOutput;
    }

    StatusLineData snapshot;
    if (const std::optional<QString> model = firstOf<QString>({stringOf(payload, "model"), stringOf(info, "model")}))
        snapshot.model = rolloutModelNamed(*model);

    StatusLineData::ContextWindow context;
    // A window below 1 is skipped, which also rules out dividing by zero; both percentages then
    // stay unset.
    if (window && *window >= 1 && used) {
        // The fraction is dropped and the result held to 0..100 before it becomes an integer.
        // 129000 used of 258400 is 49.9, so 49 used and 51 remaining; more tokens than the window
        // gives 100 and 0.
        const double quotient = std::trunc(double(*used) / double(*window) * 100.0);
        const qint64 percent = quotient >= 100.0 ? 100 : quotient <= 0.0 ? 0 : qint64(quotient);
        context.usedPercentage = percent;
        context.remainingPercentage = 100 - percent;
    }
    context.totalInputTokens = input;
    context.totalOutputTokens = output;
    // Stored even when its fields are empty, so a snapshot from a token count has a context window
    // in every case.
    snapshot.contextWindow = context;
    snapshot.rateLimits = rateLimits(member(payload, "rate_limits"));
    return snapshot;
}

std::optional<StatusLineData> CodexRolloutParser::parseLine(const QByteArray& line, const QString& expectedCWD)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> root = document.object();
    const std::optional<QString> type = stringOf(root, "type");
    if (!type)
        return std::nullopt;
    const std::optional<QJsonObject> payload = member(root, "payload");

    if (*type == QLatin1String("session_meta")) {
        const std::optional<QString> cwd =
            firstOf<QString>({stringOf(payload, "cwd"), stringOf(root, "cwd"), stringOf(root, "workspace")});
        // Only a folder that is named and differs rejects the header; a header without any folder
        // is accepted. The comparison is of exact text, with no path clean-up.
        if (cwd && *cwd != expectedCWD)
            return std::nullopt;
        StatusLineData snapshot;
        if (const std::optional<QString> model = firstOf<QString>({stringOf(payload, "model"), stringOf(root, "model")}))
            snapshot.model = rolloutModelNamed(*model);
        snapshot.version = CodexVersionAdapter::normalize(
            firstOf<QString>({stringOf(payload, "cli_version"), stringOf(root, "cli_version")}));
        return snapshot;
    }
    if (*type != QLatin1String("event_msg"))
        return std::nullopt;
    const std::optional<QString> payloadType = stringOf(payload, "type");
    if (!payloadType)
        return std::nullopt;
    if (*payloadType == QLatin1String("turn_context")) {
        const std::optional<QString> model = firstOf<QString>({stringOf(payload, "model"),
                                                               stringOf(member(payload, "turn_context"), "model"),
                                                               stringOf(member(payload, "info"), "model")});
        // A turn context has nothing but the model to offer, so without one there is no update. A
        // session header, by contrast, returns its snapshot even with no model.
        if (!model)
            return std::nullopt;
        StatusLineData snapshot;
        snapshot.model = rolloutModelNamed(*model);
        return snapshot;
    }
    // Dereferencing payload is allowed here because payloadType could only be read from an
    // existing object.
    if (*payloadType == QLatin1String("token_count"))
        return tokenCount(*payload);
    return std::nullopt;
}

} // namespace zenquil
