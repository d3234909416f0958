/*
 * Turns the stored and built-in options of the agent tools into command-line arguments and JSON,
 * and back again. The built-in tables and the value-kind lookup come from CLIOptionCatalog; a
 * config adds the user's switches and presets. When arguments are built, optionType() first
 * decides whether the flag takes a value, and the values are then trimmed and tilde-expanded. When
 * a list is read, listFromJson() hands its elements one by one to fromJson(), which restores
 * labels and descriptions from the catalog because writeJson() leaves them out.
 */
#include "Models/CLIOptionConfig.h"

#include "Models/CLIOptionCatalog.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/TextTrim.h"

#include <QJsonArray>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zenquil {

namespace {

// The reentrant passwd lookups, so the record stays usable from any thread.
template <class Lookup>
std::optional<QString> passwdHome(Lookup lookup)
{
    // sysconf() gives -1 when the system names no size, so 16384 bytes is the fallback. The size
    // is only a hint: ERANGE means the record did not fit, and the buffer doubles for the next
    // attempt. From 16384 the eighth and last attempt uses 2 MiB.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* result = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user is reported as rc 0 with a null result, so both must be tested.
        if (rc != 0 || result == nullptr || result->pw_dir == nullptr)
            return std::nullopt;
        // pw_dir points into the local buffer, so the text has to be copied into a QString before
        // returning.
        return QString::fromLocal8Bit(result->pw_dir);
    }
    return std::nullopt;
}

std::optional<QString> currentUserHome()
{
    // HOME wins over the passwd record, as in a shell; an empty HOME counts as unset.
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const uid_t uid = getuid();
    return passwdHome([uid](passwd* e, char* buf, size_t len, passwd** out) { return getpwuid_r(uid, e, buf, len, out); });
}

std::optional<QString> namedUserHome(const QString& user)
{
    const QByteArray name = user.toLocal8Bit();
    return passwdHome(
        [&name](passwd* e, char* buf, size_t len, passwd** out) { return getpwnam_r(name.constData(), e, buf, len, out); });
}

// "~" and "~/rest" use the current user's home, "~name" and "~name/rest" that user's home.
// Anything else, and a user that does not exist, passes unchanged.
QString expandTilde(const QString& text)
{
    if (!text.startsWith(QLatin1Char('~')))
        return text;
    // For "~bob/src" the slash is at 4, so the user is "bob" and the rest "/src". For a plain "~"
    // the slash is taken as the text's end, 1, which leaves both user and rest empty.
    qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = text.size();
    const QString user = text.mid(1, slash - 1);
    const std::optional<QString> home = user.isEmpty() ? currentUserHome() : namedUserHome(user);
    if (!home || home->isEmpty())
        return text;
    QString base = *home;
    // A home of "/" (or one with a trailing slash) must not double the separator.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString rest = text.mid(slash);
    // With home "/" the text "~/x" becomes "/x", since the rest already starts with the separator;
    // a lone "~" falls through and gives "/".
    if (base == QLatin1String("/") && !rest.isEmpty())
        return rest;
    return base + rest;
}

// "absent or not an array of strings" both read as no presets.
QStringList lenientStringArray(const QJsonValue& v)
{
    if (!v.isArray())
        return {};
    QStringList out;
    // One element that is not a string discards the whole list, not just that element.
    for (const QJsonValue& element : v.toArray()) {
        if (!element.isString())
            return {};
        out.append(element.toString());
    }
    return out;
}

std::optional<bool> lenientBool(const QJsonObject& object, QLatin1String key)
{
    return JsonReader::asBool(object.value(key));
}

} // namespace

const QList<CLIOptionConfig>& CLIOptionConfig::all()
{
    return CLIOptionCatalog::options(Harness::Claude);
}

const QList<CLIOptionConfig>& CLIOptionConfig::codexAll()
{
    return CLIOptionCatalog::options(Harness::Codex);
}

const QList<CLIOptionConfig>& CLIOptionConfig::cursorAll()
{
    return CLIOptionCatalog::options(Harness::Cursor);
}

const QList<CLIOptionConfig>& CLIOptionConfig::opencodeAll()
{
    return CLIOptionCatalog::options(Harness::OpenCode);
}

const QList<CLIOptionConfig>& CLIOptionConfig::catalog(Harness harness)
{
    return CLIOptionCatalog::options(harness);
}

CLIOptionType CLIOptionConfig::optionType() const
{
    // User-added flags are decided before the table lookup, so a custom flag spelled like a
    // catalog flag still follows the user's own choice of kind.
    if (isUserAdded)
        return customIsStringType ? CLIOptionType::string(QStringLiteral("Value")) : CLIOptionType::boolean();
    if (const auto placeholder = CLIOptionCatalog::valuePlaceholder(id))
        return CLIOptionType::string(*placeholder);
    return CLIOptionType::boolean();
}

QStringList CLIOptionConfig::commandLineArguments(const std::optional<QString>& value, const QStringList& values) const
{
    // A bare flag ignores any value passed along with it.
    if (optionType().isBoolean())
        return {id};

    const QString single = TextTrim::spacesAndTabs(value.value_or(QString()));
    // Single-value options read `value` alone; `values` is not looked at.
    if (!allowsMultipleValues) {
        if (single.isEmpty())
            return {id};
        return {id, expandTilde(single)};
    }

    // With several values allowed, `value` is a fallback, used when `values` holds nothing but
    // blanks. For example, values ["a", " "] with value "b" give [id, "a"], while values [" "]
    // give [id, "b"]. Order and duplicates in `values` are kept.
    QStringList chosen;
    for (const QString& v : values) {
        const QString trimmed = TextTrim::spacesAndTabs(v);
        if (!trimmed.isEmpty())
            chosen.append(trimmed);
    }
    if (chosen.isEmpty() && !single.isEmpty())
        chosen.append(single);

    QStringList out{id};
    for (const QString& v : chosen)
        out.append(expandTilde(v));
    return out;
}

QStringList CLIOptionConfig::normalizedPresetValues(const QStringList& values)
{
    // Trimming comes before the duplicate test, so ["a ", "a", "", "b"] gives ["a", "b"]; the
    // first occurrence sets the position.
    QStringList out;
    for (const QString& v : values) {
        const QString trimmed = TextTrim::spacesAndTabs(v);
        if (!trimmed.isEmpty() && !out.contains(trimmed))
            out.append(trimmed);
    }
    return out;
}

QList<CLIOptionConfig> CLIOptionConfig::recommendedDefaults(Harness harness)
{
    const QStringList& recommended = CLIOptionCatalog::recommendedFlags(harness);
    // Works on a copy: QList detaches when the loop writes to it, so the shared catalog stays
    // unchanged.
    QList<CLIOptionConfig> out = catalog(harness);
    for (CLIOptionConfig& option : out)
        option.isAvailable = recommended.contains(option.id);
    return out;
}

void CLIOptionConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("isAvailable", isAvailable);
    writer.field("isDefaultEnabled", isDefaultEnabled);
    // The two kinds store different keys, and fromJson() picks its branch by isUserAdded.
    if (isUserAdded) {
        writer.field("isUserAdded", true);
        writer.field("customIsStringType", customIsStringType);
    } else {
        writer.field("allowsMultipleValues", allowsMultipleValues);
    }
    if (!presetValues.isEmpty())
        writer.field("presetValues", presetValues);
    writer.endObject();
}

std::optional<CLIOptionConfig> CLIOptionConfig::fromJson(JsonDecoder& decoder, std::optional<Harness> harness)
{
    if (!decoder.requireObject())
        return std::nullopt;
    const QJsonObject object = decoder.object();

    CLIOptionConfig option;
    // A marker that is not a Boolean counts as absent: such an entry reads as a catalog option.
    if (lenientBool(object, QLatin1String("isUserAdded")).value_or(false)) {
        option.id = decoder.requireString(u"id");
        option.isAvailable = decoder.requireBool(u"isAvailable");
        option.isDefaultEnabled = decoder.requireBool(u"isDefaultEnabled");
        // The three required reads share one check, because the decoder remembers a failure.
        if (decoder.failed())
            return std::nullopt;
        option.label = option.id;
        option.description = userAddedDescription();
        option.isUserAdded = true;
        option.customIsStringType = lenientBool(object, QLatin1String("customIsStringType")).value_or(false);
        option.presetValues = lenientStringArray(object.value(QLatin1String("presetValues")));
        option.allowsMultipleValues = false;
        return option;
    }

    option.id = decoder.requireString(u"id");
    // Checked before the lookup, so that a missing id is not reported as an unknown option.
    if (decoder.failed())
        return std::nullopt;
    const CLIOptionConfig* entry = CLIOptionCatalog::find(option.id, harness);
    if (!entry) {
        decoder.failCorrupted(u"id", QStringLiteral("Unknown CLI option: ") + option.id);
        return std::nullopt;
    }
    option.isAvailable = decoder.requireBool(u"isAvailable");
    option.isDefaultEnabled = decoder.requireBool(u"isDefaultEnabled");
    if (decoder.failed())
        return std::nullopt;
    option.label = entry->label;
    option.description = entry->description;
    option.presetValues = lenientStringArray(object.value(QLatin1String("presetValues")));
    // The stored setting overrides the catalog's; a missing or non-Boolean one falls back to the
    // catalog entry.
    option.allowsMultipleValues =
        lenientBool(object, QLatin1String("allowsMultipleValues")).value_or(entry->allowsMultipleValues);
    return option;
}

QList<CLIOptionConfig> CLIOptionConfig::listFromJson(const QJsonValue& array, std::optional<Harness> harness)
{
    QList<CLIOptionConfig> out;
    if (!array.isArray())
        return out;
    const QJsonArray elements = array.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // Each element gets its own decoder, so one damaged entry never spoils the others.
        JsonDecoder element(elements.at(i), QStringLiteral("[%1]").arg(i));
        // A failed element's error ends with its local decoder, so the caller sees just a shorter
        // list.
        if (auto option = fromJson(element, harness))
            out.append(std::move(*option));
    }
    return out;
}

void CLIOptionConfig::writeJsonArray(JsonWriter& writer, const QList<CLIOptionConfig>& options)
{
    writer.beginArray();
    for (const CLIOptionConfig& option : options)
        option.writeJson(writer);
    writer.endArray();
}

} // namespace zenquil
