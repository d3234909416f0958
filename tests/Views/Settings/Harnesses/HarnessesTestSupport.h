/*
 * Stands in for the settings behind a catalog editor: a list handed out as read and write
 * functions, plus builders for entries and lookups by ID or object name. An edit returns through
 * the binding as a whole new list, and writes and save requests are counted separately.
 */
#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Views/Settings/Harnesses/CatalogBinding.h"

#include <QStringList>
#include <QWidget>

namespace zenquil::testing {

// A catalog the test owns, with a count of the owner's save calls.
template <class T>
struct OwnedCatalog {
    QList<T> entries;
    int saves = 0;
    int writes = 0;

    // Both functions capture this, so the catalog must outlive the editor and must not be moved.
    // Reading hands out a copy of the list.
    CatalogBinding<T> binding()
    {
        return {[this] { return entries; },
                [this](const QList<T>& value) {
                    entries = value;
                    ++writes;
                }};
    }
    std::function<void()> onSave()
    {
        return [this] { ++saves; };
    }
    QStringList ids() const
    {
        QStringList out;
        for (const T& e : entries)
            out.append(e.id);
        return out;
    }
    // Returns the first match, or null. The pointer goes into entries and is invalid after the
    // next write through the binding.
    const T* find(const QString& id) const
    {
        for (const T& e : entries) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }
};

inline CLIOptionConfig option(const QString& id, bool shown = false, bool defaultOn = false, bool userAdded = false)
{
    CLIOptionConfig o;
    o.id = id;
    o.label = id;
    o.isAvailable = shown;
    o.isDefaultEnabled = defaultOn;
    o.isUserAdded = userAdded;
    return o;
}

inline EnvVarConfig variable(const QString& id, bool shown = false, bool userAdded = false)
{
    EnvVarConfig v;
    v.id = id;
    v.label = id;
    v.isAvailable = shown;
    v.isUserAdded = userAdded;
    return v;
}

// objectNames of the rows a section shows, top to bottom.
template <class Section>
QStringList rowIDs(const Section* section)
{
    return section->ids();
}

template <class W>
W* find(const QWidget* root, const QString& name)
{
    return root->findChild<W*>(name);
}

} // namespace zenquil::testing
