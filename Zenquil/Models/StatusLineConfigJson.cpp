// The JSON form of StatusLineConfig, and the migration of layouts written by older versions.

#include "Models/StatusLineConfig.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

// Must remain a catalog id: the merge of kWorktreeBranch dereferences catalogItem(kWorktree)
// without testing it.
const QString kWorktree = QStringLiteral("worktree");
// Older versions had these two; the first is gone, the second became "worktree".
const QString kGitWorktree = QStringLiteral("gitWorktree");
const QString kWorktreeBranch = QStringLiteral("worktreeBranch");
// The symbol of a stored item that names none and is not in the catalog.
const QString kFallbackSymbol = QStringLiteral("circle");

// One entry of the flat list before migration. The symbol stays optional so that the visit can
// tell an absent one from a stored one and take the catalog's instead; the label is required when
// decoding, but the catalog's label replaces it.
struct LegacyItem {
    QString id;
    QString label;
    std::optional<QString> sfSymbol;
    bool isVisible = false;
};

// Scans the whole row before any item is visited, so a "worktree" placed after a "worktreeBranch"
// counts as well.
bool containsWorktree(const QList<StatusLineItem>& items)
{
    for (const StatusLineItem& item : items) {
        if (item.id == kWorktree)
            return true;
    }
    return false;
}

// Visits the items of one row (or of the legacy list, as row 0) and brings them to the current
// form, recording every legacy item it drops or replaces.
class RowMigration {
public:
    // Keeps references, so config and report must outlive the migration. The custom fields must
    // already be in config, because visit looks them up there.
    RowMigration(StatusLineConfig& config, const StatusLineConfig::MigrationReporter& report, qsizetype rowIndex,
                 bool rowHasWorktree)
        : config_(config)
        , report_(report)
        , rowIndex_(rowIndex)
        , rowHasWorktree_(rowHasWorktree)
    {
    }

    // Handles the two retired ids; true when the item was one of them.
    bool visitLegacyID(const QString& id, qsizetype position)
    {
        if (id == kGitWorktree) {
            config_.needsPersistenceMigration = true;
            reportEvent(QStringLiteral("statusline.migration.gitworktree_dropped"), attributes(position));
            return true;
        }
        // With the stored ids worktreeBranch, worktree the first is dropped with substitute
        // "false" and the second stays. With worktreeBranch alone, the catalog's "worktree" takes
        // its place and substitute is "true".
        if (id == kWorktreeBranch) {
            config_.needsPersistenceMigration = true;
            QMap<QString, QString> a = attributes(position);
            a.insert(QStringLiteral("substitute"), rowHasWorktree_ ? QStringLiteral("false") : QStringLiteral("true"));
            reportEvent(QStringLiteral("statusline.migration.worktreebranch_merged"), a);
            if (!rowHasWorktree_)
                items_.append(*StatusLineConfig::catalogItem(kWorktree));
            return true;
        }
        return false;
    }

    // A current-form item: the catalog, else the layout's custom field of that id, is the
    // authority on its label and symbol; any other id stays as stored.
    void visit(const StatusLineItem& stored, qsizetype position)
    {
        if (visitLegacyID(stored.id, position))
            return;
        StatusLineItem item = stored;
        // The catalog is asked first, so a custom field that reuses a catalog id has no influence
        // on the item.
        if (const auto catalog = StatusLineConfig::catalogItem(stored.id)) {
            item = *catalog;
        } else if (const auto field = config_.customField(stored.id)) {
            item.label = field->label;
            item.sfSymbol = field->sfSymbol;
        }
        // Compares with the item as decodeItem returned it. A catalog item stored without a symbol
        // already received the catalog's there, so that gap alone does not set the flag.
        if (!(item == stored))
            config_.needsPersistenceMigration = true;
        items_.append(item);
    }

    // A visible item of the legacy list: only catalog ids survive, keeping a stored symbol.
    void visit(const LegacyItem& stored, qsizetype position)
    {
        if (visitLegacyID(stored.id, position))
            return;
        const auto meta = StatusLineConfig::itemMetadata(stored.id);
        // Unlike in the current form, an id outside the catalog is dropped here, without an event
        // and without a look at the custom fields.
        if (!meta)
            return;
        items_.append({stored.id, meta->label, stored.sfSymbol.value_or(meta->symbol)});
    }

    // Moves the items out, so call it once, after the last visit.
    QList<StatusLineItem> take() { return std::move(items_); }

private:
    void reportEvent(const QString& name, const QMap<QString, QString>& attributes) const
    {
        // Calling an empty std::function throws, and the default reporter is empty until one is
        // installed.
        if (report_)
            report_(name, attributes);
    }

    QMap<QString, QString> attributes(qsizetype position) const
    {
        return {{QStringLiteral("row_index"), QString::number(rowIndex_)},
                {QStringLiteral("position"), QString::number(position)}};
    }

    StatusLineConfig& config_;
    const StatusLineConfig::MigrationReporter& report_;
    qsizetype rowIndex_;
    bool rowHasWorktree_;
    QList<StatusLineItem> items_;
};

// On an error the item comes back partly filled; decodeRow tests d.failed() after its loop, before
// any item is migrated.
StatusLineItem decodeItem(JsonDecoder& d)
{
    StatusLineItem item;
    if (!d.requireObject())
        return item;
    item.id = d.requireString(u"id");
    item.label = d.requireString(u"label");
    if (const auto symbol = d.optionalString(u"sfSymbol")) {
        item.sfSymbol = *symbol;
    } else {
        const auto meta = StatusLineConfig::itemMetadata(item.id);
        // An item of a custom field stored without a symbol gets "circle" here. If the field's own
        // symbol differs, visit puts that in and marks the layout for writing back.
        item.sfSymbol = meta ? meta->symbol : kFallbackSymbol;
    }
    return item;
}

LegacyItem decodeLegacyItem(JsonDecoder& d)
{
    LegacyItem item;
    if (!d.requireObject())
        return item;
    item.id = d.requireString(u"id");
    item.label = d.requireString(u"label");
    item.sfSymbol = d.optionalString(u"sfSymbol");
    item.isVisible = d.requireBool(u"isVisible");
    return item;
}

// Decodes one row object and migrates its items; nothing on a decoding error.
std::optional<StatusLineRow> decodeRow(JsonDecoder& d, qsizetype rowIndex, StatusLineConfig& config,
                                       const StatusLineConfig::MigrationReporter& report)
{
    if (!d.requireObject())
        return std::nullopt;
    const QString idText = d.requireString(u"id");
    // Checked before parsing, so that a missing id is not reported as a malformed UUID.
    if (d.failed())
        return std::nullopt;
    const auto id = Uuid::parse(idText);
    if (!id) {
        d.failCorrupted(u"id", QStringLiteral("The row id is not a UUID."));
        return std::nullopt;
    }
    QList<StatusLineItem> stored;
    for (JsonDecoder& element : d.elements(u"items"))
        stored.append(decodeItem(element));
    if (d.failed())
        return std::nullopt;

    // Created only after the whole row has decoded, so a row with a malformed item reports no
    // events of its own.
    RowMigration migration(config, report, rowIndex, containsWorktree(stored));
    // The position is the index in the stored row, not in the result: for gitWorktree,
    // worktreeBranch the second event says position 1, although its substitute becomes the row's
    // first item.
    for (qsizetype p = 0; p < stored.size(); ++p)
        migration.visit(stored[p], p);
    // The stored id is kept, and a row that lost all its items remains as an empty row.
    return StatusLineRow(*id, migration.take());
}

// The flat list of older versions becomes one new row of its visible catalog items.
std::optional<StatusLineRow> migrateLegacyList(JsonDecoder& d, std::vector<JsonDecoder>& elements,
                                               StatusLineConfig& config, const StatusLineConfig::MigrationReporter& report)
{
    QList<LegacyItem> stored;
    for (JsonDecoder& element : elements)
        stored.append(decodeLegacyItem(element));
    if (d.failed())
        return std::nullopt;

    // Set even when no item changes, since the flat list itself is the old form.
    config.needsPersistenceMigration = true;
    bool hasWorktree = false;
    // A hidden "worktree" does not count because it is never visited. Beside a visible
    // "worktreeBranch" it would otherwise suppress the substitute, and the row would end up with
    // neither.
    for (const LegacyItem& item : stored)
        hasWorktree = hasWorktree || (item.isVisible && item.id == kWorktree);

    RowMigration migration(config, report, 0, hasWorktree);
    // Positions count hidden items too.
    for (qsizetype p = 0; p < stored.size(); ++p) {
        if (stored[p].isVisible)
            migration.visit(stored[p], p);
    }
    return StatusLineRow(migration.take());
}

// Leaves out untouched when the key yields no string, so the caller's default survives. A string
// that fromRaw does not know is a decoding error, not a fallback to the default.
template <class Enum>
void readEnum(JsonDecoder& d, QStringView key, Enum& out, std::optional<Enum> (*fromRaw)(QStringView),
              const char* what)
{
    const auto raw = d.optionalString(key);
    if (!raw)
        return;
    if (const auto value = fromRaw(*raw))
        out = *value;
    else
        d.failCorrupted(key, QStringLiteral("Unknown %1.").arg(QLatin1String(what)));
}

} // namespace

namespace {
StatusLineConfig::MigrationReporter& installedMigrationReporter()
{
    // A function-local static is constructed on first use, so a reporter can be installed during
    // static initialization of another source file. Setter and getter share this one object.
    static StatusLineConfig::MigrationReporter report;
    return report;
}
} // namespace

void StatusLineConfig::setDefaultMigrationReporter(MigrationReporter report)
{
    installedMigrationReporter() = std::move(report);
}

const StatusLineConfig::MigrationReporter& StatusLineConfig::defaultMigrationReporter()
{
    return installedMigrationReporter();
}

std::optional<StatusLineConfig> StatusLineConfig::fromJson(JsonDecoder& d)
{
    return fromJson(d, defaultMigrationReporter());
}

std::optional<StatusLineConfig> StatusLineConfig::fromJson(JsonDecoder& d, const MigrationReporter& report)
{
    if (!d.requireObject())
        return std::nullopt;
    // Starts as the default layout, which is kept when neither rows nor legacy items are stored.
    StatusLineConfig config;

    readEnum(d, u"factLabelStyle", config.factLabelStyle, &factLabelStyleFromRawValue, "fact label style");
    readEnum(d, u"rowAlignment", config.rowAlignment, &rowAlignmentFromRawValue, "row alignment");
    config.showPercentagesAsText = d.optionalBool(u"showPercentagesAsText").value_or(false);
    // Must be read before the rows: their migration takes labels and symbols from
    // config.customFields, and with the list still empty those items would keep their stale stored
    // values.
    if (auto elements = d.optionalElements(u"customFields")) {
        for (JsonDecoder& element : *elements) {
            auto field = CustomStatusLineField::fromJson(element);
            if (!field)
                return std::nullopt;
            config.customFields.append(std::move(*field));
        }
    }
    // Stops before any row is migrated, so a bad enum, flag or custom field produces no migration
    // events.
    if (d.failed())
        return std::nullopt;

    // Carries over the flags of the fields first; the row migration below only ever raises the
    // flag, so the result is true if either part changed.
    config.needsPersistenceMigration = false;
    for (const CustomStatusLineField& f : std::as_const(config.customFields))
        config.needsPersistenceMigration = config.needsPersistenceMigration || f.needsPersistenceMigration;

    // An absent result can mean a missing key or a failed read, hence the d.failed() test before
    // falling back to "items". When "rows" is present, "items" is not looked at, and an empty list
    // of rows replaces the default layout with no rows.
    if (auto rowElements = d.optionalElements(u"rows")) {
        QList<StatusLineRow> rows;
        for (qsizetype r = 0; r < qsizetype(rowElements->size()); ++r) {
            auto row = decodeRow((*rowElements)[r], r, config, report);
            if (!row)
                return std::nullopt;
            rows.append(std::move(*row));
        }
        config.rows = std::move(rows);
    } else if (d.failed()) {
        return std::nullopt;
    } else if (auto legacyElements = d.optionalElements(u"items")) {
        auto row = migrateLegacyList(d, *legacyElements, config, report);
        if (!row)
            return std::nullopt;
        config.rows = {std::move(*row)};
    }
    // Also catches an "items" value that could not be read as a list, which would otherwise pass
    // as the default layout.
    if (d.failed())
        return std::nullopt;
    return config;
}

std::optional<StatusLineConfig> StatusLineConfig::fromJson(const QByteArray& text, DecodeError* error)
{
    return fromJson(text, defaultMigrationReporter(), error);
}

std::optional<StatusLineConfig> StatusLineConfig::fromJson(const QByteArray& text, const MigrationReporter& report,
                                                           DecodeError* error)
{
    return decodeRecordDocument<StatusLineConfig>(text, error,
                                                  [&report](JsonDecoder& d) { return fromJson(d, report); });
}

void StatusLineConfig::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("rows");
    w.beginArray();
    for (const StatusLineRow& row : rows) {
        w.beginObject();
        w.field("id", row.id);
        w.key("items");
        w.beginArray();
        for (const StatusLineItem& item : row.items) {
            w.beginObject();
            w.field("id", item.id);
            w.field("label", item.label);
            w.field("sfSymbol", item.sfSymbol);
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }
    w.endArray();
    w.field("factLabelStyle", factLabelStyleRawValue(factLabelStyle));
    w.field("rowAlignment", rowAlignmentRawValue(rowAlignment));
    w.field("showPercentagesAsText", showPercentagesAsText);
    // Written after the rows although fromJson needs the fields first; that works because the
    // reader asks for each key by name, not in document order.
    w.key("customFields");
    w.beginArray();
    for (const CustomStatusLineField& f : customFields)
        f.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray StatusLineConfig::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
