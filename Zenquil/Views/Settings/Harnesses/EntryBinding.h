#pragma once

#include "Views/Settings/Harnesses/CatalogBinding.h"

#include <QString>

#include <functional>
#include <optional>

namespace zenquil {

// One catalog entry, found by its id each time it is read or written: the catalog can change
// while a row is on screen (an agent edits it), and a write for an id that is gone is dropped.
template <class T>
struct EntryBinding {
    std::function<std::optional<T>()> get;
    std::function<void(const T&)> set;

    // The first entry with this id. `afterWrite` runs after every write that reached the catalog.
    static EntryBinding forID(CatalogBinding<T> catalog, QString id, std::function<void()> afterWrite)
    {
        EntryBinding binding;
        binding.get = [catalog, id]() -> std::optional<T> {
            for (const T& entry : catalog.get()) {
                if (entry.id == id)
                    return entry;
            }
            return std::nullopt;
        };
        binding.set = [catalog, id, afterWrite](const T& value) {
            QList<T> list = catalog.get();
            for (T& entry : list) {
                if (entry.id == id) {
                    entry = value;
                    catalog.set(list);
                    if (afterWrite)
                        afterWrite();
                    return;
                }
            }
        };
        return binding;
    }

    // "Show" as the user set it. Hiding an entry also turns "Default on" off, which is a change
    // of its own: the owner then hears of both.
    void setShown(bool on, const std::function<void()>& onChange) const
    {
        std::optional<T> entry = get();
        if (!entry || entry->isAvailable == on)
            return;
        const bool clearsDefault = !on && entry->isDefaultEnabled;
        entry->isAvailable = on;
        if (clearsDefault)
            entry->isDefaultEnabled = false;
        set(*entry);
        if (clearsDefault)
            onChange();
        onChange();
    }

    void setDefaultOn(bool on, const std::function<void()>& onChange) const
    {
        std::optional<T> entry = get();
        if (!entry || entry->isDefaultEnabled == on)
            return;
        entry->isDefaultEnabled = on;
        set(*entry);
        onChange();
    }
};

} // namespace zenquil
