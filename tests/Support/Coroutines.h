#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace NBTest {

namespace detail {

// QCoro::waitFor loses an exception that the task throws after it first suspends (the nested loop then
// never quits), so the task is awaited by a coroutine of ours that keeps the outcome.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done,
                          QEventLoop& loop)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::optional<bool>& value, std::exception_ptr& error,
                                 bool& done, QEventLoop& loop)
{
    try {
        co_await std::move(task);
        value = true;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Runs the task to its end in a nested event loop and returns its value or rethrows its failure.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    QEventLoop loop;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    detail::capture(std::move(task), value, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// The error the task fails with; a test failure when it succeeds or fails with another type.
template <typename Error, typename T>
std::optional<Error> errorOf(QCoro::Task<T>&& task)
{
    try {
        run(std::move(task));
        ADD_FAILURE() << "the operation succeeded";
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    } catch (...) {
        ADD_FAILURE() << "an error that is no std::exception";
    }
    return std::nullopt;
}

} // namespace NBTest
