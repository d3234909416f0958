#pragma once

#include "Support/RawValueEnum.h"
#include "Models/CustomStatusLineField.h"
#include "Models/HarnessSet.h"
#include "Models/StatusFactCapability.h"
#include "Models/StatusLineConfigurationValidationError.h"
#include "Models/StatusLineIconOption.h"
#include "Models/StatusLineItem.h"
#include "Models/StatusLineRow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// How every fact is labelled; declaration order is the picker's order.
enum class FactLabelStyle { SymbolOnly, SymbolAndLabel, LabelOnly };

template <>
struct RawValueNames<FactLabelStyle> {
    static constexpr RawValueCase<FactLabelStyle> cases[] = {
        {FactLabelStyle::SymbolOnly, u"symbolOnly"},
        {FactLabelStyle::SymbolAndLabel, u"symbolAndLabel"},
        {FactLabelStyle::LabelOnly, u"labelOnly"},
    };
};
inline QString factLabelStyleRawValue(FactLabelStyle value) { return rawValueOf(value); }
inline std::optional<FactLabelStyle> factLabelStyleFromRawValue(QStringView raw) { return fromRawValue<FactLabelStyle>(raw); }
inline const QList<FactLabelStyle>& allFactLabelStyles() { return allCasesOf<FactLabelStyle>(); }

// How the items of a row are placed.
enum class RowAlignment { Leading, SpaceBetween };

template <>
struct RawValueNames<RowAlignment> {
    static constexpr RawValueCase<RowAlignment> cases[] = {
        {RowAlignment::Leading, u"leading"},
        {RowAlignment::SpaceBetween, u"spaceBetween"},
    };
};
inline QString rowAlignmentRawValue(RowAlignment value) { return rawValueOf(value); }
inline std::optional<RowAlignment> rowAlignmentFromRawValue(QStringView raw) { return fromRawValue<RowAlignment>(raw); }
inline const QList<RowAlignment>& allRowAlignments() { return allCasesOf<RowAlignment>(); }

// Which facts the status line shows, in which rows and order, and how they are drawn.
// Used globally and, optionally, per profile.
struct StatusLineConfig {
    struct ItemMetadata {
        QString label;
        QString symbol;
    };

    QList<StatusLineRow> rows;
    FactLabelStyle factLabelStyle = FactLabelStyle::SymbolAndLabel;
    RowAlignment rowAlignment = RowAlignment::SpaceBetween;
    bool showPercentagesAsText = false;
    QList<CustomStatusLineField> customFields;
    // True when reading changed what was stored, so the owner writes it back; never encoded.
    bool needsPersistenceMigration = false;

    // The default layout: the four default rows, each with a fresh row id.
    StatusLineConfig();

    // Ignores needsPersistenceMigration, so a migrated layout equals the same layout stored anew.
    bool operator==(const StatusLineConfig& other) const;

    // ---- Catalog ----
    // The 29 built-in item ids, in catalog (and menu) order; case-sensitive.
    static const QStringList& catalogItemIDs();
    static std::optional<ItemMetadata> itemMetadata(QStringView id);
    // A catalog item with its catalog label and symbol.
    static std::optional<StatusLineItem> catalogItem(QStringView id);
    static const QList<StatusLineItem>& allItems();
    static const QList<QStringList>& defaultRowItemIDs();
    // The four agent tools: no status-line fact or custom field applies to shell panes.
    static const HarnessSet& allHarnesses();

    // The catalog followed by one item per custom field, in field order.
    QList<StatusLineItem> availableItems() const;
    QSet<QString> usedItemIDs() const;
    // First field whose id matches exactly.
    std::optional<CustomStatusLineField> customField(QStringView id) const;
    void markPersistenceMigrationHandled();

    // ---- Which tools can fill each fact ----
    static const StatusFactCapability& appCapability();
    static const StatusFactCapability& mergedCapability();
    static const StatusFactCapability& modelCapability();
    static const StatusFactCapability& claudeCapability();
    static const StatusFactCapability& claudeCodexCapability();
    static const StatusFactCapability& claudeOpencodeCapability();
    static const StatusFactCapability& inputOutputTokenCapability();
    // Every catalog id to its capability.
    static const QHash<QString, StatusFactCapability>& itemCapabilities();
    // The catalog items a tool can fill, in catalog order.
    static QList<StatusLineItem> catalogItems(Harness harness);

    // The tools an item of this layout is shown for: a custom field's own set, else the
    // catalog entry's, else (an unknown id) every agent tool.
    HarnessSet supportedHarnesses(QStringView itemID) const;
    bool isItemSupported(QStringView itemID, Harness harness) const;
    // The rows as a pane of this tool shows them: unsupported items left out, and rows
    // without any remaining item dropped.
    QList<StatusLineRow> visibleRows(Harness harness) const;
    // What the layout editor can still add: available items not yet placed, and, when the
    // editor is bound to one tool, only those that tool supports.
    QList<StatusLineItem> addableItems(std::optional<Harness> harness = std::nullopt) const;

    // ---- Icons ----
    // True when the name, trimmed of white space, is not empty and the untrimmed name is
    // one of the icons the application can draw.
    static bool isSFSymbolAvailable(QStringView name);
    static const QList<StatusLineIconOption>& customFieldIconOptions();

    // ---- JSON ----
    // Receives one migration event: its name and attributes.
    using MigrationReporter = std::function<void(const QString& name, const QMap<QString, QString>& attributes)>;

    // Reads the current form and the older flat "items" list. Dropped and merged legacy items
    // are recorded as trace events; any change to what was stored (legacy ids, a flat list,
    // labels or symbols that differ from the catalog or the custom field) sets
    // needsPersistenceMigration so the owner writes the layout back. Without "rows" and
    // "items" the rows are the default layout. Events go to the installed default reporter
    // unless one is given; events reported before a later error stay reported.
    static std::optional<StatusLineConfig> fromJson(JsonDecoder& d);
    static std::optional<StatusLineConfig> fromJson(JsonDecoder& d, const MigrationReporter& report);
    static std::optional<StatusLineConfig> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    static std::optional<StatusLineConfig> fromJson(const QByteArray& text, const MigrationReporter& report,
                                                    DecodeError* error = nullptr);
    // The reporter of the overloads without one. The tracing layer installs itself here, so
    // this value floor records nothing on its own.
    static void setDefaultMigrationReporter(MigrationReporter report);
    static const MigrationReporter& defaultMigrationReporter();
    // Always writes "rows", "factLabelStyle", "rowAlignment", "showPercentagesAsText" and
    // "customFields", in that order; the migration flag is never written.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;

    // ---- Checks for layouts sent by agents ----
    // The first problem of the rows and custom fields, or nothing when the layout may be
    // stored. Changes nothing.
    std::optional<StatusLineConfigurationValidationError> validateForAgentControl() const;
};

} // namespace zenquil
