#pragma once

#include "Nembra/Workspace/KeychainStore.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <optional>

namespace NBTest {

// A keychain item in memory. Each operation can be made to fail with a status, and every call is counted,
// so that a test sees both what was stored and whether the keychain was asked at all.
class MemoryKeychain final : public Nembra::KeychainStore {
public:
    std::optional<QByteArray> item;
    int readStatus = success;
    int writeStatus = success;
    int removeStatus = success;
    int calls = 0;
    // Answers after this long, as the system keychain does, instead of at once.
    std::chrono::milliseconds delay{0};
    // Runs right after a write stored its data, before the caller resumes.
    std::function<void()> written;
    // While true, writes wait, as a save does behind the keyring's unlock prompt; `heldWrites` counts
    // those waiting.
    bool holdWrites = false;
    int heldWrites = 0;

    QCoro::Task<Reading> read() override
    {
        ++calls;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (readStatus != success)
            co_return Reading{readStatus, {}};
        if (!item)
            co_return Reading{notFound, {}};
        co_return Reading{success, *item};
    }

    QCoro::Task<int> write(QByteArray data) override
    {
        ++calls;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        ++heldWrites;
        while (holdWrites)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --heldWrites;
        if (writeStatus == success)
            item = data;
        if (written)
            written();
        co_return writeStatus;
    }

    QCoro::Task<int> remove() override
    {
        ++calls;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (removeStatus != success)
            co_return removeStatus;
        const bool existed = item.has_value();
        item.reset();
        co_return existed ? success : notFound;
    }
};

} // namespace NBTest
