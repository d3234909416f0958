#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace zenquil::testing {

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

// Runs a task to its end on a nested loop; QCoro::waitFor alone never returns from a task
// that throws.
template <class T>
Outcome<T> awaitOutcome(QCoro::Task<T> task)
{
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome<T>> {
        // The awaited value is named first: inside a braced initialiser the compiler frees it
        // before the outcome is built.
        try {
            T value = co_await std::move(inner);
            co_return Outcome<T>{std::move(value), nullptr};
        } catch (...) {
            co_return Outcome<T>{std::nullopt, std::current_exception()};
        }
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

} // namespace zenquil::testing
