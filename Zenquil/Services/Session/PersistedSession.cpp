/*
 * Converts a saved session to JSON and back, with each record writing and reading its own object:
 * the session holds tabs and notifications, and tabs hold panes. Reading is strict about identity
 * and structure, where one bad pane or notification rejects the whole session, but lenient about
 * several flags and options, which fall back to a default. Field errors collect in the decoder and
 * are tested once at the end of each record, so values read after an error are placeholders that
 * never leave the function. Keys are repeated as text in writer and reader and must be changed
 * together.
 */
#include "Services/Session/PersistedSession.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

// The null UUID returned on failure is only a placeholder; callers rely on the decoder's failed
// state and discard the record. Text that is present but no UUID is marked as corrupted under the
// same key.
QUuid requireUuid(JsonDecoder& decoder, QStringView key)
{
    const QString text = decoder.requireString(key);
    if (decoder.failed())
        return {};
    const std::optional<QUuid> id = Uuid::parse(text);
    if (!id) {
        decoder.failCorrupted(key, QStringLiteral("Expected a UUID."));
        return {};
    }
    return *id;
}

// Absence and damage are kept apart: no text gives an empty result without an error being set
// here, while text that does not parse also fails the decoder, and with it the record.
std::optional<QUuid> optionalUuid(JsonDecoder& decoder, QStringView key)
{
    const std::optional<QString> text = decoder.optionalString(key);
    if (!text)
        return std::nullopt;
    const std::optional<QUuid> id = Uuid::parse(*text);
    if (!id)
        decoder.failCorrupted(key, QStringLiteral("Expected a UUID."));
    return id;
}

// Lenient Boolean: anything but a JSON Boolean gives the default.
bool lenientSessionBool(const JsonDecoder& decoder, QStringView key, bool fallback)
{
    const QJsonValue value = decoder.object().value(key);
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace

// A key renamed here but not in fromJson may go unnoticed: a lenient flag such as isMerged would
// simply read as false after the next start.
void PersistedPane::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("name", name);
    writer.field("harness", harnessRawValue(harness));
    writer.field("isPriority", isPriority);
    writer.field("isMerged", isMerged);
    writer.field("isClosed", isClosed);
    // Written even when unset, as an explicit null, unlike scrollbackOverride below, whose key is
    // left out.
    writer.key("worktreeDirectory");
    if (worktreeDirectory)
        writer.value(*worktreeDirectory);
    else
        writer.nullValue();
    writer.field("worktreeIsManaged", worktreeIsManaged);
    writer.optionalField("profileID", profileID);
    if (scrollbackOverride) {
        writer.key("scrollbackOverride");
        scrollbackOverride->writeJson(writer);
    }
    writer.field("extraArgs", extraArgs);
    writer.optionalField("opencodeSessionID", opencodeSessionID);
    writer.optionalField("agentControlInjectionEnabled", agentControlInjectionEnabled);
    writer.endObject();
}

std::optional<PersistedPane> PersistedPane::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    PersistedPane pane;
    pane.id = requireUuid(decoder, u"id");
    pane.name = decoder.requireString(u"name");

    const QJsonValue harness = decoder.object().value(u"harness");
    // A name that is not recognised becomes Claude, while a missing or non-text value keeps the
    // record's initial harness. Neither rejects the pane.
    if (harness.isString())
        pane.harness = harnessFromRawValue(harness.toString()).value_or(Harness::Claude);

    pane.isPriority = lenientSessionBool(decoder, u"isPriority", false);
    pane.isMerged = lenientSessionBool(decoder, u"isMerged", false);
    pane.isClosed = lenientSessionBool(decoder, u"isClosed", false);
    pane.worktreeDirectory = decoder.optionalString(u"worktreeDirectory");
    // Falls back to a second key when the first gives no directory. The writer knows only
    // worktreeDirectory, so saving the session again stores the value under that key.
    if (!pane.worktreeDirectory)
        pane.worktreeDirectory = decoder.optionalString(u"claudeProcessDirectory");
    pane.worktreeIsManaged = lenientSessionBool(decoder, u"worktreeIsManaged", false);
    pane.profileID = optionalUuid(decoder, u"profileID");

    // Skipped once a required field has failed, because the pane is discarded anyway. The value
    // gets a decoder of its own, so an error inside it does not mark the pane's decoder as failed.
    if (decoder.ok() && decoder.hasValue(u"scrollbackOverride")) {
        // Lenient: a scrollback value that does not decode is no override, not a bad file.
        JsonDecoder scrollback(decoder.object().value(u"scrollbackOverride"));
        if (scrollback.isObject()) {
            const std::optional<ScrollbackLimit> limit = ScrollbackLimit::fromJson(scrollback);
            if (scrollback.ok())
                pane.scrollbackOverride = limit;
        }
    }

    const QJsonValue extraArgs = decoder.object().value(u"extraArgs");
    // The list is taken whole or not at all: for ["--model", 5] both elements are dropped and the
    // initial value stays. Removing just the bad element could leave an option without its value
    // and change what the command line means.
    if (extraArgs.isArray()) {
        QStringList args;
        bool allText = true;
        for (const QJsonValue& element : extraArgs.toArray()) {
            if (!element.isString()) {
                allText = false;
                break;
            }
            args << element.toString();
        }
        if (allText)
            pane.extraArgs = args;
    }

    pane.opencodeSessionID = decoder.optionalString(u"opencodeSessionID");
    pane.agentControlInjectionEnabled = decoder.optionalBool(u"agentControlInjectionEnabled");
    // The single check for all the strict reads above, including a profileID that is present but
    // malformed.
    if (decoder.failed())
        return std::nullopt;
    return pane;
}

void PersistedTab::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("name", name);
    writer.field("directory", directory);
    writer.optionalField("baseBranchOverride", baseBranchOverride);
    writer.key("panes");
    writer.beginArray();
    for (const PersistedPane& pane : panes)
        pane.writeJson(writer);
    writer.endArray();
    writer.endObject();
}

std::optional<PersistedTab> PersistedTab::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    PersistedTab tab;
    tab.id = requireUuid(decoder, u"id");
    tab.name = decoder.requireString(u"name");
    tab.directory = decoder.requireString(u"directory");
    tab.baseBranchOverride = decoder.optionalString(u"baseBranchOverride");
    // An unreadable pane makes the whole tab unreadable, so a tab is never restored with a pane
    // silently missing. The lenient fields inside the pane do not trigger this.
    for (JsonDecoder& element : decoder.elements(u"panes")) {
        std::optional<PersistedPane> pane = PersistedPane::fromJson(element);
        if (!pane)
            return std::nullopt;
        tab.panes << *pane;
    }
    if (decoder.failed())
        return std::nullopt;
    return tab;
}

void PersistedPaneNotification::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("notificationID", notificationID);
    writer.field("paneID", paneID);
    writer.field("paneName", paneName);
    writer.field("tabID", tabID);
    writer.field("tabName", tabName);
    writer.field("isPriority", isPriority);
    writer.field("timestamp", timestamp);
    writer.field("kind", notificationKindRawValue(kind));
    writer.optionalField("reason", reason);
    writer.optionalField("prNumber", prNumber);
    writer.optionalField("prTitle", prTitle);
    writer.endObject();
}

// Stricter than a pane: isPriority must be a Boolean here, where a pane would fall back to false.
// Only the kind is lenient, with unknown text read as TerminalBell and a missing or non-text value
// keeping the initial kind.
std::optional<PersistedPaneNotification> PersistedPaneNotification::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    PersistedPaneNotification entry;
    entry.notificationID = requireUuid(decoder, u"notificationID");
    entry.paneID = requireUuid(decoder, u"paneID");
    entry.paneName = decoder.requireString(u"paneName");
    entry.tabID = requireUuid(decoder, u"tabID");
    entry.tabName = decoder.requireString(u"tabName");
    entry.isPriority = decoder.requireBool(u"isPriority");
    // The number goes into Date unchanged and is written from the same field, so no unit
    // conversion happens on either side.
    entry.timestamp = Date{decoder.requireDouble(u"timestamp")};
    const QJsonValue kind = decoder.object().value(u"kind");
    if (kind.isString())
        entry.kind = notificationKindFromRawValue(kind.toString()).value_or(NotificationKind::TerminalBell);
    entry.reason = decoder.optionalString(u"reason");
    entry.prNumber = decoder.optionalInt(u"prNumber");
    entry.prTitle = decoder.optionalString(u"prTitle");
    if (decoder.failed())
        return std::nullopt;
    return entry;
}

// Both lists are written even when empty, as [], so a session without tabs still has its tabs key
// for the reader.
void PersistedSession::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.key("tabs");
    writer.beginArray();
    for (const PersistedTab& tab : tabs)
        tab.writeJson(writer);
    writer.endArray();
    writer.optionalField("activeTabIndex", activeTabIndex);
    writer.key("pendingNotifications");
    writer.beginArray();
    for (const PersistedPaneNotification& entry : pendingNotifications)
        entry.writeJson(writer);
    writer.endArray();
    writer.endObject();
}

std::optional<PersistedSession> PersistedSession::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    PersistedSession session;
    for (JsonDecoder& element : decoder.elements(u"tabs")) {
        // Stops at the first tab that cannot be read and gives up the session; with three tabs and
        // a damaged second one, the first is not returned either.
        std::optional<PersistedTab> tab = PersistedTab::fromJson(element);
        if (!tab)
            return std::nullopt;
        session.tabs << *tab;
    }
    // Decoded independently of the tabs: an index of 5 beside two tabs comes through as 5.
    session.activeTabIndex = decoder.optionalInt(u"activeTabIndex");
    // The list may be absent, which leaves the session without pending notifications. Holding it
    // in a named variable keeps the element decoders alive for the loop. An entry that is present
    // must decode, or the session is rejected together with its tabs.
    if (std::optional<std::vector<JsonDecoder>> entries = decoder.optionalElements(u"pendingNotifications")) {
        for (JsonDecoder& element : *entries) {
            std::optional<PersistedPaneNotification> entry = PersistedPaneNotification::fromJson(element);
            if (!entry)
                return std::nullopt;
            session.pendingNotifications << *entry;
        }
    }
    // Catches errors set on the session's own decoder, which the per-element checks above do not
    // look at.
    if (decoder.failed())
        return std::nullopt;
    return session;
}

QByteArray PersistedSession::encoded() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.take();
}

std::optional<PersistedSession> PersistedSession::decode(const QByteArray& text)
{
    return decodeRecordDocument<PersistedSession>(text);
}

} // namespace zenquil
