#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace NBTest {

namespace detail {

// Parameters, unlike lambda captures, live in the coroutine frame, so they outlast every suspension.
template <typename T, typename Result>
QCoro::Task<> settle(QCoro::Task<T> task, Result& result, std::exception_ptr& failure, bool& done, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception.
// (QCoro's own waitFor never returns when the task throws before its first suspension.)
template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::conditional_t<std::is_void_v<T>, std::optional<bool>, std::optional<T>> result;
    std::exception_ptr failure;
    bool done = false;
    detail::settle(std::move(task), result, failure, done, loop);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace NBTest
