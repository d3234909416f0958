#pragma once

#include "Models/Harness.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// One environment variable with which the panes of an agent tool can be started.
//
// Stored lists carry only the user's state (name, shown, default on, value, user-added mark);
// label, description and the app-controlled mark come from the built-in catalogs on every
// read, so catalog texts can change without migrating files.
struct EnvVarConfig {
    QString id;                    // the name as set in the environment; identity within a list
    QString label;                 // short title shown in lists
    QString description;           // one sentence shown with the label
    bool isAvailable = false;      // "Show": listed among the visible variables when creating a pane
    bool isDefaultEnabled = false; // "Default on": starts enabled in a new pane's form
    QString defaultValue;          // starting value of an enabled-by-default variable; empty for none
    bool isUserAdded = false;      // added by the user; false for catalog variables
    bool isAppControlled = false;  // the application sets it itself for every pane of the tool

    bool operator==(const EnvVarConfig&) const = default;

    // The description every user-added variable carries.
    static QString userDefinedDescription() { return QStringLiteral("User-defined environment variable"); }
    // A variable the user added: the name doubles as label; not shown, not enabled, no value.
    static EnvVarConfig userDefined(const QString& name);

    // The built-in catalogs, built once on first use and never changed: Claude Code (69) and
    // OpenCode (26). No name is in both. Codex, Cursor and the shell have none.
    static const QList<EnvVarConfig>& all();
    static const QList<EnvVarConfig>& opencodeAll();
    // The catalog of a tool; empty for Codex, Cursor and the shell.
    static const QList<EnvVarConfig>& catalog(Harness harness);
    // The catalog entry with this name, looked up in all() and then opencodeAll().
    static std::optional<EnvVarConfig> catalogEntry(QStringView name);
    // The tool's catalog in order with exactly its recommended variables shown (enabled states
    // as in the catalog); empty for Codex, Cursor and the shell.
    static QList<EnvVarConfig> recommendedDefaults(Harness harness);

    // One JSON object: "id", "isAvailable", "isDefaultEnabled", then "defaultValue" when not
    // empty, "isUserAdded" (true) when user-added and "isAppControlled" (true) when set.
    // Labels and descriptions are never written.
    void writeJson(JsonWriter& writer) const;
    // Reads one object. A catalog variable takes label, description and the app-controlled mark
    // from whichever catalog holds its name; one that neither holds fails with
    // "Unknown env var: <name>" at "id". On failure the error is recorded on the decoder and
    // nothing is returned.
    static std::optional<EnvVarConfig> fromJson(JsonDecoder& decoder);

    // A stored array: every element decoded on its own and the failed ones dropped, file order
    // kept. A value that is no array gives an empty list.
    static QList<EnvVarConfig> listFromJson(const QJsonValue& array);
    // Writes the list as a JSON array of variable objects.
    static void writeJsonArray(JsonWriter& writer, const QList<EnvVarConfig>& variables);
};

} // namespace zenquil
