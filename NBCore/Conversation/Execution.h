#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

class ChatMessage;
class ChatRoom;

// An agent run that the user may stop or steer, read from the agents' execution updates.
struct Execution {
    QString agent;
    QString run;
    QString status;
    bool group = false;
    bool steer = false;
    bool stop = false;
    bool media = false;
    std::optional<QString> messageRunID;
    std::optional<double> startedAt;

    Execution() = default;
    Execution(QString agentID, QString runID, QString runStatus, bool groupRun, bool canSteer, bool canStop,
              bool steerMedia)
        : agent(std::move(agentID)), run(std::move(runID)), status(std::move(runStatus)), group(groupRun),
          steer(canSteer), stop(canStop), media(steerMedia) {}

    QString id() const { return agent + u'/' + run; }
    // Whether the message belongs to this run.
    bool matches(const ChatMessage& message, const QString& roomID) const;
    // The stop or steer content: a control key of a room message for a single run, the whole
    // group-control content for a group run.
    JSONObject control(bool stop, const QString& transaction) const;

    bool operator==(const Execution&) const = default;
};

// The phase of a run status word: running 0, stopping 1, ended 2; nothing for any other word.
std::optional<int> executionPhase(QStringView status);

// The run of each agent of the room that the user may control, in ascending order of agent id.
QList<Execution> latestExecutions(const ChatRoom& room, const QString& user, const QSet<QString>& agents);
// The running ones of latestExecutions.
QList<Execution> executions(const ChatRoom& room, const QString& user, const QSet<QString>& agents);
// The run that a control message addresses.
std::optional<Execution> controlTarget(const ChatRoom& room, const QList<Execution>& runs,
                                       const std::optional<QString>& mention, const std::optional<QString>& reply,
                                       bool single);

enum class StopRequest { None, Waiting, Rejected };

StopRequest stopRequest(const ChatRoom& room, const Execution& run, const QString& user,
                        const std::optional<QString>& pendingID = std::nullopt);
bool canQueue(const ChatRoom& room, const Execution& run, const QString& user, const std::optional<QString>& assistant);

// Remembers the last run completion that released a queue, so that each completion releases once and
// an older run never releases after a newer one did.
class QueueRelease {
public:
    bool consume(const std::optional<Execution>& run, const QString& agent);
    bool consume(const Execution& candidate, const Execution& awaited, const ChatRoom& room, const QString& user,
                 const std::optional<QString>& assistant);

private:
    std::optional<QString> m_last;
    std::optional<double> m_lastStart;
};

} // namespace NBCore
