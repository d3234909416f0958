#pragma once

#include <QString>

#include <deque>
#include <utility>

namespace zenquil {

// The last few documents encoded from snapshots of one type. A document is a function of its
// snapshot alone, so a snapshot equal to a remembered one gives back the remembered text
// (shared, not copied) without encoding again; agents polling an unchanged workspace cost a
// comparison. Confined to one thread.
template <class Snapshot>
class SnapshotTextCache {
public:
    static constexpr std::size_t kCapacity = 4;

    // The document of `snapshot`, made by `makeText` only when no equal snapshot is
    // remembered. What `makeText` throws passes through and nothing is remembered.
    template <class MakeText>
    QString text(Snapshot snapshot, MakeText&& makeText)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == snapshot) {
                if (it != entries_.begin()) {
                    auto entry = std::move(*it);
                    entries_.erase(it);
                    entries_.push_front(std::move(entry));
                }
                return entries_.front().second;
            }
        }
        QString made = makeText(std::as_const(snapshot));
        entries_.emplace_front(std::move(snapshot), made);
        if (entries_.size() > kCapacity)
            entries_.pop_back();
        return made;
    }

    void clear() { entries_.clear(); }

private:
    std::deque<std::pair<Snapshot, QString>> entries_;
};

} // namespace zenquil
