#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace Nembra {

// Whose read position, in which thread (none for the main timeline).
struct ReaderKey {
    QString user;
    std::optional<QString> thread;

    bool operator==(const ReaderKey&) const = default;
};

inline size_t qHash(const ReaderKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.user, key.thread.has_value(), key.thread.value_or(QString()));
}

// The event a reader has read up to, with its time in milliseconds.
struct ReadPosition {
    QString event;
    double ts = 0;

    bool operator==(const ReadPosition&) const = default;

    // The one with the larger time; the second on a tie.
    static const ReadPosition& latest(const ReadPosition& first, const ReadPosition& second)
    {
        return first.ts > second.ts ? first : second;
    }
};

} // namespace Nembra
