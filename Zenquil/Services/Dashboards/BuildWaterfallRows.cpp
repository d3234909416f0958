#include "Services/Dashboards/BuildWaterfallRows.h"

#include "Services/Dashboards/SpanRootRule.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace zenquil {

QList<SpanRow> buildWaterfallRows(const QList<StoredSpan>& spans)
{
    const SpanRootRule rule(spans);

    // Spans are referred to by their position in the input: ids may repeat.
    QHash<QString, std::vector<qsizetype>> childrenByParentId;
    std::vector<qsizetype> roots;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const StoredSpan& span = spans[i];
        if (rule.isRoot(span))
            roots.push_back(i);
        else
            childrenByParentId[*span.parentSpanId].push_back(i);
    }
    const auto byStart = [&spans](qsizetype a, qsizetype b) { return spans[a].startEpochMs < spans[b].startEpochMs; };
    std::stable_sort(roots.begin(), roots.end(), byStart);
    for (auto& children : childrenByParentId)
        std::stable_sort(children.begin(), children.end(), byStart);

    // Depth-first with an explicit stack, so a long parent chain cannot exhaust the call
    // stack. A span already given a row is passed over, and the children of one span id are
    // taken once: a repeated id's children appear under the first of its spans that gets a
    // row. This ends loops through repeated ids and keeps the walk linear.
    QList<SpanRow> rows;
    rows.reserve(spans.size());
    std::vector<bool> visited(std::size_t(spans.size()), false);
    std::vector<std::pair<qsizetype, int>> stack;
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        stack.emplace_back(*root, 0);
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (visited[std::size_t(index)])
            continue;
        visited[std::size_t(index)] = true;
        rows.append(SpanRow{spans[index], depth});
        const auto children = childrenByParentId.find(spans[index].spanId);
        if (children == childrenByParentId.end())
            continue;
        const std::vector<qsizetype> taken = std::move(children.value());
        childrenByParentId.erase(children);
        for (auto child = taken.rbegin(); child != taken.rend(); ++child) {
            if (!visited[std::size_t(*child)])
                stack.emplace_back(*child, depth + 1);
        }
    }
    return rows;
}

} // namespace zenquil
