#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <iterator>
#include <optional>
#include <ranges>

namespace NBCore {

class ChatMessage;
class ChatRoom;
struct ConversationRow;
struct RunSegment;

// The tool-step state of one agent run: its steps in order of first appearance, one per step id,
// each accumulating every later update of that step.
class RunProcess {
public:
    struct Step {
        QString id;
        JSONObject data;

        Step(QString stepID, JSONObject stepData) : id(std::move(stepID)), data(std::move(stepData)) {}

        bool thinking() const;
        bool running() const;
        bool failed() const;
        std::optional<QString> failureReason() const;
        // The vortig harness's own reply dug out of the tool result, for its task, artifact and
        // message tools.
        std::optional<JSONObject> harnessReceipt() const;
        std::optional<JSONObject> taskReceipt() const;

        bool operator==(const Step&) const = default;
    };

    QList<Step> steps;
    std::optional<QString> status;

    RunProcess() = default;
    // Stores the steps as given; they are not indexed, so later appends do not find them by id.
    explicit RunProcess(QList<Step> givenSteps, std::optional<QString> givenStatus = std::nullopt)
        : steps(std::move(givenSteps)), status(std::move(givenStatus)) {}

    qsizetype calls() const;
    qsizetype failures() const;
    JSONObject current() const;

    // Milliseconds between the end of the last tool call among the blocks and `time`, when that call
    // is the final block and no earlier call is still open or ended after it began.
    template <std::ranges::bidirectional_range Blocks>
    static std::optional<double> thoughtInterval(const Blocks& blocks, double time);

    bool operator==(const RunProcess& other) const { return steps == other.steps && status == other.status; }

private:
    // Only the segmenter and the conversation builder grow processes.
    friend QList<RunSegment> segments(const ChatMessage& message, const QList<JSONObject>& blocks);
    friend class ConversationBuilder;

    // Adds the step, or merges it into the step with the same id; a running update never reopens a
    // step that already carries a status.
    void append(const Step& step);

    // Step id → position, for the steps added by append(). Few steps are searched in place: most
    // processes are built for one message and dropped again.
    std::optional<qsizetype> indexOf(const QString& id) const;
    QVarLengthArray<std::pair<QString, qsizetype>, 16> m_fewIndices;
    QHash<QString, qsizetype> m_indices;
};

// Merges `newer` into `target` key by key, the newer value winning where both have a key.
void mergeObject(JSONObject& target, const JSONObject& newer);

namespace RunProcessDetail {
// The last tool call's interval, given whether any earlier block blocks it.
std::optional<double> intervalOfLast(const JSONObject& last, double time);
// Whether an earlier block keeps the last call (begun at `start`) from closing the interval.
bool blocksInterval(const JSONObject& earlier, double start);
} // namespace RunProcessDetail

template <std::ranges::bidirectional_range Blocks>
std::optional<double> RunProcess::thoughtInterval(const Blocks& blocks, double time)
{
    auto begin = std::ranges::begin(blocks);
    auto end = std::ranges::end(blocks);
    if (begin == end)
        return std::nullopt;
    auto lastIt = std::ranges::prev(std::ranges::next(begin, end));
    const JSONObject& last = *lastIt;
    const std::optional<double> interval = RunProcessDetail::intervalOfLast(last, time);
    if (!interval)
        return std::nullopt;
    const double start = *last.number(u"started_at");
    for (auto it = begin; it != lastIt; ++it) {
        if (RunProcessDetail::blocksInterval(*it, start))
            return std::nullopt;
    }
    return interval;
}

} // namespace NBCore
