#pragma once

#include "NBCore/Conversation/SubagentGroup.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/ToolActivity.h"

#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// The palette colour a text or symbol of a run is drawn in.
enum class RunTone { Primary, Muted, Running, Pending, Danger, Success };

// A run's steps and what is counted over them, worked out once per change of its blocks.
struct RunSteps {
    QList<NBCore::JSONObject> blocks;
    QList<ToolActivity> steps;
    QList<NBCore::SubagentGroup> groups;
    qsizetype tools = 0;
    qsizetype failures = 0;
    std::optional<qsizetype> lastWaiting;
    bool anyRunning = false;
    bool anyUnconfirmed = false;
    // The grouping of all blocks and of all but the last, from which the next change goes on: a new
    // step, or a change of the last one, groups only the blocks from there.
    NBCore::SubagentGroups grouped;
    NBCore::SubagentGroups beforeLast;

    // The steps of `blocks`; a block equal to the one at the same position in `previous` keeps its parsed
    // step, so a live run's new step parses one block.
    static RunSteps of(const QList<NBCore::JSONObject>& blocks, const RunSteps& previous);
    bool anyMatch(const QString& query) const;
};

// What the caller knows of the run besides its steps.
struct ProcessInputs {
    // Stopping whenever a stop of the live run is pending.
    std::optional<RunPhase> phase;
    bool live = false;
    bool streaming = false;
    // The stop control may be offered.
    bool stop = false;
    // The user's stored expansion.
    bool expanded = false;
    QString search;
    // The choice made while the run was running; none when not made since it last started or ended.
    std::optional<bool> liveExpansion;
    // The search in force at the last collapse.
    QString dismissedSearch;

    bool operator==(const ProcessInputs&) const = default;
};

// The header and list of one run's block.
struct ProcessTerms {
    bool running = false;
    bool showing = false;
    // The live header (spinner, stop); otherwise the summary header.
    bool liveHeader = false;
    QString stateText;
    bool stopShown = false;
    // The list of steps is shown.
    bool listShown = false;
    QString counts;
    qsizetype failures = 0;
    // "2 次异常", empty without failures.
    QString failureText;
    QString status;
    RunTone statusTone = RunTone::Muted;
    // The summary's green check: completed without failures.
    bool check = false;
    QString tooltip;
    QString expansion;

    bool operator==(const ProcessTerms&) const = default;
};

ProcessTerms presentProcess(const RunSteps& run, const ProcessInputs& in);

} // namespace Nembra
