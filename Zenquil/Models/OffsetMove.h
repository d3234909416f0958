#pragma once

#include <QList>

#include <algorithm>
#include <utility>

namespace zenquil {

// Takes the elements at the offsets in `from` (a set: repeats count once) out of `list` and
// inserts them, in their existing relative order, before the element that stood at `to`;
// `to` equal to the size moves them to the end. Offsets come from outside (drag and drop,
// agents), so any offset out of range, or an empty set, leaves the list alone and gives false.
template <class T>
bool moveOffsets(QList<T>& list, QList<qsizetype> from, qsizetype to)
{
    const qsizetype count = list.size();
    if (from.isEmpty() || to < 0 || to > count)
        return false;
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
    if (from.front() < 0 || from.back() >= count)
        return false;

    QList<T> moved;
    QList<T> kept;
    qsizetype insertAt = 0;
    qsizetype next = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (next < from.size() && from[next] == i) {
            moved.append(list[i]);
            ++next;
            continue;
        }
        if (i < to)
            ++insertAt;
        kept.append(list[i]);
    }
    QList<T> result;
    result.reserve(count);
    result.append(kept.mid(0, insertAt));
    result.append(moved);
    result.append(kept.mid(insertAt));
    list = std::move(result);
    return true;
}

} // namespace zenquil
