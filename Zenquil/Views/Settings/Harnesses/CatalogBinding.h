#pragma once

#include <QList>

#include <functional>

namespace zenquil {

// Read and write access to a list the view does not own (a catalog of AppSettings, or a
// draft the setup wizard keeps). Every write replaces the whole list through `set`, so the
// owner's observers see the change.
template <class T>
struct CatalogBinding {
    std::function<QList<T>()> get;
    std::function<void(const QList<T>&)> set;
};

} // namespace zenquil
