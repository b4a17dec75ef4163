/*
 * Works out which agent runs a user may control in a room, and builds the messages that control
 * them. Stored room messages become reports, sorted oldest first; these are filtered by membership
 * and permission into updates, which are then reduced to the active runs or to the final status of
 * one run. The order must survive each step, since the last running report of an agent replaces
 * earlier ones. Nothing is cached: each query reads the room's events again.
 */
#include "Nembra/Feed/Execution.h"

#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Content/FeedContent.h"

#include <algorithm>
#include <map>

using namespace NBCore;

namespace Nembra {

namespace {

// A status outside these four, "running" and "stopping" is ignored when updates are reduced, so an
// unknown word neither starts nor ends a run.
bool isEndedStatus(QStringView status)
{
    return status == u"stopped" || status == u"completed" || status == u"failed" || status == u"unavailable";
}

bool matchesAny(const QList<Execution>& runs, const Execution& run)
{
    return std::any_of(runs.cbegin(), runs.cend(), [&](const Execution& other) { return other.matches(run); });
}

} // namespace

bool Execution::stop() const
{
    // The group flag selects the word, with no fallback: a group run that lists only "stop" cannot
    // be stopped. Steering and media follow the same rule.
    return capabilities.contains(group ? QStringLiteral("group_stop") : QStringLiteral("stop"));
}

bool Execution::steer() const
{
    return capabilities.contains(group ? QStringLiteral("group_steer") : QStringLiteral("steer"));
}

bool Execution::media() const
{
    return capabilities.contains(group ? QStringLiteral("group_steer_media") : QStringLiteral("steer_media"));
}

QList<Execution> Execution::active(const ChatRoom& room, const QString& user, const QSet<QString>& agents)
{
    return ExecutionRuns::active(ExecutionRuns::updates(ExecutionReport::of(room), room, user, agents));
}

std::optional<QString> Execution::confirmation(const ChatRoom& room, const QString& user) const
{
    // Passing only this run's agent drops the reports of others early. The usual permission checks
    // still apply, so a user who has left the room gets no confirmation.
    return ExecutionRuns::confirmation(ExecutionRuns::updates(ExecutionReport::of(room), room, user, {agent}), *this);
}

QStringList Execution::route(const QString& transaction) const
{
    if (!group)
        return {QStringLiteral("m.room.message"), transaction};
    // Derived from the transaction alone, so a repeated send has the same id: "AB-12" becomes
    // "nembra_group_ab12".
    return {QStringLiteral("dez.udizir.group_control"),
            QStringLiteral("nembra_group_") + transaction.toLower().remove(u'-')};
}

JSONObject Execution::control(const QString& action) const
{
    JSONObject target{{QStringLiteral("agent_id"), agent}, {QStringLiteral("run_id"), id}};
    if (group) {
        // A group control has its action beside a list of targets, and the version that
        // displayEvent requires before it shows a steer. A single run's control has the action
        // inside its one target instead.
        return {{QStringLiteral("action"), action},
                {QStringLiteral("version"), 1.0},
                {QStringLiteral("targets"), JSONArray{JSONValue(target)}}};
    }
    target.insert(QStringLiteral("action"), action);
    return {{QStringLiteral("dez.udizir.control"), target}};
}

std::optional<ExecutionReport> ExecutionReport::read(const MatrixEvent& event)
{
    // An edit is not read as a report of its own, and without a sender there is no agent to assign
    // the run to.
    if (event.type() != u"m.room.message" || event.replacementIDPtr() || !event.sender())
        return std::nullopt;
    const JSONObject* execution = event.content().objectPtr(u"dez.udizir.execution");
    const QString* run = execution ? execution->stringPtr(u"run_id") : nullptr;
    if (!run || run->isEmpty())
        return std::nullopt;
    const JSONValue* controllers = execution->find(u"controllers");
    // A missing or non-array controller list stays distinct from an empty one here, though updates
    // refuses a group run in both cases.
    return ExecutionReport{
        .agent = *event.sender(),
        .run = *run,
        .status = FeedContent::text(*execution, u"status"),
        .capabilities = execution->strings(u"capabilities"),
        .messageRunID = FeedContent::text(*execution, u"message_run_id"),
        .controllers = controllers && controllers->isArray() ? std::optional(execution->strings(u"controllers"))
                                                             : std::nullopt,
    };
}

QList<ExecutionReport> ExecutionReport::of(const ChatRoom& room)
{
    const QHash<QString, MatrixEvent>& events = room.events();
    // The hash has no useful order, and a redaction may turn up after its target. All redactions
    // are therefore gathered before a candidate is judged. The candidate pointers refer into the
    // room's events, which must not change until the loop below is done.
    QSet<QString> redacted;
    QList<const MatrixEvent*> candidates;
    for (const MatrixEvent& event : events) {
        if (const std::optional<QString> target = FeedEvents::redactedID(event))
            redacted.insert(*target);
        if (event.content().contains(u"dez.udizir.execution"))
            candidates.append(&event);
    }
    // Oldest first, with ties settled by id, so the same events give the same reports whatever the
    // hash order.
    std::sort(candidates.begin(), candidates.end(),
              [](const MatrixEvent* a, const MatrixEvent* b) { return FeedEvents::earlier(*a, *b); });
    QList<ExecutionReport> reports;
    for (const MatrixEvent* event : std::as_const(candidates)) {
        if (redacted.contains(event->event_id().value_or(QString())))
            continue;
        std::optional<ExecutionReport> report = read(*event);
        if (!report)
            continue;
        // The run id is also tried as an event id. If it names a stored digest by the same agent,
        // the report is left out; an event from another sender has no such effect.
        const auto named = events.constFind(report->run);
        if (named != events.cend() && named->sender() == report->agent
            && FeedContent::isDigest(named->content(), report->agent))
            continue;
        reports.append(std::move(*report));
    }
    return reports;
}

namespace ExecutionRuns {

QList<Update> updates(const QList<ExecutionReport>& reports, const ChatRoom& room, const QString& user,
                      const QSet<QString>& agents)
{
    const QHash<QString, QString>& members = room.members;
    if (!members.contains(user))
        return {};
    QList<Update> result;
    for (const ExecutionReport& report : reports) {
        if (report.agent == user || !members.contains(report.agent) || !agents.contains(report.agent))
            continue;
        // The user and the agent are by now known to be two different members, so a size of 2
        // means nobody else is there. Both words are needed: a two-member room whose agent offers
        // only "stop" is handled as a group.
        const bool single = members.size() == 2 && report.capabilities.contains(QStringLiteral("stop"))
            && report.capabilities.contains(QStringLiteral("steer"));
        Execution run{
            .id = report.run,
            .agent = report.agent,
            .group = !single,
            .capabilities = report.capabilities,
            .messageRunID = single ? QString() : report.messageRunID,
        };
        // Checked after the run is built, because stop() and steer() read its group flag. A group
        // run needs a controller list naming the user, a message run id and at least one of the
        // two actions.
        if (run.group
            && (!report.controllers || !report.controllers->contains(user) || run.messageRunID.isEmpty()
                || (!run.stop() && !run.steer())))
            continue;
        result.append({std::move(run), report.status});
    }
    return result;
}

QList<Execution> active(const QList<Update>& updates)
{
    std::map<QString, Execution> groups;
    std::optional<Execution> single;
    QList<Execution> stopping;
    QList<Execution> ended;
    for (const Update& update : updates) {
        if (update.status == u"running") {
            // One run is kept per agent, the latest reported running. If r1 and then r2 run and r2
            // ends, the agent has no active run, as r1 was already replaced.
            if (update.run.group)
                groups.insert_or_assign(update.run.agent, update.run);
            else
                single = update.run;
        } else if (update.status == u"stopping") {
            // Stopping and ended runs are collected whatever their position, so a running report
            // that comes after a run's end does not revive it.
            stopping.append(update.run);
        } else if (isEndedStatus(update.status)) {
            ended.append(update.run);
        }
    }
    // A single run takes precedence over groups: while running it is the only result, and while
    // stopping the result is empty. Once it has ended, the groups are considered.
    if (single && !matchesAny(ended, *single)) {
        if (matchesAny(stopping, *single))
            return {};
        return {*single};
    }
    QList<Execution> result;
    // The map is sorted by agent id, which gives the result a stable order.
    for (const auto& [agent, run] : groups) {
        if (!matchesAny(ended, run) && !matchesAny(stopping, run))
            result.append(run);
    }
    return result;
}

std::optional<QString> confirmation(const QList<Update>& updates, const Execution& run)
{
    for (const Update& update : updates) {
        // The earliest final status wins: "stopped" followed by "completed" gives "stopped". A
        // "stopping" report confirms nothing yet.
        if (update.run.matches(run) && isEndedStatus(update.status))
            return update.status;
    }
    return std::nullopt;
}

} // namespace ExecutionRuns

} // namespace Nembra
