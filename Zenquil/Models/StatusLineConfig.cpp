/*
 * Defines the built-in status line items, the default layout and the rules for which tool shows
 * which item. kCatalog is the source for names, symbols and order, while itemCapabilities() ties
 * the same ids to tool sets; an item needs a place in both. On top of these shared tables, a
 * config holds its own rows and custom fields, and its queries combine the two. visibleRows() and
 * addableItems() both rest on isItemSupported(), so they apply the same support rule.
 */
#include "Models/StatusLineConfig.h"

#include "Models/IconRegistry.h"
#include "Support/TextTrim.h"

namespace zenquil {

namespace {

// Plain character pointers allow the table to be constexpr. The strings are read with fromLatin1
// wherever they are used, so they have to stay within Latin-1.
struct CatalogEntry {
    const char* id;
    const char* label;
    const char* symbol;
};

// Catalog order is the order of allItems and of the editor's item menu.
constexpr CatalogEntry kCatalog[] = {
    {"model", "Model", "cpu"},
    {"worktree", "Worktree", "folder.badge.gearshape"},
    {"cost", "Cost", "dollarsign.circle"},
    {"context", "Context Used", "gauge.with.needle"},
    {"effort", "Effort", "dial.high"},
    {"thinking", "Thinking", "brain"},
    {"vimMode", "Vim Mode", "keyboard"},
    {"agentName", "Agent", "person.crop.circle"},
    {"sessionName", "Session Name", "tag"},
    {"linesAdded", "Lines Added", "plus.square"},
    {"linesRemoved", "Lines Removed", "minus.square"},
    {"duration", "Duration", "clock"},
    {"contextRemaining", "Context Remaining", "gauge.with.needle.fill"},
    {"inputTokens", "Input Tokens", "arrow.down.circle"},
    {"outputTokens", "Output Tokens", "arrow.up.circle"},
    {"rate5h", "5h Rate", "timer"},
    {"rate7d", "7d Rate", "calendar.badge.clock"},
    {"rate5hReset", "5h Resets At", "arrow.clockwise.circle"},
    {"rate7dReset", "7d Resets At", "arrow.clockwise.circle.fill"},
    {"version", "Version", "info.circle"},
    {"outputStyle", "Output Style", "text.alignleft"},
    {"exceeds200k", "Exceeds 200k", "exclamationmark.triangle"},
    {"pr", "PR", "arrow.triangle.pull"},
    {"profileName", "Profile", "person.crop.rectangle"},
    {"repo", "Repository", "chevron.left.forwardslash.chevron.right"},
    {"contextSize", "Context Size", "ruler"},
    {"cacheRead", "Cache Read", "arrow.down.doc"},
    {"cacheCreation", "Cache Write", "arrow.up.doc"},
    {"apiDuration", "API Duration", "clock.arrow.2.circlepath"},
};

// Built from kCatalog on the first call and kept for the life of the program. Ids must be unique
// in the catalog: a second entry with the same id would replace the first one here but still
// appear twice in allItems().
const QHash<QString, StatusLineConfig::ItemMetadata>& metadataByID()
{
    static const QHash<QString, StatusLineConfig::ItemMetadata> byID = [] {
        QHash<QString, StatusLineConfig::ItemMetadata> h;
        for (const CatalogEntry& e : kCatalog)
            h.insert(QString::fromLatin1(e.id), {QString::fromLatin1(e.label), QString::fromLatin1(e.symbol)});
        return h;
    }();
    return byID;
}

// Takes the set by value so that callers can pass a braced list or a shared set, and moves it into
// the result.
StatusFactCapability capability(StatusFactOwner owner, HarnessSet harnesses, MissingStatusFactBehavior missing)
{
    return StatusFactCapability{owner, std::move(harnesses), missing};
}

} // namespace

// A new config starts with the default layout, its labels and symbols taken from the catalog. An
// id that the catalog does not know is skipped without notice, so a misspelt default would just
// leave its row shorter.
StatusLineConfig::StatusLineConfig()
{
    for (const QStringList& ids : defaultRowItemIDs()) {
        QList<StatusLineItem> items;
        for (const QString& id : ids) {
            if (const auto item = catalogItem(id))
                items.append(*item);
        }
        rows.append(StatusLineRow(std::move(items)));
    }
}

// needsPersistenceMigration is not compared, so two configs that differ only in their own flag are
// equal.
bool StatusLineConfig::operator==(const StatusLineConfig& other) const
{
    return rows == other.rows && factLabelStyle == other.factLabelStyle && rowAlignment == other.rowAlignment
        && showPercentagesAsText == other.showPercentagesAsText && customFields == other.customFields;
}

const QStringList& StatusLineConfig::catalogItemIDs()
{
    static const QStringList ids = [] {
        QStringList l;
        for (const CatalogEntry& e : kCatalog)
            l.append(QString::fromLatin1(e.id));
        return l;
    }();
    return ids;
}

std::optional<StatusLineConfig::ItemMetadata> StatusLineConfig::itemMetadata(QStringView id)
{
    const auto& byID = metadataByID();
    // The hash is keyed by QString, so the view has to be copied into one for the lookup.
    const auto it = byID.constFind(id.toString());
    if (it == byID.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<StatusLineItem> StatusLineConfig::catalogItem(QStringView id)
{
    const auto meta = itemMetadata(id);
    if (!meta)
        return std::nullopt;
    return StatusLineItem{id.toString(), meta->label, meta->symbol};
}

const QList<StatusLineItem>& StatusLineConfig::allItems()
{
    static const QList<StatusLineItem> items = [] {
        QList<StatusLineItem> l;
        for (const CatalogEntry& e : kCatalog)
            l.append({QString::fromLatin1(e.id), QString::fromLatin1(e.label), QString::fromLatin1(e.symbol)});
        return l;
    }();
    return items;
}

// Four rows of four ids, each of which must also stand in kCatalog for the constructor to place
// it.
const QList<QStringList>& StatusLineConfig::defaultRowItemIDs()
{
    static const QList<QStringList> rows{
        {QStringLiteral("pr"), QStringLiteral("profileName"), QStringLiteral("model"), QStringLiteral("effort")},
        {QStringLiteral("context"), QStringLiteral("contextRemaining"), QStringLiteral("contextSize"),
         QStringLiteral("exceeds200k")},
        {QStringLiteral("inputTokens"), QStringLiteral("outputTokens"), QStringLiteral("cacheRead"),
         QStringLiteral("cacheCreation")},
        {QStringLiteral("worktree"), QStringLiteral("cost"), QStringLiteral("linesAdded"),
         QStringLiteral("linesRemoved")},
    };
    return rows;
}

const HarnessSet& StatusLineConfig::allHarnesses()
{
    // The qualifier selects the namespace function; the plain name would find this member and
    // enter it again while the set is being built. Both calls must refer to the same container for
    // the iterators to form a range.
    static const HarnessSet all(zenquil::allHarnesses().begin(), zenquil::allHarnesses().end());
    return all;
}

// Catalog items come first, followed by the custom fields in their own order. The list is a copy,
// so appending leaves the shared catalog alone.
QList<StatusLineItem> StatusLineConfig::availableItems() const
{
    QList<StatusLineItem> items = allItems();
    for (const CustomStatusLineField& f : customFields)
        items.append({f.id, f.label, f.sfSymbol});
    return items;
}

// An id placed in several rows is collected once.
QSet<QString> StatusLineConfig::usedItemIDs() const
{
    QSet<QString> ids;
    for (const StatusLineRow& row : rows) {
        for (const StatusLineItem& item : row.items)
            ids.insert(item.id);
    }
    return ids;
}

// The first field with the id wins. The caller gets a copy, so changing it does not change the
// config.
std::optional<CustomStatusLineField> StatusLineConfig::customField(QStringView id) const
{
    for (const CustomStatusLineField& f : customFields) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

// Clears the flag in both places, on the config and on each custom field, which is why the loop
// takes the fields by reference.
void StatusLineConfig::markPersistenceMigrationHandled()
{
    needsPersistenceMigration = false;
    for (CustomStatusLineField& f : customFields)
        f.needsPersistenceMigration = false;
}

// Also the fallback in supportedHarnesses() for ids that are found nowhere else.
const StatusFactCapability& StatusLineConfig::appCapability()
{
    static const auto c = capability(StatusFactOwner::App, allHarnesses(), MissingStatusFactBehavior::Pending);
    return c;
}

const StatusFactCapability& StatusLineConfig::mergedCapability()
{
    static const auto c = capability(StatusFactOwner::Merged, allHarnesses(), MissingStatusFactBehavior::Pending);
    return c;
}

// Holds the same values as mergedCapability() but is a separate object, so the model item can be
// changed without affecting the version item.
const StatusFactCapability& StatusLineConfig::modelCapability()
{
    static const auto c = capability(StatusFactOwner::Merged, allHarnesses(), MissingStatusFactBehavior::Pending);
    return c;
}

// The one capability here whose missing value reads as unsupported rather than pending.
const StatusFactCapability& StatusLineConfig::claudeCapability()
{
    static const auto c
        = capability(StatusFactOwner::Harness, {Harness::Claude}, MissingStatusFactBehavior::Unsupported);
    return c;
}

const StatusFactCapability& StatusLineConfig::claudeCodexCapability()
{
    static const auto c = capability(StatusFactOwner::Harness, {Harness::Claude, Harness::Codex},
                                     MissingStatusFactBehavior::Pending);
    return c;
}

const StatusFactCapability& StatusLineConfig::claudeOpencodeCapability()
{
    static const auto c = capability(StatusFactOwner::Harness, {Harness::Claude, Harness::OpenCode},
                                     MissingStatusFactBehavior::Pending);
    return c;
}

const StatusFactCapability& StatusLineConfig::inputOutputTokenCapability()
{
    static const auto c = capability(StatusFactOwner::Harness, {Harness::Claude, Harness::Codex, Harness::OpenCode},
                                     MissingStatusFactBehavior::Pending);
    return c;
}

// Assigns each of the 29 catalog ids to one capability. An id listed under two of them would keep
// the later one, since insert replaces.
const QHash<QString, StatusFactCapability>& StatusLineConfig::itemCapabilities()
{
    static const QHash<QString, StatusFactCapability> table = [] {
        QHash<QString, StatusFactCapability> h;
        const auto assign = [&h](const StatusFactCapability& c, std::initializer_list<const char*> ids) {
            for (const char* id : ids)
                h.insert(QString::fromLatin1(id), c);
        };
        assign(appCapability(),
               {"worktree", "duration", "pr", "linesAdded", "linesRemoved", "profileName", "repo"});
        assign(mergedCapability(), {"version"});
        assign(modelCapability(), {"model"});
        assign(claudeOpencodeCapability(), {"cost", "sessionName"});
        assign(inputOutputTokenCapability(), {"inputTokens", "outputTokens"});
        assign(claudeCodexCapability(),
               {"context", "contextRemaining", "rate5h", "rate7d", "rate5hReset", "rate7dReset"});
        assign(claudeCapability(), {"effort", "thinking", "vimMode", "agentName", "outputStyle", "exceeds200k",
                                    "contextSize", "cacheRead", "cacheCreation", "apiDuration"});
        return h;
    }();
    return table;
}

QList<StatusLineItem> StatusLineConfig::catalogItems(Harness harness)
{
    QList<StatusLineItem> items;
    for (const StatusLineItem& item : allItems()) {
        // An id missing from the table would get a default-constructed capability here, not the
        // fallback to all tools that supportedHarnesses() uses. A new catalog item therefore needs
        // its entry in the table.
        if (itemCapabilities().value(item.id).supportedHarnesses.contains(harness))
            items.append(item);
    }
    return items;
}

// Custom fields are asked first, then the table. An id known to neither counts as supported by all
// tools, so a stored item outside the catalog stays visible instead of vanishing from its row.
HarnessSet StatusLineConfig::supportedHarnesses(QStringView itemID) const
{
    if (const auto field = customField(itemID))
        return field->supportedHarnesses;
    const auto& table = itemCapabilities();
    const auto it = table.constFind(itemID.toString());
    if (it != table.constEnd())
        return it->supportedHarnesses;
    return appCapability().supportedHarnesses;
}

bool StatusLineConfig::isItemSupported(QStringView itemID, Harness harness) const
{
    return supportedHarnesses(itemID).contains(harness);
}

// Filters the rows for one tool without touching the stored layout. With the default rows and
// OpenCode, the first row loses "effort", and the second disappears because none of its four items
// supports that tool.
QList<StatusLineRow> StatusLineConfig::visibleRows(Harness harness) const
{
    QList<StatusLineRow> visible;
    for (const StatusLineRow& row : rows) {
        QList<StatusLineItem> items;
        for (const StatusLineItem& item : row.items) {
            if (isItemSupported(item.id, harness))
                items.append(item);
        }
        // The row keeps its id, so a filtered row can still be matched to the stored one.
        if (!items.isEmpty())
            visible.append(StatusLineRow(row.id, std::move(items)));
    }
    return visible;
}

// Offers what is not yet placed in any row. The default layout uses 16 of the 29 catalog ids,
// which leaves 13 when there are no custom fields and no tool is given.
QList<StatusLineItem> StatusLineConfig::addableItems(std::optional<Harness> harness) const
{
    const QSet<QString> used = usedItemIDs();
    QList<StatusLineItem> items;
    for (const StatusLineItem& item : availableItems()) {
        // Used ids are collected from the stored rows, so an item hidden for this tool still
        // counts as placed.
        if (used.contains(item.id))
            continue;
        // Without a tool there is no support filter.
        if (harness && !isItemSupported(item.id, *harness))
            continue;
        items.append(item);
    }
    return items;
}

bool StatusLineConfig::isSFSymbolAvailable(QStringView name)
{
    // Trimming serves only to reject blank names. The registry is asked for the name as given,
    // with any surrounding blanks still in it.
    if (TextTrim::whitespaceAndNewlines(name).isEmpty())
        return false;
    return IconRegistry::contains(name);
}

const QList<StatusLineIconOption>& StatusLineConfig::customFieldIconOptions()
{
    return StatusLineIconOption::all();
}

} // namespace zenquil
