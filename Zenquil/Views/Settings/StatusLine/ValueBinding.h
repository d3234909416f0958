#pragma once

#include <functional>
#include <utility>

namespace zenquil {

// A read-write view onto a value another object owns: a popover reads the owner's current
// value and writes its choice straight back, keeping no copy of its own.
template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T value() const { return get ? get() : T{}; }
    void write(const T& newValue) const
    {
        if (set)
            set(newValue);
    }

    // A binding onto a plain variable that outlives it (handy for owners that keep no
    // widget state, and for tests).
    static ValueBinding onVariable(T& storage)
    {
        return {[&storage] { return storage; }, [&storage](const T& v) { storage = v; }};
    }
};

} // namespace zenquil
