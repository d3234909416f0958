#pragma once

#include <utility>

namespace zenquil {

// The observable models' setter rule: store and report true only when the value differs.
template <class T, class U>
bool assignIfChanged(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace zenquil
