/*
 * Maps symbol names to the SVG files that draw them. One ordered table is the source; a hash
 * derived from it on the first lookup answers whether a name is known and which file it has. The
 * file name comes back bare, and the resource folder is given separately, so a caller joins the
 * two.
 */
#include "Models/IconRegistry.h"

#include <QHash>

namespace zenquil {

namespace {

// Building the hash calls entries(), which creates the table first if need be. The table must
// therefore not depend on this index in turn, as a local static may not be entered again while it
// is being initialised.
const QHash<QString, QString>& iconIndex()
{
    static const QHash<QString, QString> byName = [] {
        QHash<QString, QString> h;
        // Insert replaces an existing key, so if a symbol stood in the table twice, the later row
        // would win here while entries() still listed both.
        for (const IconRegistry::Entry& e : IconRegistry::entries())
            h.insert(e.symbol, e.svgFile);
        return h;
    }();
    return byName;
}

} // namespace

// Icons from bootstrap-icons 1.10.3+dfsg-1 (Debian), MIT licence, (c) The Bootstrap Authors.
// Keep each name on its own SVG so that two facts never look alike.
const QList<IconRegistry::Entry>& IconRegistry::entries()
{
    // A row added here is found by the lookups without further code, since the index is filled
    // from this list. The order matters only to those who read the list itself.
    static const QList<Entry> table{
        {"antenna.radiowaves.left.and.right", "broadcast.svg"},
        {"arrow.branch", "signpost-split.svg"},
        {"arrow.clockwise.circle", "arrow-clockwise.svg"},
        {"arrow.clockwise.circle.fill", "arrow-repeat.svg"},
        {"arrow.down.circle", "arrow-down-circle.svg"},
        {"arrow.down.doc", "file-earmark-arrow-down.svg"},
        {"arrow.triangle.merge", "sign-merge-left.svg"},
        {"arrow.triangle.pull", "arrow-left-right.svg"},
        {"arrow.up.circle", "arrow-up-circle.svg"},
        {"arrow.up.doc", "file-earmark-arrow-up.svg"},
        {"bell", "bell.svg"},
        {"bell.badge", "bell-fill.svg"},
        {"brain", "lightbulb.svg"},
        {"calendar.badge.clock", "calendar-event.svg"},
        {"chart.line.uptrend.xyaxis", "graph-up-arrow.svg"},
        {"checkmark.circle", "check-circle.svg"},
        {"checkmark.seal", "patch-check.svg"},
        {"chevron.left.forwardslash.chevron.right", "code-slash.svg"},
        {"circle", "circle.svg"},
        {"circle.dotted", "dash-circle-dotted.svg"},
        {"clock", "clock.svg"},
        {"clock.arrow.2.circlepath", "clock-history.svg"},
        {"cloud", "cloud.svg"},
        {"cpu", "cpu.svg"},
        {"creditcard", "credit-card.svg"},
        {"curlybraces", "braces.svg"},
        {"dial.high", "sliders.svg"},
        {"dollarsign.circle", "coin.svg"},
        {"dollarsign.square", "cash.svg"},
        {"exclamationmark.triangle", "exclamation-triangle.svg"},
        {"figure.walk", "universal-access.svg"},
        {"flag", "flag.svg"},
        {"folder", "folder.svg"},
        {"folder.badge.gearshape", "folder-symlink.svg"},
        {"gauge.with.needle", "speedometer.svg"},
        {"gauge.with.needle.fill", "speedometer2.svg"},
        {"globe", "globe.svg"},
        {"info.circle", "info-circle.svg"},
        {"keyboard", "keyboard.svg"},
        {"link", "link-45deg.svg"},
        {"minus.square", "dash-square.svg"},
        {"network", "diagram-3.svg"},
        {"number", "hash.svg"},
        {"pencil.line", "pencil.svg"},
        {"percent", "percent.svg"},
        {"person", "person.svg"},
        {"person.2", "people.svg"},
        {"person.crop.circle", "person-circle.svg"},
        {"person.crop.rectangle", "person-vcard.svg"},
        {"plus.square", "plus-square.svg"},
        {"ruler", "rulers.svg"},
        {"shield", "shield.svg"},
        {"stopwatch", "stopwatch.svg"},
        {"tag", "tag.svg"},
        {"terminal", "terminal.svg"},
        {"text.alignleft", "text-left.svg"},
        {"timer", "hourglass-split.svg"},
        {"xmark.circle", "x-circle.svg"},
    };
    return table;
}

bool IconRegistry::contains(QStringView symbol)
{
    // The keys are QString, so the view is copied into one for the search. The match is exact and
    // case-sensitive: "bell" is found, "Bell" is not.
    return iconIndex().contains(symbol.toString());
}

std::optional<QString> IconRegistry::svgFileName(QStringView symbol)
{
    // Searching once and keeping the iterator tells an unknown symbol from a known one without a
    // second search. Both iterators come from the same static hash, which is what makes comparing
    // them valid.
    const auto it = iconIndex().constFind(symbol.toString());
    if (it == iconIndex().constEnd())
        return std::nullopt;
    return it.value();
}

QString IconRegistry::resourceFolder()
{
    // The leading ":/" marks a path in Qt's resource system, not on disk. There is no slash at the
    // end, so one has to go between folder and file name: "clock" gives
    // ":/bootstrap-icons/clock.svg".
    return QStringLiteral(":/bootstrap-icons");
}

} // namespace zenquil
