#pragma once

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace NBFixture::DemoSeed {

// The demo's rooms as a homeserver keeps them: the seeded history, then what the user sends (messages,
// edits, redactions, read markers and receipts), which comes back in the next sync, and the answers of
// the assistants whose chats the user writes in. Its sync token is the position in its own log, so it
// never grows with the number of polls. Used from the server's threads.
class Homeserver {
public:
    // `join` and `invite` are the rooms of the first sync; `assistants` maps an assistant's chat to the
    // agent that answers in it; `archived` holds the state of rooms the user left, served on request.
    // `history` holds older events of some rooms, oldest first, which only the message pages reach.
    Homeserver(QJsonObject join, QJsonObject invite, QHash<QString, QString> assistants, QHash<QString, QJsonArray> archived,
               QHash<QString, QJsonArray> history, std::chrono::milliseconds longPoll);

    // GET /sync: the whole account without `since`, else what happened after it, waiting up to the long
    // poll for something to happen.
    Reply sync(const QString& since);
    QStringList joinedRooms();
    Reply roomState(const QString& room);
    // A room event the user sends with its transaction id; the same transaction gives the same event.
    Reply send(const QString& room, const QString& type, const QString& transaction, const QJsonObject& content);
    Reply redact(const QString& room, const QString& event, const QString& transaction, const QJsonObject& body);
    Reply readMarkers(const QString& room, const QJsonObject& body);
    Reply receipt(const QString& room, const QString& type, const QString& event);
    Reply join(const QString& room);
    Reply leave(const QString& room);
    // A direct chat with the invited user, joined at once.
    Reply createRoom(const QJsonObject& body);
    // GET /rooms/{room}/messages: a page of the room's events from a token, either way, with the token
    // of the next page while there is one; `filter` may keep only some "types".
    Reply messages(const QString& room, const QUrlQuery& query);
    // GET /rooms/{room}/context/{event}: the event with up to half of `limit` neighbours on each side.
    Reply context(const QString& room, const QString& event, int limit);
    Reply roomEvent(const QString& room, const QString& event);
    // POST /search: the room messages whose text holds the term, newest first, a page at a time.
    Reply search(const QJsonObject& body, const QString& nextBatch);
    // Ends the long polls: later ones wait until the server stops.
    void close();

    // How long after the user's message the assistant's answer is done, in milliseconds.
    static constexpr qint64 answerDuration = 6200;

private:
    enum class Section { Timeline, AccountData, Ephemeral, Joined, Left };
    struct Change {
        QString room;
        Section section;
        QJsonObject event;
    };

    QJsonObject eventFrom(const QString& sender, const QString& type, QJsonObject content, qint64 ts);
    void append(const QString& room, Section section, QJsonObject event);
    // The user's event under its transaction, appended once: its id, and whether it is new (a repeated
    // transaction gives the first event's id); nothing when the user is not in the room.
    std::optional<std::pair<QString, bool>> userEvent(const QString& room, const QString& transaction, QJsonObject event);
    // Moves the assistants' events that are due into the log; with the mutex held.
    void admitDue(qint64 now);
    void scheduleAnswer(const QString& room, const QString& agent, const QString& question, qint64 sent);
    // What the controller does with a stop of the user's: a running run's agent acknowledges a group
    // stop and reports the run stopped shortly after; a run already ended refuses a group stop.
    void scheduleStop(const QString& room, const QString& request, const QString& agent, const QString& run, bool group,
                      qint64 sent);
    // The room's events in order, oldest first: its seeded history, its first timeline, then the log's.
    QJsonArray timeline(const QString& room) const;
    // Where in timeline(room) a page, sync or first-timeline token stands; nothing for a token not given here.
    std::optional<qsizetype> position(const QString& room, const QString& token) const;
    QJsonObject rooms(qsizetype from) const;
    QString token() const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QJsonObject m_join;
    QJsonObject m_invite;
    const QHash<QString, QString> m_assistants;
    const QHash<QString, QJsonArray> m_archived;
    const QHash<QString, QJsonArray> m_history;
    const std::chrono::milliseconds m_longPoll;
    QList<Change> m_log;
    // The assistants' events still to come, by the time they are sent (milliseconds since 1970), in order.
    QList<std::pair<qint64, Change>> m_coming;
    QHash<QString, QString> m_transactions;
    int m_sequence = 0;
    bool m_closed = false;
};

void installHomeserver(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                       const std::shared_ptr<Homeserver>& homeserver);

} // namespace NBFixture::DemoSeed
