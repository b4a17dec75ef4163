#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace NBCore {
class ChatRoom;
struct MatrixEvent;
} // namespace NBCore

namespace Nembra {

// An agent run that the user may stop or steer, as the agents' execution reports in the room describe it.
// The core's NBCore::Execution is another record.
struct Execution {
    QString id;
    // The agent's Matrix user id.
    QString agent;
    bool group = false;
    QStringList capabilities;
    QString messageRunID;

    bool operator==(const Execution&) const = default;

    // The same run, whatever capabilities each copy reported.
    bool matches(const Execution& other) const
    {
        return id == other.id && agent == other.agent && group == other.group && messageRunID == other.messageRunID;
    }

    bool stop() const;
    bool steer() const;
    // A supplement may carry an attachment.
    bool media() const;

    // The runs the user can act on now: the latest single run reported running when it has not stopped,
    // else every agent's latest running group run, by agent id.
    static QList<Execution> active(const NBCore::ChatRoom& room, const QString& user, const QSet<QString>& agents);
    // The first ended status that this run's agent reported for it.
    std::optional<QString> confirmation(const NBCore::ChatRoom& room, const QString& user) const;
    // The event type to send a control message as, then the transaction id to send it with.
    QStringList route(const QString& transaction) const;
    // The content of a "stop" or "steer" control message.
    NBCore::JSONObject control(const QString& action) const;
};

// One execution report as far as it can be read without knowing who asks; the room's reports oldest first.
struct ExecutionReport {
    QString agent;
    QString run;
    QString status;
    QStringList capabilities;
    QString messageRunID;
    // Absent when "controllers" is no array.
    std::optional<QStringList> controllers;

    // The report an event carries: an unedited room message from a sender with an execution object that
    // names its run. Redactions and digests are the caller's to check.
    static std::optional<ExecutionReport> read(const NBCore::MatrixEvent& event);
    // Every report of the room that is neither redacted nor about its agent's digest notice.
    static QList<ExecutionReport> of(const NBCore::ChatRoom& room);
};

// What the run queries compute from a room's reports.
namespace ExecutionRuns {

struct Update {
    Execution run;
    QString status;
};

// The reports that count for the user, with their runs.
QList<Update> updates(const QList<ExecutionReport>& reports, const NBCore::ChatRoom& room, const QString& user,
                      const QSet<QString>& agents);
QList<Execution> active(const QList<Update>& updates);
std::optional<QString> confirmation(const QList<Update>& updates, const Execution& run);

} // namespace ExecutionRuns

} // namespace Nembra
