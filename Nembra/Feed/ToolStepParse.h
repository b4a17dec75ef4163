#pragma once

// What parsing a run block has worked out by the time the step's summary is chosen; shared by the
// parse and the summary rules, not by anything outside the tool steps.

#include "NBCore/JSON/JSONValue.h"

#include <QString>

namespace Nembra::ToolStepParse {

enum class Harness { None, Task, Artifact, Message };

struct State {
    explicit State(const NBCore::JSONObject& block) : block(block) {}

    const NBCore::JSONObject& block;
    QString blockType;
    Harness harness = Harness::None;
    QString action;
    NBCore::JSONObject arguments;
    const NBCore::JSONValue* result = nullptr; // the block's "result", else "output"
    NBCore::JSONObject resultRecord;
    const NBCore::JSONValue* exitCode = nullptr; // the result record's "exit_code"
    NBCore::JSONObject resultBody;
    bool failed = false;
    QString status;
};

QString summary(const State& state);

// The first line of one candidate text, trimmed and cut as `ToolActivity::firstLine` does.
QString line(const QString& candidate);

// `ToolActivity::firstLine` over candidates that are only computed while no earlier one gave a line.
template <typename... Candidates>
QString firstLineOf(const Candidates&... candidates)
{
    QString result;
    (void)((result = line(candidates())).isEmpty() && ...);
    return result;
}

} // namespace Nembra::ToolStepParse
