#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace hc {

// What an awaited task gave: its value, or the failure it threw. For code that looks
// at a failure only after the wait, once it has checked that its work is still wanted.
template <typename T> struct Outcome {
    std::optional<T> value; // none when it failed
    std::exception_ptr error;
    bool failed() const { return error != nullptr; }
};

template <> struct Outcome<void> {
    std::exception_ptr error;
    bool failed() const { return error != nullptr; }
};

// Awaits `task` and keeps whatever it throws in the outcome instead of throwing it.
template <typename T> QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace hc
