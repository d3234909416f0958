#include "Models/StatusLineIconOption.h"

#include "Support/TextTrim.h"

namespace zenquil {

const QList<StatusLineIconOption>& StatusLineIconOption::all()
{
    using C = StatusLineIconCategory;
    static const QList<StatusLineIconOption> options{
        {"terminal", "Terminal", C::Development, {"shell", "command", "console"}},
        {"cpu", "CPU", C::Development, {"model", "processor", "compute"}},
        {"brain", "Brain", C::Development, {"thinking", "reasoning", "agent"}},
        {"keyboard", "Keyboard", C::Development, {"vim", "input", "editor"}},
        {"curlybraces", "Code", C::Development, {"source", "programming", "json"}},
        {"pencil.line", "Draft", C::Development, {"edit", "write", "notes"}},

        {"folder", "Folder", C::Repository, {"directory", "files", "path"}},
        {"folder.badge.gearshape", "Worktree", C::Repository, {"git", "directory", "workspace"}},
        {"arrow.branch", "Branch", C::Repository, {"git", "fork", "checkout"}},
        {"arrow.triangle.merge", "Merged", C::Repository, {"git", "merge", "combine"}},
        {"arrow.triangle.pull", "Pull Request", C::Repository, {"git", "review", "github"}},
        {"tag", "Tag", C::Repository, {"release", "label", "session"}},

        {"checkmark.circle", "Complete", C::Status, {"done", "success", "passed"}},
        {"checkmark.seal", "Verified", C::Status, {"approved", "certified", "trusted"}},
        {"xmark.circle", "Closed", C::Status, {"failed", "cancelled", "error"}},
        {"circle.dotted", "In Progress", C::Status, {"working", "pending", "loading"}},
        {"info.circle", "Information", C::Status, {"details", "about", "version"}},
        {"text.alignleft", "Response Style", C::Status, {"style", "text", "response"}},

        {"clock", "Clock", C::Time, {"time", "duration", "elapsed"}},
        {"clock.arrow.2.circlepath", "API Duration", C::Time, {"latency", "request", "history"}},
        {"timer", "Timer", C::Time, {"countdown", "window", "interval"}},
        {"calendar.badge.clock", "Scheduled", C::Time, {"date", "weekly", "reset"}},
        {"arrow.clockwise.circle", "Refresh", C::Time, {"reload", "retry", "renew"}},
        {"stopwatch", "Stopwatch", C::Time, {"measure", "lap", "speed"}},

        {"dollarsign.circle", "Cost", C::Cost, {"price", "money", "usd"}},
        {"dollarsign.square", "Dollars", C::Cost, {"cash", "budget", "currency"}},
        {"creditcard", "Billing", C::Cost, {"payment", "invoice", "subscription"}},
        {"chart.line.uptrend.xyaxis", "Spend Trend", C::Cost, {"growth", "graph", "forecast"}},

        {"gauge.with.needle", "Usage", C::Data, {"context", "rate", "capacity"}},
        {"gauge.with.needle.fill", "Usage Filled", C::Data, {"remaining", "meter", "level"}},
        {"percent", "Percent", C::Data, {"ratio", "share", "progress"}},
        {"number", "Number", C::Data, {"count", "total", "hash"}},
        {"plus.square", "Lines Added", C::Data, {"insertions", "additions", "diff"}},
        {"minus.square", "Lines Removed", C::Data, {"deletions", "removals", "diff"}},
        {"arrow.down.circle", "Input", C::Data, {"tokens", "prompt", "download"}},
        {"arrow.up.circle", "Output", C::Data, {"tokens", "completion", "upload"}},
        {"ruler", "Context Size", C::Data, {"tokens", "window", "limit"}},

        {"network", "Network", C::Network, {"connection", "nodes", "topology"}},
        {"globe", "Globe", C::Network, {"internet", "web", "region"}},
        {"antenna.radiowaves.left.and.right", "Signal", C::Network, {"wireless", "broadcast", "online"}},
        {"cloud", "Cloud", C::Network, {"remote", "server", "hosted"}},
        {"link", "Link", C::Network, {"url", "chain", "connected"}},

        {"person", "Person", C::People, {"user", "account", "owner"}},
        {"person.2", "People", C::People, {"team", "collaborators", "group"}},
        {"person.crop.circle", "Agent", C::People, {"profile", "assistant", "user"}},
        {"person.crop.rectangle", "Profile", C::People, {"identity", "card", "account"}},
        {"figure.walk", "Walking", C::People, {"activity", "steps", "away"}},

        {"bell", "Bell", C::Alert, {"alert", "ring", "reminder"}},
        {"bell.badge", "Notification", C::Alert, {"unread", "badge", "attention"}},
        {"exclamationmark.triangle", "Warning", C::Alert, {"error", "attention", "risk"}},
        {"shield", "Security", C::Alert, {"protection", "sandbox", "permissions"}},
        {"flag", "Flag", C::Alert, {"marker", "milestone", "important"}},
    };
    return options;
}

QList<StatusLineIconOption> StatusLineIconOption::search(QStringView query)
{
    const QString needle = TextTrim::whitespaceAndNewlines(query);
    if (needle.isEmpty())
        return all();
    QList<StatusLineIconOption> found;
    for (const StatusLineIconOption& option : all()) {
        bool match = option.displayName.contains(needle, Qt::CaseInsensitive)
            || option.symbol.contains(needle, Qt::CaseInsensitive);
        for (qsizetype i = 0; !match && i < option.keywords.size(); ++i)
            match = option.keywords.at(i).contains(needle, Qt::CaseInsensitive);
        if (match)
            found.append(option);
    }
    return found;
}

} // namespace zenquil
