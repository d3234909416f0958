#pragma once

#include "Models/Harness.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The value kind of a command-line option: a bare flag, or a flag that takes a value.
struct CLIOptionType {
    enum class Kind { Boolean, String };

    Kind kind = Kind::Boolean;
    QString placeholder; // hint shown in the empty value field; empty for a bare flag

    static CLIOptionType boolean() { return {}; }
    static CLIOptionType string(const QString& placeholder) { return {Kind::String, placeholder}; }
    bool isBoolean() const { return kind == Kind::Boolean; }
    bool isString() const { return kind == Kind::String; }

    bool operator==(const CLIOptionType&) const = default;
};

// One command-line option of an agent tool with the user's choices for it. Catalog entries
// come from CLIOptionCatalog; user-added flags are the user's own. Only the user's state is
// stored: labels and descriptions of catalog options are taken from the catalogs on every read.
struct CLIOptionConfig {
    QString id;                        // the flag as passed, "--" included; unique within a tool's list
    QString label;                     // short title shown in lists
    QString description;               // one sentence shown with the label
    bool isAvailable = false;          // shown among the visible options ("Show")
    bool isDefaultEnabled = false;     // starts enabled in a new pane's option form ("Default on")
    bool isUserAdded = false;          // a custom flag the user added
    bool customIsStringType = false;   // user-added flags only: true when the flag takes a value
    QStringList presetValues;          // choices offered in the value editor; empty = free text
    bool allowsMultipleValues = false; // several values may follow one occurrence of the flag

    bool operator==(const CLIOptionConfig&) const = default;

    // The built-in catalogs (Claude Code, Codex, Cursor, OpenCode), built once, never changed.
    static const QList<CLIOptionConfig>& all();
    static const QList<CLIOptionConfig>& codexAll();
    static const QList<CLIOptionConfig>& cursorAll();
    static const QList<CLIOptionConfig>& opencodeAll();
    // The catalog of a tool; empty for the shell.
    static const QList<CLIOptionConfig>& catalog(Harness harness);

    // Kept as the name of the "which tool's file is being read" setting of the loader; in C++ the
    // tool is passed to fromJson directly.
    static constexpr const char* harnessUserInfoKey = "io.opencode.clioption.harness";
    // The description every user-added option carries.
    static QString userAddedDescription() { return QStringLiteral("User-defined option"); }

    // User-added: String ("Value") when customIsStringType, else Boolean. Catalog options: decided
    // by the flag alone through the shared value-kind table, whichever tool lists it.
    CLIOptionType optionType() const;

    // The argument items this option contributes when enabled (it does not check that it is):
    // bare flags give [id]; value options give [id] or [id, value...], values trimmed of spaces
    // and tabs, blanks dropped, and a leading "~" expanded to a home folder.
    QStringList commandLineArguments(const std::optional<QString>& value, const QStringList& values = {}) const;

    // Presets as stored: trimmed of spaces and tabs, blanks and later duplicates dropped.
    static QStringList normalizedPresetValues(const QStringList& values);

    // The tool's catalog with exactly its recommended flags shown; nothing enabled. Empty for the shell.
    static QList<CLIOptionConfig> recommendedDefaults(Harness harness);

    // One JSON object: "id", "isAvailable", "isDefaultEnabled", then "isUserAdded" and
    // "customIsStringType" (user-added only) or "allowsMultipleValues" (catalog only), and
    // "presetValues" when not empty. Labels and descriptions are never written.
    void writeJson(JsonWriter& writer) const;

    // Reads one object. `harness` names the tool whose file is read: its catalog is searched first,
    // then Claude Code, Codex, Cursor and OpenCode (nothing or the shell: those four only). A catalog
    // option whose id is in no catalog fails with "Unknown CLI option: <id>" at "id". On failure the
    // error is recorded on the decoder and nothing is returned.
    static std::optional<CLIOptionConfig> fromJson(JsonDecoder& decoder, std::optional<Harness> harness = std::nullopt);

    // A stored array: every element decoded on its own and the failed ones dropped, file order kept.
    // A value that is no array gives an empty list.
    static QList<CLIOptionConfig> listFromJson(const QJsonValue& array, std::optional<Harness> harness = std::nullopt);
    // Writes the list as a JSON array of option objects.
    static void writeJsonArray(JsonWriter& writer, const QList<CLIOptionConfig>& options);
};

} // namespace zenquil
