#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace NBCore {

// The seven stages into which the controller's free English status words fold; the raw value of each is
// the Chinese word the interface shows.
class TaskStage {
public:
    enum Value { Pending, Active, Review, Completed, Blocked, Cancelled, Unknown };

    constexpr TaskStage(Value value) : m_value(value) {}
    // The stage of a status word, compared exactly; unrecognised words give Unknown.
    explicit TaskStage(QStringView status);

    // The stage whose display word is exactly `rawValue`.
    static std::optional<TaskStage> fromRawValue(QStringView rawValue);
    static constexpr std::array<TaskStage, 7> allCases()
    {
        return {Pending, Active, Review, Completed, Blocked, Cancelled, Unknown};
    }
    // A finer display word than the stage's for the statuses the stages fold together.
    static QString label(QStringView status);

    Value value() const { return m_value; }
    QString rawValue() const;

    bool operator==(const TaskStage&) const = default;

private:
    Value m_value;
};

inline size_t qHash(TaskStage stage, size_t seed = 0)
{
    return ::qHash(stage.rawValue(), seed);
}

} // namespace NBCore
