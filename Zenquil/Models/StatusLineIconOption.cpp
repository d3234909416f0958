/*
 * Holds the fixed table of icons offered for custom fields and filters it by a typed query. The
 * table is built once, and both the unfiltered and the filtered result come from it, so its order
 * is the order in which options are shown to callers. The filter is a plain scan that tests the
 * texts of each option for the trimmed query and copies the matches. It keeps no state between
 * calls.
 */
#include "Models/StatusLineIconOption.h"

#include "Support/TextTrim.h"

namespace zenquil {

// The list is a function-local static: it is built on the first call, which C++ makes safe against
// concurrent first calls, and the returned reference stays valid until static objects are
// destroyed at exit.
const QList<StatusLineIconOption>& StatusLineIconOption::all()
{
    using C = StatusLineIconCategory;
    // Each entry gives symbol, display name, category and keywords in the order of the struct's
    // members. The first two are both strings, so swapping them would still compile. A symbol must
    // not occur twice, since it identifies the option, and a new entry belongs inside the block of
    // its category.
    static const QList<StatusLineIconOption> options{
        {"terminal", "Terminal", C::Development, {"shell", "command", "console"}},
        {"cpu", "CPU", C::Development, {"processor", "compute", "performance"}},
        {"brain", "Brain", C::Development, {"thinking", "reasoning", "agent"}},
        {"keyboard", "Keyboard", C::Development, {"vim", "input", "editor"}},
        {"curlybraces", "Code", C::Development, {"source", "programming", "json"}},
        {"pencil.line", "Draft", C::Development, {"edit", "writing", "change"}},

        {"folder", "Folder", C::Repository, {"directory", "project", "workspace"}},
        {"folder.badge.gearshape", "Worktree", C::Repository, {"git", "directory", "workspace"}},
        {"arrow.branch", "Branch", C::Repository, {"git", "version control", "fork"}},
        {"arrow.triangle.merge", "Merged", C::Repository, {"git", "pull request", "integrate"}},
        {"arrow.triangle.pull", "Pull Request", C::Repository, {"git", "review", "github"}},
        {"tag", "Tag", C::Repository, {"release", "version", "label"}},

        {"checkmark.circle", "Complete", C::Status, {"success", "passed", "done"}},
        {"checkmark.seal", "Verified", C::Status, {"approved", "success", "passed"}},
        {"xmark.circle", "Closed", C::Status, {"failed", "cancelled", "error"}},
        {"circle.dotted", "In Progress", C::Status, {"working", "pending", "loading"}},
        {"info.circle", "Information", C::Status, {"details", "help", "about"}},
        {"text.alignleft", "Response Style", C::Status, {"style", "text", "response"}},

        {"clock", "Clock", C::Time, {"duration", "time", "elapsed"}},
        {"clock.arrow.2.circlepath", "API Duration", C::Time, {"request", "latency", "elapsed"}},
        {"timer", "Timer", C::Time, {"deadline", "duration", "countdown"}},
        {"calendar.badge.clock", "Scheduled", C::Time, {"date", "reset", "calendar"}},
        {"arrow.clockwise.circle", "Refresh", C::Time, {"retry", "reload", "reset"}},
        {"stopwatch", "Stopwatch", C::Time, {"duration", "performance", "elapsed"}},

        {"dollarsign.circle", "Cost", C::Cost, {"price", "spend", "budget"}},
        {"dollarsign.square", "Dollars", C::Cost, {"price", "spend", "budget"}},
        {"creditcard", "Billing", C::Cost, {"payment", "cost", "spend"}},
        {"chart.line.uptrend.xyaxis", "Spend Trend", C::Cost, {"cost", "budget", "chart"}},

        {"gauge.with.needle", "Usage", C::Data, {"context", "rate", "capacity"}},
        {"gauge.with.needle.fill", "Usage Filled", C::Data, {"context", "rate", "capacity"}},
        {"percent", "Percent", C::Data, {"percentage", "rate", "usage"}},
        {"number", "Number", C::Data, {"count", "metric", "value"}},
        {"plus.square", "Lines Added", C::Data, {"diff", "git", "added"}},
        {"minus.square", "Lines Removed", C::Data, {"diff", "git", "deleted"}},
        {"arrow.down.circle", "Input", C::Data, {"tokens", "received", "download"}},
        {"arrow.up.circle", "Output", C::Data, {"tokens", "sent", "upload"}},
        {"ruler", "Context Size", C::Data, {"tokens", "window", "limit"}},

        {"network", "Network", C::Network, {"connection", "service", "api"}},
        {"globe", "Globe", C::Network, {"internet", "remote", "web"}},
        {"antenna.radiowaves.left.and.right", "Signal", C::Network, {"connection", "wireless", "availability"}},
        {"cloud", "Cloud", C::Network, {"remote", "service", "sync"}},
        {"link", "Link", C::Network, {"url", "connection", "reference"}},

        {"person", "Person", C::People, {"user", "owner", "author"}},
        {"person.2", "People", C::People, {"team", "collaboration", "users"}},
        {"person.crop.circle", "Agent", C::People, {"profile", "assistant", "user"}},
        {"person.crop.rectangle", "Profile", C::People, {"account", "user", "identity"}},
        {"figure.walk", "Walking", C::People, {"activity", "progress", "movement"}},

        {"bell", "Bell", C::Alert, {"notification", "attention", "alert"}},
        {"bell.badge", "Notification", C::Alert, {"attention", "unread", "alert"}},
        {"exclamationmark.triangle", "Warning", C::Alert, {"error", "attention", "risk"}},
        {"shield", "Security", C::Alert, {"safe", "protection", "warning"}},
        {"flag", "Flag", C::Alert, {"attention", "marker", "priority"}},
    };
    return options;
}

QList<StatusLineIconOption> StatusLineIconOption::search(QStringView query)
{
    // Trimming affects the ends only. Inner spaces stay, so "pull request" is looked for as one
    // phrase and "request pull" finds nothing.
    const QString needle = TextTrim::whitespaceAndNewlines(query);
    if (needle.isEmpty())
        return all();
    QList<StatusLineIconOption> found;
    for (const StatusLineIconOption& option : all()) {
        // This is a substring test, not a word test: "tag" finds Tag and also Percent, through its
        // keyword "percentage". The category title is not searched, so "repository" finds nothing.
        bool match = option.displayName.contains(needle, Qt::CaseInsensitive)
            || option.symbol.contains(needle, Qt::CaseInsensitive);
        // Keywords are tried only when name and symbol did not match, and the loop ends at the
        // first hit, so an option is added at most once. "vim" finds Keyboard this way.
        for (qsizetype i = 0; !match && i < option.keywords.size(); ++i)
            match = option.keywords.at(i).contains(needle, Qt::CaseInsensitive);
        if (match)
            found.append(option);
    }
    // Without a match the list is empty; there is no fallback to the full table.
    return found;
}

} // namespace zenquil
