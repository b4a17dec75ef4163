// The inbox keeps each room's entries until one of their inputs changes. Over random courses of
// messages, receipts, answers, markers, bookkeeping, rules and time, the kept entries must equal what a
// workspace that never computed them before gives for the same state.
#include "tests/Nembra/Workspace/RoomFixture.h"
#include "tests/Support/FakeClock.h"

#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Workspace/InboxEntry.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using Nembra::WorkspaceProbe;

namespace {

// The archive step names !b:hs by its literal id, so that room has to stay in this list.
const QStringList rooms{QStringLiteral("!a:hs"), QStringLiteral("!b:hs"), QStringLiteral("!c:hs")};
const QString agent = QStringLiteral("@coder:hs");
const QString person = QStringLiteral("@bob:hs");
constexpr qint64 t0 = 1'767'258'000'000; // the fake clock's start

QString requestID(QRandomGenerator& random)
{
    // Only R0, R1 and R2 exist, so requests, receipts, answers and bookkeeping keys often meet on
    // the same id. With a wide range they would hardly ever match.
    return QStringLiteral("R%1").arg(random.bounded(3));
}

// A random message: chatter, a request, a receipt, the user's answer or a mention, by someone.
QString content(QRandomGenerator& random, const QString& room, qint64 now)
{
    // Half the messages get a deadline 1 to 59 seconds ahead, as the upper bound is excluded. The
    // clock moves by 1 to 19 seconds at a time, so deadlines do pass within a course.
    const QString expiry = random.bounded(2) ? QStringLiteral(R"(,"expires_at":%1)").arg(now + random.bounded(1, 60) * 1000)
                                             : QString();
    // The values 5 and 6 both fall to the default, so about two messages in seven are plain
    // chatter. Each result is a key with its value and no outer braces, ready to be put into a
    // content object.
    switch (random.bounded(7)) {
    case 0:
        return QStringLiteral(R"("dir.iruzud.approval":{"version":1,"status":"pending","runtime":"codex","request_id":"%1",)"
                              R"("context_id":"C","tool_name":"shell","parameters":{"command":"ls"}%2})")
            .arg(requestID(random), expiry);
    // A receipt repeats runtime and context but not the word pending. It may name a request that
    // was never made, which the inbox has to bear as well.
    case 1:
        return QStringLiteral(R"("dir.iruzud.approval":{"version":1,"request_id":"%1","runtime":"codex","context_id":"C",)"
                              R"("status":"%2"})")
            .arg(requestID(random), random.bounded(2) ? QStringLiteral("approved") : QStringLiteral("rejected"));
    case 2:
        return QStringLiteral(R"("dez.udizir.answer":{"kind":"tool_approval","confirmation_id":"%1","answer":"approved",)"
                              R"("agent_id":"@coder:hs","context_id":"C"})")
            .arg(requestID(random));
    // Questions draw from the same three ids as approvals, so the two kinds also meet under one id
    // and must be kept apart.
    case 3:
        return QStringLiteral(R"("dir.iruzud.run":{"version":"1","blocks":[{"type":"confirmation","confirmation_id":"%1",)"
                              R"("status":"pending","questions":[{"id":"q","question":"继续？"}]%2}]})")
            .arg(requestID(random), expiry);
    case 4:
        return QStringLiteral(R"("m.mentions":{"user_ids":["@me:hs"]})");
    default:
        return QStringLiteral(R"("note":"%1")").arg(room);
    }
}

// A workspace with three rooms and a seeded generator that makes all the choices. The same seed
// gives the same course in the same build, so a reported failure can be run again.
struct Course : NBTest::RoomFixture {
    explicit Course(quint32 seed) : random(seed)
    {
        // The clock's member initializer has run before this body, so the pointer is already set
        // although the member is declared further down.
        w.setClock(clock);
        workers({R"({"name":"coder","matrixUserID":"@coder:hs"})"});
        profile(QStringLiteral("me"));
        for (const QString& room : rooms)
            join(room, room, {{me, QStringLiteral("我")}, {agent, QStringLiteral("Coder")}, {person, QStringLiteral("Bob")}});
    }

    QString key(const QString& room) const
    {
        // The request id is drawn anew on each call, so callers keep the result in a variable when
        // they need the same key twice.
        return QStringLiteral("approval/%1/@coder:hs/codex/C/R%2").arg(room).arg(random.bounded(3));
    }

    // One random change of the workspace's state.
    void step()
    {
        const QString room = rooms.at(random.bounded(qsizetype(rooms.size())));
        const qint64 now = clock->now().toMSecsSinceEpoch();
        // Four values of ten add a message, and each of the others changes one different input of
        // the inbox. A new input needs a case here, or the courses never show whether a change of
        // it is noticed.
        switch (random.bounded(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // The sender is independent of the content, so there are also requests from a person
            // and answers from the agent, which must not be taken for real ones.
            const QString senders[] = {agent, me, person};
            const QString id = QStringLiteral("$e%1").arg(++made);
            const QString body = content(random, room, now);
            editRoom(room, [&](NBCore::ChatRoom& chat) {
                // The time lies 0 to 4 seconds back, so messages can share a time or arrive out of
                // order.
                chat.ingest({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                    QStringLiteral(R"({"event_id":"%1","sender":"%2","type":"m.room.message","origin_server_ts":%3,)"
                                   R"("content":{"msgtype":"m.text","body":"b",%4}})")
                        .arg(id, senders[random.bounded(3)])
                        .arg(now - random.bounded(5) * 1000)
                        .arg(body)
                        .toUtf8()
                        .constData()))});
            });
            // The inbox works on the feed, so the new message has to be brought into it before the
            // step ends.
            w.rebuild(room);
            break;
        }
        case 4: {
            // The marker is taken away in one case of four, and also when the room is empty.
            // Emptiness is tested first, so the draw from the list never runs with a size of 0.
            const QList<NBCore::ChatMessage> messages = w.feeds().value(room).messages;
            QHash<QString, QString> markers = w.markers();
            if (messages.isEmpty() || random.bounded(4) == 0)
                markers.remove(room);
            else
                markers.insert(room, messages.at(random.bounded(messages.size())).id());
            WorkspaceProbe::setMarkers(w, markers);
            break;
        }
        case 5: {
            QSet<QString> submitting = w.submitting();
            const QString chosen = key(room);
            // remove() tells whether the key was there: a present key is dropped and a missing one
            // added. Answers thus both start and finish in the course of a run.
            if (!submitting.remove(chosen))
                submitting.insert(chosen);
            WorkspaceProbe::setSubmitting(w, submitting);
            break;
        }
        case 6: {
            QHash<QString, Nembra::Workspace::AnswerAttempt> attempts = w.attempts();
            const QString chosen = key(room);
            // The same switch as above, for failed or unfinished attempts. The key may belong to
            // no request at all.
            if (!attempts.remove(chosen))
                attempts.insert(chosen, {NBCore::JSONObject(), QStringLiteral("T")});
            WorkspaceProbe::setAttempts(w, attempts);
            break;
        }
        case 7:
            // About one time in three !b:hs is archived; otherwise the archive is emptied, so the
            // room also comes back.
            archived(random.bounded(3) ? QList<const char*>{} : QList<const char*>{R"({"room_id":"!b:hs"})"});
            break;
        case 8:
            // In one case of four the agent disappears from the workers. Its messages stay, but
            // nothing in the rooms themselves changes, so the entries have to follow the workers
            // too.
            workers(random.bounded(4) ? QList<const char*>{R"({"name":"coder","matrixUserID":"@coder:hs"})"}
                                      : QList<const char*>{});
            break;
        default: {
            // Half the time an edit of one of the room's messages, by its sender, which changes a
            // message in place, maybe long before the newest.
            const QList<NBCore::ChatMessage> messages = w.feeds().value(room).messages;
            // An empty room has nothing to edit, so the step moves the time instead of being lost.
            // Both ways out leave the step before the edit.
            if (messages.isEmpty() || random.bounded(2)) {
                clock->advance(random.bounded(1, 20) * 1000);
                break;
            }
            // The reference points into the local copy of the list and stays valid while the room
            // is being changed.
            const NBCore::ChatMessage& edited = messages.at(random.bounded(messages.size()));
            const QString body = content(random, room, now);
            editRoom(room, [&](NBCore::ChatRoom& chat) {
                // The new content is drawn afresh, so an edit can turn a request into chatter or
                // chatter into a request. The event id takes its number from the same counter as
                // new messages and so stays unique.
                chat.ingest({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
                    QStringLiteral(R"({"event_id":"$e%1","sender":"%2","type":"m.room.message","origin_server_ts":%3,)"
                                   R"("content":{"msgtype":"m.text","body":"* b","m.new_content":{"msgtype":"m.text",)"
                                   R"("body":"b",%4},"m.relates_to":{"rel_type":"m.replace","event_id":"%5"}}})")
                        .arg(++made)
                        .arg(edited.sender())
                        .arg(now)
                        .arg(body, edited.id())
                        .toUtf8()
                        .constData()))});
            });
            w.rebuild(room);
            break;
        }
        }
    }

    // Mutable because key() is const and still has to draw a number.
    mutable QRandomGenerator random;
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    // Counts new messages and edits together; a repeated event id would name two different events.
    int made = 0;
};

// The same state in a workspace that computes everything for the first time.
std::unique_ptr<Nembra::Workspace> fresh(Course& course, const std::shared_ptr<NBTest::FakeClock>& clock)
{
    // The copy starts without kept entries. Each input the inbox reads has to be carried over
    // below; one left out makes the two sides differ even when the kept entries are right.
    std::unique_ptr<Nembra::Workspace> copy = course.make(false);
    Nembra::Workspace& w = course.w;
    // Set before any state is copied, so deadlines are judged by the given clock from the start.
    copy->setClock(clock);
    WorkspaceProbe::setSignedSession(*copy, w.signedSession());
    WorkspaceProbe::setProfile(*copy, w.profile());
    WorkspaceProbe::setWorkers(*copy, w.workers());
    WorkspaceProbe::setArchived(*copy, w.archived());
    WorkspaceProbe::setMarkers(*copy, w.markers());
    WorkspaceProbe::setSubmitting(*copy, w.submitting());
    WorkspaceProbe::setAttempts(*copy, w.attempts());
    WorkspaceProbe::setSubmitted(*copy, w.submitted());
    // Copies the rooms as a whole. The feeds are not copied but built from them in the loop that
    // follows, so this has to come first.
    copy->editMatrix([&](NBCore::MatrixState& matrix) { matrix = w.matrix(); });
    for (const QString& room : rooms)
        copy->rebuild(room);
    return copy;
}

// Compares through text, so a failure shows the entries themselves. Id, read state, message, title
// and detail are covered; a new field of an entry is not compared until it is added here. All
// values are filled in by one call, so a percent sign in a title does no harm.
QStringList described(const QList<Nembra::InboxEntry>& entries)
{
    QStringList lines;
    for (const Nembra::InboxEntry& entry : entries)
        lines.append(QStringLiteral("%1 %2 %3 %4 | %5").arg(entry.id(), entry.unread ? u"unread" : u"read",
                                                             entry.message.id(), entry.title, entry.detail));
    return lines;
}

TEST(InboxCache, KeptEntriesEqualAFreshComputationOverRandomCourses)
{
    // Counts the entries seen. Two empty lists are equal as well, so without this count the
    // comparison could pass without having compared anything.
    qsizetype listed = 0;
    // Twelve courses of 60 steps over three rooms give 2160 comparisons.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        Course course(seed);
        // A clock of its own for the fresh copy, so that its timers never fire the course's.
        for (int i = 0; i < 60; ++i) {
            // The inbox is asked after every single step, so the entries are kept from the state
            // just before the next change. Asking only at the end would compute them once and test
            // no keeping at all.
            course.step();
            // Starts at the course's present time, because a deadline has to be open or past on
            // both sides alike.
            auto copyClock = std::make_shared<NBTest::FakeClock>(course.clock->now());
            const std::unique_ptr<Nembra::Workspace> copy = fresh(course, copyClock);
            for (const QString& room : rooms) {
                // Asked of every room, also those the step did not touch, so a change that wrongly
                // leaks into another room shows up too.
                const QList<Nembra::InboxEntry> kept = course.w.inbox(room);
                listed += kept.size();
                // Stops at the first difference; the seed, step and room in the message say where
                // to look.
                ASSERT_EQ(described(kept), described(copy->inbox(room)))
                    << "seed " << seed << ", step " << i << ", room " << room.toStdString();
            }
        }
    }
    // The courses reached entries at all.
    EXPECT_GT(listed, 100);
}

} // namespace
