#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QByteArray>
#include <QEventLoop>
#include <QString>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace NBTest {

// Path of a file under ../shared/fixtures (outside test data).
QString sharedFixturePath(const QString& relative);
// Path of a file under tests/data (our own test data).
QString testDataPath(const QString& relative);
// Reads a whole file; fails the current test when it cannot be read.
QByteArray readFile(const QString& path);
// Parses JSON written in a test; fails the current test on malformed text.
NBCore::JSONValue json(const char* text);
NBCore::JSONObject jsonObject(const char* text);
// The process's QCoreApplication, created on first use, for tests that run an event loop.
void ensureCoreApplication();

// Runs the event loop until the condition holds; false once the timeout has passed first.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Gives this test process a home, settings, data, cache, runtime and temporary folder of its own, removed
// at exit, so that no test reads what another wrote and the user's own files are never touched. A process
// whose starter prepared these already (a wrapper script, a test that runs itself as a child) is left as it
// is. The tests' main calls it before anything else.
void isolateUserFolders();

// Runs the event loop until the task ends and returns its result or rethrows its exception.
// (QCoro::waitFor of QCoro 0.8 never returns when the task throws.)
template <typename T>
T waitFor(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&]() -> QCoro::Task<> {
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
    };
    QCoro::Task<> running = runner();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The error of type Error that the task throws; fails the current test when it succeeds or throws another.
template <typename Error, typename T>
std::optional<Error> errorOf(QCoro::Task<T>&& task)
{
    try {
        NBTest::waitFor(std::move(task));
        ADD_FAILURE() << "the operation succeeded";
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

} // namespace NBTest
