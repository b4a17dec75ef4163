/*
 * Builds the starting state of the room-history tests and the JSON that the server answers with.
 * The event builders return raw bytes, which `page` and `context` join into bodies and `ok` and
 * `held` wrap as replies. A test registers such replies, calls the workspace, and then reads the
 * result through `room` and the recorded requests. `receive` takes the other way in: it puts
 * events straight into the room's state without a request.
 */
#pragma once

// A signed-in workspace holding one room, against the fixture deployment, with event builders for the
// pages and contexts the room-history operations fetch.
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/FocusState.h"

#include <gtest/gtest.h>

namespace NBTest {

inline const QString historyRoom = QStringLiteral("!room:nembra.test");
inline const QByteArray historyRoomPath = "/_matrix/client/v3/rooms/!room:nembra.test";

// A focus state that the test sets.
struct TestFocus : Nembra::FocusState {
    ApplicationState state = ApplicationState::Active;
    bool key = true;
    ApplicationState applicationState() const override { return state; }
    bool hasKeyWindow() const override { return key; }
};

// A text message by Bob, optionally in a thread.
inline QByteArray message(const QString& id, const QString& body, qint64 ts,
                          const std::optional<QString>& thread = std::nullopt)
{
    // The relation begins with a comma because it is appended behind the last member of `content`.
    const QString relation =
        thread ? QStringLiteral(R"(,"m.relates_to":{"rel_type":"m.thread","event_id":"%1"})").arg(*thread) : QString();
    // The first `arg` fills %1 and %2 together, the later ones the lowest marker left. ID and body
    // go in unescaped, so they must hold no quotes, backslashes or % markers.
    return QStringLiteral(R"({"event_id":"%1","sender":"@bob:nembra.test","type":"m.room.message",)"
                          R"("origin_server_ts":%3,"content":{"msgtype":"m.text","body":"%2"%4}})")
        .arg(id, body)
        .arg(ts)
        .arg(relation)
        .toUtf8();
}

// Bob's edit of his message `target`.
inline QByteArray edit(const QString& id, const QString& target, const QString& body, qint64 ts)
{
    // The time is %4 because the three strings are filled in first. The new body appears twice, as
    // the starred fallback and in `m.new_content`.
    return QStringLiteral(R"({"event_id":"%1","sender":"@bob:nembra.test","type":"m.room.message",)"
                          R"("origin_server_ts":%4,"content":{"msgtype":"m.text","body":"* %3",)"
                          R"("m.new_content":{"msgtype":"m.text","body":"%3"},)"
                          R"("m.relates_to":{"rel_type":"m.replace","event_id":"%2"}}})")
        .arg(id, target, body)
        .arg(ts)
        .toUtf8();
}

inline QByteArray member(int n)
{
    // The number serves as event ID, user and timestamp, so members with different numbers are
    // distinct events by distinct users.
    return QStringLiteral(R"({"event_id":"$m%1","sender":"@u%1:nembra.test","type":"m.room.member",)"
                          R"("state_key":"@u%1:nembra.test","origin_server_ts":%1,"content":{"membership":"join"}})")
        .arg(n)
        .toUtf8();
}

inline QByteArray page(const QList<QByteArray>& events, const std::optional<QByteArray>& end)
{
    QByteArray body = "{\"chunk\":[" + events.join(',') + "]";
    // Without a value the `end` key is missing altogether, which is how a server says that there
    // is no further page.
    if (end)
        body += ",\"end\":\"" + *end + "\"";
    return body + "}";
}

inline QByteArray context(const QByteArray& event, const QList<QByteArray>& before = {})
{
    return "{\"event\":" + event + ",\"events_before\":[" + before.join(',') + "],\"events_after\":[]}";
}

inline NBCore::MatrixEvent event(const QByteArray& json)
{
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(json.constData()));
}

inline NBFixture::Reply ok(const QByteArray& body)
{
    return NBFixture::Reply::json(200, body);
}

inline NBFixture::Reply held(const QByteArray& body)
{
    NBFixture::Reply reply = NBFixture::Reply::json(200, body);
    // The reply stays back until the test calls `releaseHeld`, which leaves time to change the
    // workspace while the request is on its way.
    reply.held = true;
    return reply;
}

inline NBFixture::Reply failure(int status)
{
    return NBFixture::Reply::json(status, R"({"errcode":"M_UNKNOWN","error":"nope"})");
}

class HistoryTest : public ::testing::Test, protected SyncFixture {
protected:
    HistoryTest()
    {
        workspace = signedIn(account());
        NBCore::MatrixState matrix = workspace->matrix();
        NBCore::ChatRoom room(historyRoom);
        // `older` asks for nothing without a cursor, so the room starts with one.
        room.previousBatch = QStringLiteral("p1");
        matrix.rooms.insert(historyRoom, room);
        workspace->setMatrix(matrix);
        workspace->rebuild(historyRoom);
    }

    // Adds the events to the room as a sync reply would, and rebuilds its feed.
    void receive(const QList<QByteArray>& events)
    {
        QList<NBCore::MatrixEvent> decoded;
        for (const QByteArray& json : events)
            decoded.append(event(json));
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].ingest(decoded); });
        // The feed is built from the room's state, so it is rebuilt after the events are in.
        workspace->rebuild(historyRoom);
    }

    // Returns a copy, so a test calls it again after each step to see the new state.
    const NBCore::ChatRoom room() const { return workspace->matrix().rooms.value(historyRoom); }

    QList<NBFixture::RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            // Only the path is compared. The query is part of `target`, so requests for different
            // pages all match.
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    QString fromOf(const NBFixture::RecordedRequest& request) const
    {
        return queryOf(request.target).value(QStringLiteral("from"));
    }

    // Runs the event loop until a request to the path has arrived.
    bool awaitRequest(const QByteArray& path, qsizetype count = 1)
    {
        // Counts all matching requests still on record, so a test that waits for a new one must
        // first clear the old ones or raise `count`.
        return waitUntil([&] { return requestsTo(path).size() >= count; });
    }

    std::unique_ptr<Nembra::Workspace> workspace;
};

} // namespace NBTest
