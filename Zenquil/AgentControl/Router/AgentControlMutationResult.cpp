/*
 * Turns a mutation result into one JSON object with a fixed key order. Optional members are
 * written only when set, through JsonWriter's own optional fields or the two helpers here. toJson
 * drives writeJson with a new writer and asks once, at the end, whether everything could be
 * written.
 */
#include "AgentControl/Router/AgentControlMutationResult.h"

#include "Support/JsonWriter.h"

namespace zenquil {

namespace {

// An unset list leaves the key out, while a set but empty list writes the key with an empty array,
// so a reader can tell "not reported" from "none left".
void writeIDs(JsonWriter& w, const char* key, const std::optional<QList<QUuid>>& ids)
{
    if (!ids)
        return;
    w.key(key);
    w.beginArray();
    for (const QUuid& id : *ids)
        w.value(id);
    w.endArray();
}

// Works for any type with a writeJson that takes the writer, which is how StatusLineConfig shares
// it with the snapshots.
template <class Snapshot>
void writeSnapshot(JsonWriter& w, const char* key, const std::optional<Snapshot>& snapshot)
{
    if (!snapshot)
        return;
    w.key(key);
    snapshot->writeJson(w);
}

} // namespace

void AgentControlMutationResult::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("operation", operation);
    w.field("status", status);
    w.optionalField("tabID", tabID);
    w.optionalField("paneID", paneID);
    w.optionalField("profileID", profileID);
    w.optionalField("activeTabID", activeTabID);
    w.optionalField("activePaneID", activePaneID);
    w.optionalField("focusedPaneID", focusedPaneID);
    writeIDs(w, "tabOrder", tabOrder);
    writeIDs(w, "paneOrder", paneOrder);
    w.key("cleanup");
    w.beginArray();
    for (const AgentControlCleanupResult& entry : cleanup)
        entry.writeJson(w);
    w.endArray();
    writeSnapshot(w, "tab", tab);
    writeSnapshot(w, "pane", pane);
    writeSnapshot(w, "profile", profile);
    writeIDs(w, "profileOrder", profileOrder);
    writeSnapshot(w, "harness", harness);
    if (activeHarnesses) {
        w.key("activeHarnesses");
        w.beginArray();
        for (Harness h : *activeHarnesses)
            w.value(harnessRawValue(h));
        w.endArray();
    }
    writeSnapshot(w, "statusLineConfiguration", statusLineConfiguration);
    w.optionalField("acknowledgedNotificationID", acknowledgedNotificationID);
    w.optionalField("error", error);
    w.endObject();
}

QByteArray AgentControlMutationResult::toJson() const
{
    JsonWriter w;
    writeJson(w);
    // An empty array signals failure; the router's mutationToolResult turns it into an exception
    // instead of sending partial JSON.
    return w.ok() ? w.take() : QByteArray();
}

} // namespace zenquil
