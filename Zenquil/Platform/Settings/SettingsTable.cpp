/*
 * Moves settings between AppSettings and their JSON files, driven by rows of data instead of code
 * for each setting. Loading picks the rows of one file, parses the document, decodes every value
 * into a list and only then writes them through the Qt properties the rows name. Saving picks the
 * same rows, reads the properties and encodes them in row order. A row's coding selects the
 * conversion both ways, so the encoding and decoding switches have to stay in step. The built-in
 * table is the default row set, but callers may pass rows of their own.
 */
#include "Platform/Settings/SettingsTable.h"

#include "Models/AgentControlSettings.h"
#include "Models/AppSettings.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Settings/PRPollingSettings.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <QMetaProperty>

#include <algorithm>

namespace zenquil {

namespace {

// Looks the property up by its name at run time, so a misspelled name in a row still compiles and
// yields an invalid QMetaProperty here. Both read and write test for that before using the result.
QMetaProperty propertyOf(const SettingsTableRow& row)
{
    const QMetaObject& meta = AppSettings::staticMetaObject;
    const int index = meta.indexOfProperty(row.property);
    return index < 0 ? QMetaProperty() : meta.property(index);
}

void writeValue(JsonWriter& w, const SettingsTableRow& row, const QVariant& value)
{
    switch (row.coding) {
    case SettingsTableRow::Coding::Bool: w.value(value.toBool()); break;
    case SettingsTableRow::Coding::Int: w.value(value.toLongLong()); break;
    case SettingsTableRow::Coding::String: w.value(value.toString()); break;
    // A choice is stored as its raw string, not as the enumeration's number, and decodeValue hands
    // the same string to fromRaw. Changing a raw string therefore makes files that hold the old
    // one unreadable for that row.
    case SettingsTableRow::Coding::Choice: w.value(row.toRaw(value)); break;
    }
}

// A lenient row's member: whatever does not read as a value of the row is its default.
QVariant lenientValue(const SettingsTableRow& row, const QJsonValue& member)
{
    // Stays empty unless the member reads as the row's type. A wrong type, a missing key and a raw
    // string that fromRaw does not know all end at the default below, and the decoder records no
    // error.
    std::optional<QVariant> value;
    switch (row.coding) {
    case SettingsTableRow::Coding::Bool:
        if (const std::optional<bool> b = JsonReader::asBool(member))
            value = *b;
        break;
    case SettingsTableRow::Coding::Int:
        if (const std::optional<qint64> i = JsonReader::asInt(member))
            value = *i;
        break;
    case SettingsTableRow::Coding::String:
        if (const std::optional<QString> text = JsonReader::asString(member))
            value = *text;
        break;
    case SettingsTableRow::Coding::Choice:
        if (const std::optional<QString> text = JsonReader::asString(member)) {
            if (QVariant parsed = row.fromRaw(*text); parsed.isValid())
                value = std::move(parsed);
        }
        break;
    }
    return value.value_or(row.defaultValue);
}

// One value of the file: at `key` of an object, or the whole (bare) document.
std::optional<QVariant> decodeValue(JsonDecoder& d, const SettingsTableRow& row)
{
    const bool bare = row.key == nullptr;
    // Returns before any decoder call that could fail, which is what keeps a lenient row from
    // rejecting the file. A bare row is excluded because it has no key to look up, so its value is
    // decoded strictly.
    if (row.lenient && !bare)
        return lenientValue(row, d.object().value(QStringView(row.key).toString()));
    const QStringView key = bare ? QStringView() : QStringView(row.key);
    QVariant value;
    switch (row.coding) {
    case SettingsTableRow::Coding::Bool:
        // The same three ways repeat for each coding: the whole document, a key that may be
        // missing, or a required key. For example, an object without "completed" fails in
        // requireBool and rejects the onboarding file, while one without the optional "enabled" of
        // the activity indicator file reads as true.
        if (bare)
            value = d.toBool();
        else if (row.optional)
            value = d.optionalBool(key).value_or(row.defaultValue.toBool());
        else
            value = d.requireBool(key);
        break;
    case SettingsTableRow::Coding::Int:
        if (bare)
            value = d.toInt();
        else if (row.optional)
            value = d.optionalInt(key).value_or(row.defaultValue.toLongLong());
        else
            value = d.requireInt(key);
        break;
    case SettingsTableRow::Coding::String:
    case SettingsTableRow::Coding::Choice: {
        std::optional<QString> text;
        if (bare) {
            text = d.toString();
        } else if (row.optional && row.rejectsNull && d.contains(key) && !d.hasValue(key)) {
            // The key is there but holds null. Without this branch optionalString would give no
            // text, and the null would pass for a missing key and become the default.
            d.failCorrupted(key, QStringLiteral("Not one of the stored values of this setting."));
            return std::nullopt;
        } else if (row.optional) {
            text = d.optionalString(key);
        } else {
            text = d.requireString(key);
        }
        // Checked before the text is used, so that a failed read is neither taken for a missing
        // key nor looked up as a raw value.
        if (d.failed())
            return std::nullopt;
        if (!text) {
            value = row.defaultValue;
        } else if (row.coding == SettingsTableRow::Coding::String) {
            value = *text;
        } else {
            value = row.fromRaw(*text);
            // fromRaw answers an unknown raw string with an invalid QVariant. That counts as
            // damage to the whole file, not as a reason to use this row's default.
            if (!value.isValid()) {
                const QString detail = QStringLiteral("Not one of the stored values of this setting.");
                bare ? d.failCorrupted(detail) : d.failCorrupted(key, detail);
                return std::nullopt;
            }
        }
        break;
    }
    }
    if (d.failed())
        return std::nullopt;
    return value;
}

// Works on a copy of the row. It is needed for choice rows because SettingsTableRow::choice takes
// no such flag, whereas rows written as plain braces set it as the value after the default.
SettingsTableRow optionalRow(SettingsTableRow row)
{
    row.optional = true;
    return row;
}

// A key that may be missing but, when there, must hold a value of the row.
SettingsTableRow missingKeepsDefaultRow(SettingsTableRow row)
{
    row.optional = true;
    row.rejectsNull = true;
    return row;
}

} // namespace

// Needs minimum to be no greater than maximum, as std::clamp requires. The result holds a qint64
// whatever type came in, and write converts it to the property's own type afterwards.
QVariant SettingsTableRow::clamped(const QVariant& value) const
{
    if (coding != Coding::Int)
        return value;
    return QVariant::fromValue(std::clamp(value.toLongLong(), minimum, maximum));
}

const std::vector<SettingsTableRow>& SettingsTable::rows()
{
    using S = SettingsPersistence;
    using C = SettingsTableRow::Coding;
    using N = NotificationConfig::Key;
    using P = PRPollingSettings;
    // Built on the first call and never changed, so pointers from row() stay valid. In the braced
    // rows the values after the coding are the default, the optional flag and the minimum: "true,
    // true" means on by default and allowed to be missing. A bare row must be the only row of its
    // file. A key added to an existing file should be optional, since a required one rejects every
    // file written before it.
    static const std::vector<SettingsTableRow> table{
        {"continueOnRestart", S::restartFile, u"continueOnRestart", C::Bool, true},
        SettingsTableRow::choice("worktreeCleanupBehavior", S::worktreeCleanupFile, nullptr, WorktreeCleanupBehavior::Ask),
        SettingsTableRow::choice("existingWorktreeManagement", S::existingWorktreeManagementFile, nullptr,
                           ExistingWorktreeManagement::Ask),
        SettingsTableRow::choice("worktreeBaseRef", S::worktreeBaseRefFile, nullptr, WorktreeBaseRef::Fresh),
        {"githubPRTrackingEnabled", S::prTrackingFile, nullptr, C::Bool, true},
        SettingsTableRow::choice("exitBehavior", S::exitBehaviorFile, nullptr, ExitBehavior::Prompt),
        {"autoSetSessionName", S::sessionNameFile, nullptr, C::Bool, true},
        {"preferredShell", S::shellFile, u"preferredShell", C::String, QString()},
        {"hasCompletedOnboarding", S::onboardingFile, u"completed", C::Bool, false},
        {"paneActivityIndicatorsEnabled", S::activityIndicatorFile, u"enabled", C::Bool, true, true},
        SettingsTableRow::choice("focusModeTabSwitchBehavior", S::focusModeFile, u"tabSwitchBehavior",
                           FocusModeTabSwitchBehavior::RememberFocus),
        {"hideNotificationSidebarWhileFocused", S::focusModeFile, u"hideNotificationSidebar", C::Bool, true},
        {"updateReminderEnabled", S::updateCheckFile, u"enabled", C::Bool, true},
        // Every notification key may be missing: older files had fewer switches, and the
        // newer ones then read as on.
        optionalRow(SettingsTableRow::choice("notificationSidebarSide", S::notificationFile, N::sidebarSide,
                                             SidebarSide::Left)),
        {"isPriorityNotificationsEnabled", S::notificationFile, N::isPriorityEnabled, C::Bool, true, true},
        {"isMacOSBannerNotificationsEnabled", S::notificationFile, N::isMacOSBannerEnabled, C::Bool, true, true},
        {"isCursorNotificationHookAttentionEnabled", S::notificationFile, N::isCursorHookAttentionEnabled, C::Bool, true,
         true},
        {"isPRMergedNotificationsEnabled", S::notificationFile, N::isPRMergedNotificationsEnabled, C::Bool, true, true},
        {"isPRClosedNotificationsEnabled", S::notificationFile, N::isPRClosedNotificationsEnabled, C::Bool, true, true},
        {"alwaysShowNotificationsSidebar", S::notificationFile, N::alwaysShowNotificationsSidebar, C::Bool, true, true},
        {"isClaudeStopNotificationEnabled", S::notificationFile, N::isClaudeStopNotificationEnabled, C::Bool, true,
         true},
        {"isOpencodeStopNotificationEnabled", S::notificationFile, N::isOpencodeStopNotificationEnabled, C::Bool, true,
         true},
        // Stored as set; the floors apply when a value is taken in.
        {"prPollingIntervalSeconds", S::prPollingFile, u"intervalSeconds", C::Int, qint64(30), false,
         P::minimumIntervalSeconds},
        {"prRequestTimeoutSeconds", S::prPollingFile, u"timeoutSeconds", C::Int, qint64(15), false,
         P::minimumTimeoutSeconds},
        {"prBackgroundRefreshEnabled", S::prPollingFile, u"backgroundRefreshEnabled", C::Bool, true},
        {"prBackgroundPollingIntervalSeconds", S::prPollingFile, u"backgroundIntervalSeconds", C::Int, qint64(60), false,
         P::minimumIntervalSeconds},
        // The reach of agents: a value that is there but damaged rejects the file, which then
        // gives the narrowest scope (SettingsPersistence); a key older files lack keeps its
        // default.
        missingKeepsDefaultRow(SettingsTableRow::choice("agentControlInjectionPolicy", S::agentControlFile,
                                                        u"injectionPolicy", AgentControlInjectionPolicy::AskOn)),
        missingKeepsDefaultRow(
            SettingsTableRow::choice("agentControlScope", S::agentControlFile, u"scope", AgentControlScope::Global)),
    };
    return table;
}

// Compares the text of the names, not their addresses, so any string with the same characters
// finds the row.
const SettingsTableRow* SettingsTable::row(const char* property)
{
    const auto& all = rows();
    const auto found =
        std::find_if(all.begin(), all.end(), [property](const SettingsTableRow& r) { return qstrcmp(r.property, property) == 0; });
    return found == all.end() ? nullptr : &*found;
}

// Returns copies in table order. That order becomes the order of the keys in the saved file and
// the order in which load decodes and applies the values.
std::vector<SettingsTableRow> SettingsTable::rowsOf(const char* fileName, std::span<const SettingsTableRow> rows)
{
    std::vector<SettingsTableRow> out;
    for (const SettingsTableRow& r : rows) {
        if (qstrcmp(r.fileName, fileName) == 0)
            out.push_back(r);
    }
    return out;
}

QVariant SettingsTable::read(const SettingsTableRow& row, const AppSettings& settings)
{
    const QMetaProperty property = propertyOf(row);
    return property.isValid() ? property.read(&settings) : QVariant();
}

// Clamps first and converts second, so a number outside the row's range is adjusted, not refused.
// The validity test comes first in the condition because an invalid property has no type to
// convert to.
bool SettingsTable::write(const SettingsTableRow& row, AppSettings& settings, const QVariant& value)
{
    const QMetaProperty property = propertyOf(row);
    QVariant converted = row.clamped(value);
    if (!property.isValid() || !converted.convert(property.metaType()))
        return false;
    return property.write(&settings, converted);
}

void SettingsTable::load(const char* fileName, AppSettings& settings, std::span<const SettingsTableRow> rows)
{
    const std::vector<SettingsTableRow> members = rowsOf(fileName, rows);
    if (members.empty())
        return;
    const QString name = QString::fromUtf8(fileName);
    const std::optional<QByteArray> bytes = SettingsPersistence::readFile(name);
    // No mark is set here: readFile has already marked a file that exists but could not be read,
    // and a missing file has nothing to keep.
    if (!bytes)
        return;
    const QString path = SettingsPersistence::filePath(name);
    QString error;
    const std::optional<QJsonValue> document = JsonReader::parse(*bytes, &error);
    if (!document) {
        RejectedFileCopy::markRejected(path, name, error);
        return;
    }
    JsonDecoder decoder(*document);
    // Must match the test in save, or a file would be written in one shape and read in the other.
    const bool bare = members.size() == 1 && members.front().key == nullptr;
    std::vector<QVariant> values;
    if (bare || decoder.requireObject()) {
        for (const SettingsTableRow& r : members) {
            const std::optional<QVariant> value = decodeValue(decoder, r);
            // Stopping early leaves the list shorter than the rows, which the check below treats
            // as a rejection. With a valid "injectionPolicy" and a null "scope", one value is
            // collected for two rows, so neither setting is applied.
            if (!value)
                break;
            values.push_back(*value);
        }
    }
    if (decoder.failed() || values.size() != members.size()) {
        RejectedFileCopy::markRejected(path, name, decoder.error() ? decoder.error()->message() : QString());
        return;
    }
    // Applied only once the whole file decoded: a bad file changes nothing.
    for (std::size_t i = 0; i < members.size(); ++i)
        write(members[i], settings, values[i]);
}

bool SettingsTable::save(const char* fileName, const AppSettings& settings, std::span<const SettingsTableRow> rows)
{
    const std::vector<SettingsTableRow> members = rowsOf(fileName, rows);
    // A file name without rows is a failure that is not logged, while load simply does nothing for
    // it.
    if (members.empty())
        return false;
    JsonWriter writer;
    if (members.size() == 1 && members.front().key == nullptr) {
        writeValue(writer, members.front(), read(members.front(), settings));
    } else {
        writer.beginObject();
        for (const SettingsTableRow& r : members) {
            writer.key(QStringView(r.key));
            writeValue(writer, r, read(r, settings));
        }
        writer.endObject();
    }
    const QByteArray bytes = writer.ok() ? writer.take() : QByteArray();
    // Every JSON document has at least one byte, so empty output means that encoding failed.
    // Returning here leaves the file on disk as it was instead of replacing it with an empty one.
    if (bytes.isEmpty()) {
        const QString name = QString::fromUtf8(fileName);
        SettingsPersistence::logFileFailure(name, QStringLiteral("Could not encode settings file %1.").arg(name), {});
        return false;
    }
    return SettingsPersistence::writeFile(fileName, bytes);
}

} // namespace zenquil
