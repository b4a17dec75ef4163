/*
 * Decodes Matrix sync replies and history pages from literal, generated and recorded JSON, and
 * checks what comes out. Two routes lead to a SyncResponse: decoding records from a JSON tree, and
 * reading the reply's text directly, copied or in place, with the events decoded in ranges by a
 * callback. The helpers run one text through these routes and compare the results with each other
 * or with Qt's own parser. The later tests look at how contents are held: as receipt entries, as
 * member texts or as shared members. Those check that the compact form gives the same answers as
 * plain JSON, and that editing one copy of an event leaves the others alone.
 */
#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"
#include "tests/Support/ReferenceJSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace NBCore;
using NBTest::json;

namespace {

// Takes the route through the JSON tree: the text becomes a JSON value first and the records are
// decoded from that. Tests that call SyncResponse::parse instead take the route that reads the
// text. A DecodeError passes through to the caller.
SyncResponse sync(const char* text)
{
    return Decoding::decode<SyncResponse>(json(text));
}

} // namespace

TEST(SyncResponse, DecodesPresentPartsOnly)
{
    // The smallest reply that decodes: next_batch alone, with the other parts left as empty
    // optionals.
    const SyncResponse minimal = sync(R"({"next_batch": "s1"})");
    EXPECT_EQ(minimal.next_batch, "s1");
    EXPECT_FALSE(minimal.rooms);
    EXPECT_FALSE(minimal.account_data);

    // A null part reads as an absent one and is no error.
    EXPECT_FALSE(sync(R"({"next_batch": "s1", "rooms": null})").rooms);
    // An empty object is different from an absent one: join is present and holds no rooms. Code
    // that tests the optional must not take the two for the same.
    const SyncResponse emptyJoin = sync(R"({"next_batch": "s1", "rooms": {"join": {}}})");
    ASSERT_TRUE(emptyJoin.rooms && emptyJoin.rooms->join);
    EXPECT_TRUE(emptyJoin.rooms->join->isEmpty());

    // Mixes given, null and missing fields in one room. The four values under leave are an object,
    // a text, a number and null, because whatever stands for a left room is accepted.
    const SyncResponse full = sync(R"({"next_batch": "s2", "rooms": {
        "join": {"!a": {"timeline": {"events": [], "limited": null, "prev_batch": "p"},
                        "unread_notifications": {"notification_count": 3}}},
        "leave": {"!l1": {}, "!l2": "x", "!l3": 5, "!l4": null}}})");
    // value() returns by value; binding the result to a const reference keeps that temporary alive
    // to the end of the test.
    const SyncResponse::JoinedRoom& room = full.rooms->join->value("!a");
    // Tests the optional itself: limited was null in the text, so it holds nothing, as
    // highlight_count does, which was not in the text at all.
    EXPECT_FALSE(room.timeline->limited);
    EXPECT_EQ(room.timeline->prev_batch, "p");
    EXPECT_EQ(room.unread_notifications->notification_count, 3);
    EXPECT_FALSE(room.unread_notifications->highlight_count);
    // All four left rooms count, also those whose value is no object.
    EXPECT_EQ(full.rooms->leave->size(), 4);
}

TEST(SyncResponse, FailsWithoutItsOwnRequiredShape)
{
    // Each text breaks the envelope in one place, and that fails the whole reply, unlike a bad
    // event inside a list. The counts must be integers that fit qint64: 2.5 has a fraction, and
    // 1e19 is above the largest value, about 9.2e18.
    const char* cases[] = {
        R"({})",
        R"({"next_batch": 5})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": []}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"unread_notifications": {"notification_count": 2.5}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"unread_notifications": {"highlight_count": 1e19}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": {}}}}}})",
        R"({"next_batch": "s", "rooms": {"invite": []}})",
    };
    for (const char* text : cases)
        EXPECT_THROW(sync(text), DecodeError) << text;
    // Text cut off in the middle must give the same exception type as a wrong shape, so that a
    // caller needs one handler for both.
    EXPECT_THROW(SyncResponse::parse("{\"next_batch\": "), DecodeError);
}

// One malformed event must not hold up the whole reply: the sync loop would retry the same token for ever.
TEST(SyncResponse, DropsUndecodableEventsInEveryList)
{
    // Puts bad events beside good ones in each list. An event goes when it has no type or no
    // content, when its content is no object, when a field has the wrong type (origin_server_ts as
    // "noon"), or when it is no object at all, such as 7 or null.
    const SyncResponse response = sync(R"({"next_batch": "s9",
        "account_data": {"events": [{"type": "m.direct"}, {"type": "m.direct", "content": {}}]},
        "rooms": {
          "join": {"!a": {
            "state": {"events": [{"type": "m.room.name", "content": {"name": "A"}, "state_key": ""}, 7]},
            "timeline": {"events": [{"type": "m.room.message", "event_id": "$bad"},
                                    {"type": "m.room.message", "event_id": "$good", "content": {"body": "hi"}},
                                    {"type": "m.room.message", "content": {}, "origin_server_ts": "noon"}]},
            "ephemeral": {"events": [{"content": {}}]},
            "account_data": {"events": [{"type": "m.fully_read", "content": {"event_id": "$good"}}, null]}}},
          "invite": {"!i": {"invite_state": {"events": [{"type": "m.room.member", "content": 1},
                                                        {"type": "m.room.name", "content": {"name": "I"}}]}}}}})");
    EXPECT_EQ(response.next_batch, "s9");
    EXPECT_EQ(response.account_data->events->size(), 1);
    const SyncResponse::JoinedRoom& room = response.rooms->join->value("!a");
    EXPECT_EQ(room.state->events->size(), 1);
    // Asserted, since the next line indexes the list. Of the three timeline events only the middle
    // one has a content object and well-typed fields.
    ASSERT_EQ(room.timeline->events->size(), 1);
    EXPECT_EQ(room.timeline->events->at(0).event_id(), "$good");
    // The single ephemeral event has no type and is dropped. The list stays present and empty; it
    // does not turn into an absent one.
    EXPECT_TRUE(room.ephemeral->events->isEmpty());
    EXPECT_EQ(room.account_data->events->size(), 1);
    EXPECT_EQ(response.rooms->invite->value("!i").invite_state->events->size(), 1);

    // A history page drops events by the same rule: the first chunk entry has no content and the
    // state entry has no type. The page still decodes, with end absent.
    const MessagePage page = Decoding::decode<MessagePage>(json(R"({"chunk": [{"type": "x"},
        {"type": "m.room.message", "content": {}, "event_id": "$p"}], "state": [{"content": {}}]})"));
    EXPECT_EQ(page.chunk->size(), 1);
    EXPECT_TRUE(page.state->isEmpty());
    EXPECT_FALSE(page.end);
}

TEST(SyncResponse, AvatarChanged)
{
    // Builds a membership event as text. The content is pasted in as raw JSON, so it must be valid
    // by itself. Passing both arguments in one arg() call replaces the places in a single pass, so
    // a percent sign in the first could not be taken for a marker.
    const auto member = [](const char* stateKey, const char* content) {
        return QStringLiteral(R"({"type": "m.room.member", "state_key": "%1", "content": %2})")
            .arg(QString::fromUtf8(stateKey), QString::fromUtf8(content));
    };
    // Wraps the events in a reply; an empty string leaves that list empty. Each reply also carries
    // an invite in which @me:x has a different picture, so the cases that expect false prove as
    // well that invite state does not count as a change.
    const auto reply = [](const QString& stateEvent, const QString& timelineEvent) {
        return QStringLiteral(R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": [%1]},
            "timeline": {"events": [%2]}}}, "invite": {"!i": {"invite_state": {"events": [%3]}}}}})")
            .arg(stateEvent, timelineEvent,
                 QStringLiteral(R"({"type": "m.room.member", "state_key": "@me:x",
                     "content": {"membership": "join", "avatar_url": "mxc://x/invite"}})"));
    };
    const std::optional<QString> current = QStringLiteral("mxc://x/old");
    struct Case {
        const char* name;
        QString state;
        QString timeline;
        std::optional<QString> current;
        bool expected;
    };
    // A join without avatar_url means that the picture was removed, while a leave without one says
    // nothing about it, though both lack the field. A number in avatar_url reads as no picture, so
    // with no current picture nothing has changed.
    const Case cases[] = {
        {"another user", member("@you:x", R"({"membership": "join", "avatar_url": "mxc://x/new"})"), "", current, false},
        {"a leave", "", member("@me:x", R"({"membership": "leave"})"), current, false},
        {"same avatar", "", member("@me:x", R"({"membership": "join", "avatar_url": "mxc://x/old"})"), current, false},
        {"avatar removed", "", member("@me:x", R"({"membership": "join"})"), current, true},
        {"no avatar before or after", "", member("@me:x", R"({"membership": "join"})"), std::nullopt, false},
        {"new avatar in state only", member("@me:x", R"({"membership": "join", "avatar_url": "mxc://x/new"})"), "",
         current, true},
        {"non-text avatar counts as none", "", member("@me:x", R"({"membership": "join", "avatar_url": 3})"),
         std::nullopt, false},
    };
    // The replies go through the text reader here; the last check below takes the tree route.
    for (const Case& c : cases) {
        const SyncResponse response = SyncResponse::parse(reply(c.state, c.timeline).toUtf8());
        EXPECT_EQ(response.avatarChanged(QStringLiteral("@me:x"), c.current), c.expected) << c.name;
    }
    // With no rooms in the reply there is no member event to compare, so the answer is false even
    // though a current picture is given.
    EXPECT_FALSE(sync(R"({"next_batch": "s"})").avatarChanged(QStringLiteral("@me:x"), current));
}

namespace {

// Everything a decoded reply holds, written out, so that two decodings can be compared whole.
JSONValue written(const std::optional<QList<MatrixEvent>>& events)
{
    // Absent and empty must come out differently, or a reader that confused them would pass: an
    // absent list becomes a text, an empty one an empty array.
    if (!events)
        return JSONValue(QStringLiteral("absent"));
    JSONArray array;
    for (const MatrixEvent& event : *events)
        array.append(event.toJSON());
    return array;
}

// Adds a third state on top of the list's two: no batch at all, a batch without an events list,
// and a batch with one.
JSONValue written(const std::optional<EventBatch>& batch)
{
    return batch ? written(batch->events) : JSONValue(QStringLiteral("no batch"));
}

// Serves the optionals that have no overload of their own, here the text prev_batch and the flag
// limited. The overloads for lists, batches and qint64 are not templates, so they win over this
// one for their types.
template <typename T>
JSONValue written(const std::optional<T>& value)
{
    return value ? JSONValue(*value) : JSONValue(QStringLiteral("absent"));
}

// Being no template, this overload is the one picked for the two notification counts.
JSONValue written(const std::optional<qint64>& value)
{
    return value ? JSONValue(*value) : JSONValue(QStringLiteral("absent"));
}

// Writes the reply part by part into one JSON object. A new field of SyncResponse must be added
// here too, or the comparisons below will not notice when two readings disagree on it.
JSONObject written(const SyncResponse& response)
{
    JSONObject out{{"next_batch", response.next_batch}, {"account_data", written(response.account_data)}};
    // A reply without rooms gets no room keys at all, while one whose rooms object lacks join,
    // invite and leave gets all three as null, so the two stay apart.
    if (!response.rooms)
        return out;
    JSONObject join;
    // An absent join becomes an empty hash so that the loop can run either way; the difference is
    // put back when join is added to the output.
    const QHash<QString, SyncResponse::JoinedRoom> joinedRooms = response.rooms->join.value_or(QHash<QString, SyncResponse::JoinedRoom>());
    for (auto room = joinedRooms.cbegin(); room != joinedRooms.cend(); ++room) {
        const SyncResponse::JoinedRoom& joined = room.value();
        JSONObject timeline;
        // An absent timeline is written as null further down. A present one whose fields are all
        // missing is written as an object of "absent" texts, so the two do not compare equal.
        if (joined.timeline)
            timeline = JSONObject{{"events", written(joined.timeline->events)},
                                  {"prev_batch", written(joined.timeline->prev_batch)},
                                  {"limited", written(joined.timeline->limited)}};
        JSONObject unread;
        if (joined.unread_notifications)
            unread = JSONObject{{"notification_count", written(joined.unread_notifications->notification_count)},
                                {"highlight_count", written(joined.unread_notifications->highlight_count)}};
        // The same null-or-object rule holds for the timeline and the unread counts, while the
        // batches mark their absence themselves through written().
        join.insert(room.key(), JSONObject{{"state", written(joined.state)},
                                           {"timeline", joined.timeline ? JSONValue(timeline) : JSONValue()},
                                           {"ephemeral", written(joined.ephemeral)},
                                           {"account_data", written(joined.account_data)},
                                           {"unread", joined.unread_notifications ? JSONValue(unread) : JSONValue()}});
    }
    JSONObject invite;
    if (response.rooms->invite) {
        for (auto room = response.rooms->invite->cbegin(); room != response.rooms->invite->cend(); ++room)
            invite.insert(room.key(), written(room.value().invite_state));
    }
    // Left rooms are kept as plain JSON values, so they go in unchanged and are compared whole.
    JSONObject leave;
    if (response.rooms->leave) {
        for (auto room = response.rooms->leave->cbegin(); room != response.rooms->leave->cend(); ++room)
            leave.insert(room.key(), room.value());
    }
    // Null stands for a part that the reply did not have, an empty object for one that it had with
    // nothing in it.
    out.insert("join", response.rooms->join ? JSONValue(join) : JSONValue());
    out.insert("invite", response.rooms->invite ? JSONValue(invite) : JSONValue());
    out.insert("leave", response.rooms->leave ? JSONValue(leave) : JSONValue());
    return out;
}

// Each range on a thread of its own, the threads started last range first.
void onThreads(qsizetype count, const std::function<void(qsizetype, qsizetype)>& work)
{
    // Starts one thread for each range, so count threads run at once; starting from the back makes
    // it likely that later ranges finish before earlier ones.
    std::vector<std::thread> threads;
    // The thread borrows work by reference, which holds because all threads are joined before this
    // function returns. The range is copied, as the loop changes it. Work must not let an
    // exception out: one that leaves a std::thread's function ends the program.
    for (qsizetype range = count - 1; range >= 0; --range)
        threads.emplace_back([&work, range] { work(range, range + 1); });
    // The caller may use the results as soon as this returns, so each thread must have finished by
    // then.
    for (std::thread& thread : threads)
        thread.join();
}

// The ranges on the calling thread, in a scrambled order: odd ones from the back, then even ones.
void scrambled(qsizetype count, const std::function<void(qsizetype, qsizetype)>& work)
{
    // Starts at the highest odd range. With count 5 that is 3, so the order is 3, 1, 0, 2, 4; with
    // count 4 it is 3, 1, 0, 2. With count 1 the start is -1 and this loop does nothing.
    for (qsizetype range = count - 1 - (count % 2 == 0 ? 0 : 1); range > 0; range -= 2)
        work(range, range + 1);
    // Range 0 and the other even ones follow, so each range runs exactly once. With count 0
    // neither loop runs.
    for (qsizetype range = 0; range < count; range += 2)
        work(range, range + 1);
}

using Reading = std::pair<const char*, std::function<SyncResponse()>>;

// The reply read from its text, copied or where it lies in a body with room past its end (with a parser
// prepared for its length or not), and with its events decoded side by side or out of order.
std::vector<Reading> everyReading(const QByteArray& text)
{
    // The readings run after this function has returned, so the lambdas share ownership of the
    // body. The three that read in place use the same buffer, one after the other.
    auto body = std::make_shared<QByteArray>(text);
    // Asking for more capacity also gives the body a buffer of its own, apart from the one it
    // shared with the text.
    body->reserve(text.size() + 64);
    return {
        {"copied", [text] { return SyncResponse::parse(text); }},
        {"in place", [body] { return SyncResponse::parseBody(*body); }},
        {"on threads", [body] { return SyncResponse::parseBody(*body, onThreads); }},
        {"with its parser prepared",
         [body] {
             // The preparation is made from the length alone, before the text is looked at. It is
             // held in a local so that it lives until parseBody has returned.
             const JSONReading::BodyPreparation readied = SyncResponse::prepareForBody(body->size());
             return SyncResponse::parseBody(*body, onThreads);
         }},
        {"scrambled", [text] { return SyncResponse::parse(text, scrambled); }},
    };
}

// Every reading must be exactly the reply its records decode from the JSON tree, or the same error.
void expectSameAsRecords(const QByteArray& text)
{
    // Holds a value when the tree route decoded the text; when that route failed it stays empty
    // and expectedError has the message. The checks below use it to tell the two outcomes apart.
    std::optional<JSONObject> expected;
    QString expectedError;
    try {
        // The yardstick: parse the text to a JSON tree, decode the records from it and write them
        // out.
        expected = written(Decoding::decode<SyncResponse>(JSONValue::parse(text)));
    } catch (const DecodeError& error) {
        expectedError = error.detail();
    }
    for (const auto& [how, reading] : everyReading(text)) {
        SCOPED_TRACE(how);
        try {
            const JSONObject read = written(reading());
            // Reached when the reading gave a reply. If the tree route had failed, this ends the
            // function before the next line could dereference an empty optional.
            ASSERT_TRUE(expected) << text.left(300).constData() << " decoded, expected " << qPrintable(expectedError);
            EXPECT_EQ(read, *expected) << text.left(300).constData();
        } catch (const DecodeError& error) {
            // Reached when the reading threw. The tree route must have failed too, and with the
            // same detail text, so a change to the wording of an error on one route has to be made
            // on the other.
            EXPECT_FALSE(expected) << text.left(300).constData() << " failed: " << qPrintable(error.detail());
            EXPECT_EQ(error.detail(), expectedError);
        }
    }
}

} // namespace

TEST(SyncResponse, ReadsTheReplyTextExactlyAsItsRecordsDecode)
{
    // Some cases turn on small details. 18446744073709551615 is the largest unsigned 64-bit
    // integer and does not fit a signed one. Where keys repeat, next_batch ends as "b", the event
    // whose last content is 4 is dropped, and the second "!a" replaces the first whole, so its
    // timeline is gone. The literal before body is split in two because b is a hex digit and would
    // otherwise be read as part of the \xBF escape.
    const char* cases[] = {
        // undecodable events of every list dropped, the rest kept
        R"({"next_batch": "s9",
            "account_data": {"events": [{"type": "m.direct"}, {"type": "m.direct", "content": {"@u": ["!a"]}}]},
            "rooms": {"join": {"!a": {
              "state": {"events": [{"type": "m.room.name", "content": {"name": "A"}, "state_key": ""}, 7, "x", null]},
              "timeline": {"events": [{"type": "m.room.message", "event_id": "$bad"},
                                      {"type": "m.room.message", "event_id": "$good", "content": {"body": "hi"}},
                                      {"type": "m.room.message", "content": {}, "origin_server_ts": "noon"},
                                      {"type": "m.room.message", "content": {}, "sender": 5},
                                      {"type": "m.room.message", "content": {}, "state_key": true},
                                      {"type": "m.room.message", "content": {}, "redacts": {}},
                                      {"type": "m.room.message", "content": {}, "room_id": []},
                                      {"type": "m.room.message", "content": {}, "event_id": 1},
                                      {"type": "m.room.message", "content": {}, "unsigned": "u"},
                                      {"type": 3, "content": {}}, {"type": "x", "content": []},
                                      {"type": null, "content": {}}, {"type": "x", "content": null}],
                           "prev_batch": "p", "limited": false},
              "ephemeral": {"events": [{"content": {}}, {"type": "m.receipt", "content": {"$good": {"m.read": {"@b": {"ts": 5}}}}}]},
              "account_data": {"events": [{"type": "m.fully_read", "content": {"event_id": "$good"}}, null]},
              "unread_notifications": {"notification_count": 3, "highlight_count": null}}},
              "invite": {"!i": {"invite_state": {"events": [{"type": "m.room.member", "content": 1},
                                                          {"type": "m.room.name", "content": {"name": "I"}}]}},
                         "!j": {}},
              "leave": {"!l1": {}, "!l2": "x", "!l3": 5, "!l4": null}}})",
        // every field of an event, nulls as absent, numbers of every form, unsigned of any value
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"events": [
            {"type": "m.room.message", "event_id": "$1", "sender": "@a:x", "origin_server_ts": 1700000000000,
             "state_key": null, "redacts": "$0", "room_id": "!a", "content": {"n": 1.5, "big": 18446744073709551615,
             "neg": -3, "t": true, "f": false, "z": null, "list": [1, "a", {"k": []}]},
             "unsigned": {"transaction_id": {"t": 1}, "redacted_because": null, "age": 5}},
            {"type": "m.room.redaction", "event_id": "$2", "content": {}, "origin_server_ts": 1.5e3,
             "unsigned": {"transaction_id": "txn", "redacted_because": {"type": "m.room.redaction"}}},
            {"type": "m.room.message", "event_id": null, "sender": null, "content": {}, "unsigned": null}]}}}}})",
        // a repeated key keeps its last value, at every level
        R"({"next_batch": "a", "next_batch": "b", "rooms": {"join": {"!a": {"timeline": {"events": [
            {"type": 5, "type": "m.room.message", "content": {"body": "x", "body": "y"}, "sender": "@a", "sender": null},
            {"type": "m.room.message", "content": {}, "content": 4}]}}, "!a": {"state": {"events": []}}}}})",
        // byte-order marks and escapes are content
        "{\"next_batch\": \"\xEF\xBB\xBFs\", \"rooms\": {\"join\": {\"\xEF\xBB\xBF!a\": {\"timeline\": {\"events\": ["
        "{\"type\": \"\xEF\xBB\xBFm.room.message\", \"sender\": \"\\u0040a\", \"content\": {\"\xEF\xBB\xBF" "body\": "
        "\"\xEF\xBB\xBFhi \\ud83d\\ude00\", \"type\": \"\xEF\xBB\xBFm\"}}]}}}}}",
        // texts the fast parser refuses, and envelopes that fail
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"events": [
            {"type": "m.room.message", "content": {"body": "\ud800", "n": 123456789012345678901234567890}}]}}}}})",
        R"({})",
        R"([])",
        R"("s")",
        R"({"next_batch": 5})",
        R"({"next_batch": null})",
        R"({"next_batch": "s", "rooms": []})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": null}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": []}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"events": {}}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"prev_batch": 1}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"limited": "yes"}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"unread_notifications": {"notification_count": 2.5}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"unread_notifications": {"highlight_count": 1e19}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"unread_notifications": {"highlight_count": "1"}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": {}}}}}})",
        R"({"next_batch": "s", "rooms": {"join": {"!a": {"ephemeral": 1}}}})",
        R"({"next_batch": "s", "rooms": {"invite": []}})",
        R"({"next_batch": "s", "rooms": {"invite": {"!i": {"invite_state": []}}}})",
        R"({"next_batch": "s", "rooms": {"leave": 1}})",
        R"({"next_batch": "s", "account_data": []})",
        R"({"next_batch": )",
        "",
    };
    // Cases that fail are as useful here as those that decode, since expectSameAsRecords compares
    // the errors as well.
    for (const char* text : cases)
        expectSameAsRecords(QByteArray(text));
    // A real reply adds sizes and mixtures of events that the short texts do not reach.
    expectSameAsRecords(NBTest::readFile(NBTest::sharedFixturePath(QStringLiteral("matrix/real-initial-sync.json"))));
}

namespace {

// Every reading of the reply, the records decoded from its JSON tree among them, holds what Qt's parser
// reads in the same text.
void expectSameAsReference(const QByteArray& text)
{
    // Qt's parser gives a result that owes nothing to NBCore's own JSON code, so a mistake that
    // the tree route and the text route have in common still shows.
    const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(text);
    // Needs a text that Qt accepts as an object. Replies that are meant to fail belong in
    // expectSameAsRecords.
    ASSERT_TRUE(reference && reference->isObject()) << text.left(300).constData();
    std::vector<Reading> readings = everyReading(text);
    // The tree route is the yardstick in expectSameAsRecords; here it is one more reading under
    // test.
    readings.emplace_back("from the JSON tree", [text] { return Decoding::decode<SyncResponse>(JSONValue::parse(text)); });
    for (const auto& [how, reading] : readings) {
        // replyDifference describes what differs, and an empty result means that nothing does.
        const QString difference = NBTest::ReferenceJSON::replyDifference(reading(), reference->toObject());
        EXPECT_TRUE(difference.isEmpty()) << how << ": " << qPrintable(difference);
    }
}

// The id and the content are pasted in without escaping: the id must need none, and the content
// must be JSON text already.
QByteArray messageEvent(const char* id, const QByteArray& content)
{
    return R"({"type":"m.room.message","event_id":")" + QByteArray(id) + R"(","sender":"@a:s","content":)" + content + '}';
}

} // namespace

// Contents crafted so that their texts lie in the parser's buffer as another content's do: a key that holds
// the other texts with their lengths. Neither stands in for the other, in one room or across rooms, as
// message contents, member contents or receipts.
TEST(SyncResponse, CraftedContentsNeverStandInForOthers)
{
    // One key made to look like a run of stored texts. After body comes a NUL, then four bytes
    // that read 2, the length of "hi", lowest byte first; after hi come a NUL and 7, the length of
    // "msgtype". A comparison of raw bytes alone could take it for the real content in the next
    // line.
    const QByteArray crafted = R"({"body\u0000\u0002\u0000\u0000\u0000hi\u0000\u0007\u0000\u0000\u0000msgtype":"m.text"})";
    const QByteArray real = R"({"body":"hi","msgtype":"m.text"})";
    const QByteArray oneRoom = R"({"next_batch":"s","rooms":{"join":{"!a":{"timeline":{"events":[)" + messageEvent("$crafted", crafted)
        + ',' + messageEvent("$real", real) + "]}}}}}";
    const SyncResponse read = SyncResponse::parse(oneRoom);
    const QList<MatrixEvent> events = *read.rooms->join->value("!a").timeline->events;
    ASSERT_EQ(events.size(), 2);
    // The real content comes second, after the crafted one, so anything remembered from the first
    // would show up here.
    EXPECT_EQ(events.at(1).content().string(u"body"), QStringLiteral("hi"));
    // The crafted content has a single member. Its key begins with body but is longer, so a lookup
    // of body must find nothing.
    EXPECT_EQ(events.at(0).content().size(), 1);
    EXPECT_FALSE(events.at(0).content().contains(u"body"));

    const QByteArray member = R"({"membership":"join","displayname":"Bob"})";
    // The same trick in a value: the membership text runs on through 11, the length of
    // "displayname", and 3, the length of "Bob".
    const QByteArray craftedMember = R"({"membership":"join\u0000\u000b\u0000\u0000\u0000displayname\u0000\u0003\u0000\u0000\u0000Bob"})";
    const QByteArray stateOf = R"({"type":"m.room.member","state_key":"@b:s","sender":"@b:s","content":)";
    const QByteArray receipt = R"({"$e":{"m.read":{"@b:s":{"ts":1}}}})";
    const QByteArray craftedReceipt = R"({"$e\u0000\u0006\u0000\u0000\u0000m.read":{"@b:s":{"ts":1}}})";
    // The order is varied because whichever content comes first might be taken for the later one:
    // crafted first, real first, in two rooms, then as members and receipts. In the last reply $1
    // and $2 hold the same letters split differently between keys and values, and $3 and $4 differ
    // only in their last text.
    const QByteArray replies[] = {
        oneRoom,
        R"({"next_batch":"s","rooms":{"join":{"!a":{"timeline":{"events":[)" + messageEvent("$real", real)
            + ',' + messageEvent("$crafted", crafted) + "]}}}}}",
        R"({"next_batch":"s","rooms":{"join":{"!a":{"timeline":{"events":[)" + messageEvent("$crafted", crafted)
            + R"(]}},"!b":{"timeline":{"events":[)" + messageEvent("$real", real) + "]}}}}}",
        R"({"next_batch":"s","rooms":{"join":{"!a":{"state":{"events":[)" + stateOf + craftedMember + "}," + stateOf + member
            + R"(}]},"ephemeral":{"events":[{"type":"m.receipt","content":)" + craftedReceipt
            + R"(},{"type":"m.receipt","content":)" + receipt + "}]}}}}}",
        R"({"next_batch":"s","rooms":{"join":{"!a":{"timeline":{"events":[)" + messageEvent("$1", R"({"a":"b\u0000\u0001\u0000\u0000\u0000c","d":"e"})")
            + ',' + messageEvent("$2", R"({"a":"b","c":"d\u0000\u0001\u0000\u0000\u0000e"})") + ','
            + messageEvent("$3", R"({"a":"1","b":"2","c":"3","d":"4"})") + ',' + messageEvent("$4", R"({"a":"1","b":"2","c":"3","d":"5"})")
            + "]}}}}}",
    };
    for (const QByteArray& reply : replies)
        expectSameAsReference(reply);
    // The recorded reply is checked against Qt's parser too, not just against NBCore's own
    // records.
    expectSameAsReference(NBTest::readFile(NBTest::sharedFixturePath(QStringLiteral("matrix/real-initial-sync.json"))));
}

TEST(SyncResponse, EventsDecodedInChunksComeBackInOrder)
{
    // One room's state far longer than a chunk, with undecodable events scattered through it, a timeline
    // that starts mid-chunk, and a second room, an invite and the account's data beside it.
    QByteArray state;
    // Of the 1,500 events 28 cannot be decoded: 16 have a text as content (positions 5, 102, 199
    // and so on) and 12 have no type (7, 138, 269 and so on). The two series never meet below
    // 1,500, so 1,472 events remain. Senders and names repeat after 40, so equal member contents
    // turn up throughout the array.
    for (int at = 0; at < 1'500; ++at) {
        if (!state.isEmpty())
            state += ',';
        if (at % 97 == 5)
            state += R"({"type":"m.room.member","state_key":"@bad:s","content":"not an object"})";
        else if (at % 131 == 7)
            state += R"({"content":{"membership":"join"}})";
        else
            state += R"({"type":"m.room.member","event_id":"$m)" + QByteArray::number(at) + R"(","sender":"@u)"
                + QByteArray::number(at % 40) + R"(:s","state_key":"@u)" + QByteArray::number(at % 40)
                + R"(:s","origin_server_ts":)" + QByteArray::number(at) + R"(,"content":{"membership":"join","displayname":"U)"
                + QByteArray::number(at % 40) + R"("}})";
    }
    QByteArray timeline;
    // Six of the 300 entries are the bare number 7, at positions 3, 53 and so on to 253. They
    // leave gaps at other places than the state's bad events do.
    for (int at = 0; at < 300; ++at) {
        if (!timeline.isEmpty())
            timeline += ',';
        timeline += at % 50 == 3 ? QByteArray("7")
                                 : R"({"type":"m.room.message","event_id":"$t)" + QByteArray::number(at)
                                       + R"(","sender":"@u1:s","origin_server_ts":1,"content":{"body":"hi )"
                                       + QByteArray::number(at % 3) + R"("}})";
    }
    // The same timeline goes into both rooms and the same state into the invite, so a range given
    // to the wrong list would still hold plausible events. The empty ephemeral list adds an array
    // with nothing to split.
    const QByteArray text = R"({"next_batch":"s1","account_data":{"events":[{"type":"m.direct","content":{}}]},)"
        R"("rooms":{"join":{"!big:s":{"state":{"events":[)" + state + R"(]},"timeline":{"events":[)" + timeline
        + R"(],"limited":true,"prev_batch":"p"}},"!small:s":{"timeline":{"events":[)" + timeline
        + R"(]},"ephemeral":{"events":[]}}},"invite":{"!i:s":{"invite_state":{"events":[)" + state
        + R"(]}}},"leave":{"!l:s":{}}}})";
    expectSameAsRecords(text);

    // The chunks really split the arrays: every decodable event is there once, in the reply's order.
    const SyncResponse read = SyncResponse::parseBody(text, onThreads);
    // Takes the long state list, where an event lost or swapped at a chunk's edge would show in
    // the ids.
    const QList<MatrixEvent> members = *read.rooms->join->value(QStringLiteral("!big:s")).state->events;
    QStringList expected;
    for (int at = 0; at < 1'500; ++at) {
        // Must exclude the same positions as the loop that built the state, or the expected ids no
        // longer match the text.
        if (at % 97 != 5 && at % 131 != 7)
            expected.append(QStringLiteral("$m%1").arg(at));
    }
    QStringList ids;
    // An event without an id adds an empty entry, so it shows as a difference in the list and does
    // not fail on an empty optional.
    for (const MatrixEvent& event : members)
        ids.append(event.event_id().value_or(QString()));
    // Comparing whole lists catches a lost, a repeated and a misplaced event in one check.
    EXPECT_EQ(ids, expected);
}

namespace {

// Content nested `levels` objects deep.
QByteArray nestedContent(int levels)
{
    // Two levels give {"a":{"a":1}}. With zero levels the result would be the bare 1, which is no
    // object.
    return QByteArray(R"({"a":)").repeated(levels) + '1' + QByteArray(levels, '}');
}

// Unlike messageEvent this also writes a timestamp. Here too the id and the content go in as they
// are.
QByteArray eventWith(const char* id, const QByteArray& content)
{
    return R"({"event_id":")" + QByteArray(id) + R"(","sender":"@x:s","type":"m.room.message","origin_server_ts":1,)"
        + R"("content":)" + content + '}';
}

// Keeps one entry for each event, an empty one where the id is missing, so that the length still
// tells how many events there are.
QStringList idsOf(const QList<MatrixEvent>& events)
{
    QStringList ids;
    for (const MatrixEvent& event : events)
        ids.append(event.event_id().value_or(QString()));
    return ids;
}

} // namespace

TEST(SyncResponse, AnEventNestedTooDeepIsDroppedAndTheRestOfTheReplyApplies)
{
    // Past the old whole-document limit of 1,024, far past it, and near the document's own limit.
    for (const int levels : {1'100, 5'000, 60'000}) {
        SCOPED_TRACE(levels);
        // The deep event stands between two good ones, so the test shows that reading picks up
        // again right after it. Its content is one level deeper than nestedContent, because it
        // sits under the key deep.
        const QByteArray events = eventWith("$1", R"({"body":"a","msgtype":"m.text"})") + ','
            + eventWith("$deep", R"({"body":"b","deep":)" + nestedContent(levels) + '}') + ','
            + eventWith("$3", R"({"body":"c","msgtype":"m.text"})");
        // The left room's value is nested just as far. It is no event and is not dropped: the
        // room's id must still be in leave.
        const QByteArray reply = R"({"next_batch":"s2","rooms":{"join":{"!r:s":{"timeline":{"events":[)" + events
            + R"(]}}},"leave":{"!l:s":)" + nestedContent(levels) + "}}}";
        const SyncResponse response = SyncResponse::parse(reply);
        EXPECT_EQ(response.next_batch, "s2");
        EXPECT_EQ(idsOf(*response.rooms->join->value("!r:s").timeline->events), (QStringList{"$1", "$3"}));
        EXPECT_TRUE(response.rooms->leave->contains("!l:s"));

        // The page gets the same events in both of its lists, so chunk and state must each drop
        // $deep and keep its neighbours.
        const MessagePage page =
            Decoding::parse<MessagePage>(R"({"end":"t2","chunk":[)" + events + R"(],"state":[)" + events + "]}");
        EXPECT_EQ(page.end, "t2");
        EXPECT_EQ(idsOf(*page.chunk), (QStringList{"$1", "$3"}));
        EXPECT_EQ(idsOf(*page.state), (QStringList{"$1", "$3"}));
    }
}

// An event that cannot be read, alone or beside texts that only the general reader takes (an integer
// beyond 64 bits, a lone surrogate): on every path it is dropped alone, the other events apply and the
// token advances; a history page drops it the same way.
TEST(SyncResponse, AnEventThatCannotBeReadIsDroppedAloneOnEveryPath)
{
    const QByteArray plain = R"({"body":"b","msgtype":"m.text"})";
    // An integer of 30 digits is too large for 64 bits but well within a double's range, so the
    // event that holds it is kept.
    const QByteArray bigInteger = R"({"body":"b","n":123456789012345678901234567890})";
    const QByteArray loneSurrogate = R"({"body":"\ud800"})";
    // 1e400 is beyond the largest double, about 1.8e308, so it has no finite value to be read as.
    // The event with it must go, in contrast to the one with the big integer.
    const QByteArray huge = R"({"body":"x","n":1e400})";
    const QByteArray deep = R"({"deep":)" + nestedContent(1'030) + '}';
    // Here the content is fine and the number that cannot be held is in the unsigned data, so that
    // part must be able to condemn the event as well.
    const QByteArray hugeUnsigned = R"({"event_id":"$bad","type":"m.room.message","content":{},"unsigned":{"transaction_id":-1e400}})";
    // bad is the text of a whole event, while beside is only a content, which is wrapped into the
    // event $2 below.
    const struct {
        const char* name;
        QByteArray bad;
        QByteArray beside;
    } cases[] = {
        {"a number beyond a double", eventWith("$bad", huge), plain},
        {"one in the unsigned data", hugeUnsigned, plain},
        {"nested too deep", eventWith("$bad", deep), plain},
        {"nested too deep beside an integer beyond 64 bits", eventWith("$bad", deep), bigInteger},
        {"nested too deep beside a lone surrogate", eventWith("$bad", deep), loneSurrogate},
        {"a number beyond a double beside a lone surrogate", eventWith("$bad", huge), loneSurrogate},
    };
    for (const auto& [name, bad, beside] : cases) {
        SCOPED_TRACE(name);
        // The bad event is in the middle, and the one after it carries the unusual content, so
        // both troubles are in one reply.
        const QByteArray events = eventWith("$1", plain) + ',' + bad + ',' + eventWith("$2", beside);
        // The name event holds 1e400 and has no id. If it were kept, idsOf would list an empty
        // entry before $s.
        const QByteArray state = R"({"type":"m.room.name","state_key":"","content":{"name":"N","n":1e400}},)"
                                 R"({"type":"m.room.topic","event_id":"$s","state_key":"","content":{"topic":"T"}})";
        // The bad event's text also stands as the value of a left room, where it must not cost the
        // reply or the room's id.
        const QByteArray reply = R"({"next_batch":"s2","rooms":{"join":{"!r:s":{"state":{"events":[)" + state
            + R"(]},"timeline":{"events":[)" + events + R"(]}}},"leave":{"!l:s":)" + bad + "}}}";
        for (const auto& [how, reading] : everyReading(reply)) {
            SCOPED_TRACE(how);
            const SyncResponse response = reading();
            EXPECT_EQ(response.next_batch, "s2");
            const SyncResponse::JoinedRoom room = response.rooms->join->value("!r:s");
            EXPECT_EQ(idsOf(*room.timeline->events), (QStringList{"$1", "$2"}));
            EXPECT_EQ(idsOf(*room.state->events), (QStringList{"$s"}));
            // The second event kept is $2. Its body is compared with the one from parsing its
            // content alone, so the test needs no fixed idea of what a lone surrogate turns into.
            // Each content used as beside must have a body for this.
            EXPECT_EQ(*room.timeline->events->at(1).content().find(u"body"), JSONValue::parse(beside).objectPtr()->string(u"body"));
            EXPECT_TRUE(response.rooms->leave->contains("!l:s"));
        }
        // The page has no readings to choose from, so one parse is enough to show that it drops
        // the same event.
        const MessagePage page = Decoding::parse<MessagePage>(R"({"end":"t2","chunk":[)" + events + "]}");
        EXPECT_EQ(page.end, "t2");
        EXPECT_EQ(idsOf(*page.chunk), (QStringList{"$1", "$2"}));
    }
}

TEST(SyncResponse, AValueDeeperThanTheDocumentLimitStillFailsTheReply)
{
    // 70,000 levels are too many for the document as a whole, where the 60,000 of the earlier test
    // cost a single event. Here the reply throws, though the deep value lies inside an event.
    const QByteArray reply = R"({"next_batch":"s2","rooms":{"join":{"!r:s":{"timeline":{"events":[)"
        + eventWith("$deep", nestedContent(70'000)) + "]}}}}}";
    EXPECT_THROW(SyncResponse::parse(reply), DecodeError);
    // A history page has the same limit and fails in the same way.
    EXPECT_THROW(Decoding::parse<MessagePage>(R"({"chunk":[)" + eventWith("$deep", nestedContent(70'000)) + "]}"),
                 DecodeError);
}

// Replies in a row read alike whatever came before: small ones, one past the size whose parser is kept
// between polls, one long enough that its parser is readied while it arrives, and one that fails in between.
TEST(SyncResponse, RepliesInARowReadAlikeWhateverTheirSize)
{
    // Builds a reply with count messages, $0 onwards, with a comma before each but the first. The
    // body has characters outside ASCII, so byte lengths and text lengths differ.
    const auto messages = [](int count) {
        QByteArray events;
        for (int i = 0; i < count; ++i)
            events += (i ? "," : "") + eventWith(qPrintable(QStringLiteral("$%1").arg(i)), R"({"body":"第 1 条","msgtype":"m.text"})");
        return R"({"next_batch":"big","rooms":{"join":{"!r:s":{"timeline":{"events":[)" + events + "]}}}}}";
    };
    const QByteArray large = messages(10'000);
    // Makes sure that the text is over 1,048,576 bytes. If messages() ever wrote shorter events,
    // the test could lose its large case without a sign; this line would fail first.
    ASSERT_GT(large.size(), 1 << 20);
    const QByteArray readiedAhead = messages(40'000);
    // The same guard for the longest reply, which must be over 4,194,304 bytes.
    ASSERT_GT(readiedAhead.size(), 4 << 20);
    const QByteArray small = R"({"next_batch":"s","rooms":{"join":{"!r:s":{"timeline":{"events":[)"
        + eventWith("$small", R"({"body":"x"})") + "]}}}}}";
    // The order is the test: a small reply after a large one, after a failed one and after the
    // longest one shows that nothing of the earlier text or its error is carried over. Each text
    // goes through all the readings of everyReading.
    for (const QByteArray& text : {small, large, QByteArray(R"({"next_batch": )"), small, large, small, readiedAhead, small})
        expectSameAsRecords(text);
    // Agreement between readings does not show that nothing was lost on both sides, so the number
    // of events is checked by itself.
    EXPECT_EQ(SyncResponse::parse(large).rooms->join->value("!r:s").timeline->events->size(), 10'000);
}

// Receipts whose entries describe their content whole are held as those entries; every other shape keeps its
// JSON. Either way the content and the entries read as those of the same content decoded as JSON.
TEST(SyncResponse, ReceiptsReadAsEntriesGiveTheAnswersOfTheirJSON)
{
    // entries tells whether the compact form is expected. A reader named twice still fits it, but
    // an event id or a ts given twice, a second receipt type, a field beyond ts and thread_id, or
    // a value of the wrong type does not. In the second case the emoji sorts first by UTF-16 unit
    // (D83D is below FFFD) but last by UTF-8 byte (F0 is above EF).
    const struct {
        const char* content;
        bool entries;
    } cases[] = {
        // out of order, a thread, a reader named twice (the last counts), an entry without fields
        {R"({"$b": {"m.read": {"@z": {"ts": 2}, "@a": {"ts": 1, "thread_id": "main"}, "@a": {"ts": 3}}},
             "$a": {"m.read": {"@q": {}}}})", true},
        // keys ordered by UTF-16 unit, not by byte; a key that is no event id
        {R"({"x": {"m.read": {"@\uFFFD": {"ts": 1}, "@😀": {"thread_id": "$t", "ts": 1.5}}}})", true},
        {R"({})", true},
        {R"({"$a": {"m.read": {"@u": {"ts": 1}}}, "$a": {"m.read": {"@v": {"ts": 2}}}})", false},
        {R"({"$a": {"m.read.private": {"@u": {"ts": 1}}, "m.read": {"@v": {"ts": 2}}}})", false},
        {R"({"$a": {"m.read": {"@u": "junk", "@v": {"thread_id": 5}}}})", false},
        {R"({"$a": {"m.read": {"@u": {"ts": 1, "x": 2}}}})", false},
        {R"({"$a": {"m.read": {"@u": {"ts": 1, "ts": 2}}}})", false},
        {R"({"$a": {"m.read": {"@u": {"ts": "1"}}}})", false},
        {R"({"$a": {"m.read": 1}, "$b": 2})", false},
    };
    for (const auto& [content, entries] : cases) {
        const QByteArray reply = QByteArray(R"({"next_batch": "s", "rooms": {"join": {"!a": {"ephemeral": {"events": [)")
            + R"({"type": "m.receipt", "content": )" + content + "}]}}}}}";
        // The same reply by both routes: read comes from the text and may hold entries, decoded
        // comes from the JSON tree and is the measure.
        const MatrixEvent read = SyncResponse::parse(reply).rooms->join->value("!a").ephemeral->events->value(0);
        const MatrixEvent decoded =
            Decoding::decode<SyncResponse>(JSONValue::parse(reply)).rooms->join->value("!a").ephemeral->events->value(0);
        // Looks at the stored form itself. The checks after it would also pass if the reader kept
        // JSON for each case, so this is the line that notices when the compact form is no longer
        // used.
        EXPECT_EQ(read.fields().receipts != nullptr, entries) << content;
        // The receipts must match those worked out from the decoded JSON, in the same order.
        EXPECT_EQ(read.readReceipts(), ReadReceipt::fromContent(decoded.content())) << content;
        EXPECT_EQ(read.content(), decoded.content()) << content;
        // Editing through edit() has to work on the content as JSON even when it is held as
        // entries. None of the cases has the key $c, so the size grows by exactly one, and the
        // event that was copied must not change.
        MatrixEvent edited = read;
        edited.edit().content.insert(QStringLiteral("$c"), JSONObject{});
        EXPECT_EQ(edited.content().size(), decoded.content().size() + 1) << content;
        EXPECT_EQ(read.content(), decoded.content()) << content;
    }
    // The first case written out by hand, since both sides of the loop's comparison come from
    // NBCore. $a sorts before $b, and @a before @z. The second @a replaces the first whole, so its
    // ts is 3 and the thread_id main is gone.
    const QList<ReadReceipt> expected{{"$a", "@q", true, std::nullopt, std::nullopt},
                                      {"$b", "@a", true, std::nullopt, 3.0},
                                      {"$b", "@z", true, std::nullopt, 2.0}};
    const QByteArray reply = QByteArray(R"({"next_batch": "s", "rooms": {"join": {"!a": {"ephemeral": {"events": [)")
        + R"({"type": "m.receipt", "content": )" + cases[0].content + "}]}}}}}";
    EXPECT_EQ(SyncResponse::parse(reply).rooms->join->value("!a").ephemeral->events->value(0).readReceipts(), expected);
}

// Member contents of only a text membership, name and picture are held as those texts; every other shape keeps
// its JSON. Either way the content and its texts read as those of the same content decoded as JSON.
TEST(SyncResponse, MemberContentsReadAsTextsGiveTheAnswersOfTheirJSON)
{
    // A null value still fits the compact form, but a key given twice does not, even if both
    // values are null. Any other key, or a membership that is no text, keeps the content as JSON.
    const struct {
        const char* content;
        bool texts;
    } cases[] = {
        {R"({"membership": "join", "displayname": "张三", "avatar_url": "mxc://s/a"})", true},
        {R"({"avatar_url": "mxc://s/a", "membership": "leave"})", true},
        {R"({"displayname": "a\u0000b\"", "membership": "join"})", true},
        {R"({})", true},
        {R"({"membership": "join", "displayname": null})", true},
        {R"({"avatar_url": null, "membership": null, "displayname": "b"})", true},
        {R"({"displayname": null, "displayname": null})", false},
        {R"({"displayname": null, "displayname": "b"})", false},
        {R"({"membership": "join", "membership": "leave"})", false},
        {R"({"membership": "ban", "reason": "spam"})", false},
        {R"({"membership": 1})", false},
        {R"({"membership": "join", "is_direct": true})", false},
        {R"({"membership": "join", "m.relates_to": {"rel_type": "m.replace", "event_id": "$e"}})", false},
    };
    for (const auto& [content, texts] : cases) {
        const QByteArray reply = QByteArray(R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": [)")
            + R"({"type": "m.room.member", "state_key": "@u", "content": )" + content + "}]}}}}}";
        // One event by each route again; its content is the only thing that varies between the
        // cases.
        const MatrixEvent read = SyncResponse::parse(reply).rooms->join->value("!a").state->events->value(0);
        const MatrixEvent decoded =
            Decoding::decode<SyncResponse>(JSONValue::parse(reply)).rooms->join->value("!a").state->events->value(0);
        // The stored form is checked directly, and hasCompactContent must agree with it.
        EXPECT_EQ(read.fields().member != nullptr, texts) << content;
        EXPECT_EQ(read.hasCompactContent(), texts) << content;
        // Asks for keys that a case may not have as well as those it has, so that the answers for
        // missing keys are compared too.
        for (const QString key : {"membership", "displayname", "avatar_url", "reason", "is_direct", "m.relates_to"}) {
            const QString* text = read.contentText(key);
            // contentText gives null both for a missing key and for a value that is no text, such
            // as null or 1. The check on contentContains below tells these apart.
            EXPECT_EQ(text ? std::optional(*text) : std::nullopt, decoded.content().string(key)) << content << " " << qPrintable(key);
            EXPECT_EQ(read.contentContains(key), decoded.content().contains(key)) << content << " " << qPrintable(key);
            // Only the m.relates_to of the last case is an object; for the other keys and cases
            // both sides must be null.
            EXPECT_EQ(read.contentObject(key) != nullptr, decoded.content().objectPtr(key) != nullptr)
                << content << " " << qPrintable(key);
        }
        // The last case names $e as the event it replaces; the others have no relation to read.
        EXPECT_EQ(read.replacementID(), decoded.replacementID()) << content;
        EXPECT_EQ(read.membership() ? std::optional(*read.membership()) : std::nullopt,
                  decoded.content().string(u"membership"))
            << content;
        EXPECT_EQ(read.content(), decoded.content()) << content;
        // Inserts a key that the compact form has no place for, so the copy's content has to
        // become JSON.
        MatrixEvent edited = read;
        edited.edit().content.insert(QStringLiteral("reason"), QStringLiteral("x"));
        // The ban case already has a reason, which is replaced, so its size stays the same; in the
        // other cases it grows by one.
        EXPECT_EQ(edited.content().size(), decoded.content().size() + (decoded.content().contains(u"reason") ? 0 : 1))
            << content;
        EXPECT_EQ(*edited.contentText(u"reason"), "x") << content;
        EXPECT_EQ(read.content(), decoded.content()) << content;
    }
}

// The same member content in two rooms is one record; another content, or the same texts under other keys or
// beside other null keys, is another.
TEST(SyncResponse, TheSameMemberContentInTwoRoomsIsOneRecord)
{
    const auto member = [](const char* user, const char* content) {
        return QByteArray(R"({"type": "m.room.member", "state_key": ")") + user + R"(", "content": )" + content + '}';
    };
    const QByteArray joined = R"({"membership": "join", "displayname": "A", "avatar_url": "mxc://s/a"})";
    // The contents are chosen to be nearly equal. @a is the same in both rooms, @b and @c have the
    // text A under different keys, @d has a display name spelled like a key, and @e has nulls
    // where @d has a text or nothing.
    const QByteArray reply = R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": [)"
        + member("@a", joined) + ',' + member("@b", R"({"membership": "join", "displayname": "A"})") + ','
        + member("@c", R"({"membership": "join", "avatar_url": "A"})") + R"(]}}, "!b": {"state": {"events": [)"
        + member("@a", joined) + ',' + member("@d", R"({"displayname": "avatar_url", "membership": "join"})") + ','
        + member("@e", R"({"displayname": null, "avatar_url": null, "membership": "join"})") + "]}}}}}";
    const SyncResponse response = SyncResponse::parse(reply);
    const QList<MatrixEvent> first = *response.rooms->join->value("!a").state->events;
    const QList<MatrixEvent> second = *response.rooms->join->value("!b").state->events;
    // Asserted, as the lines below index both lists.
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 3);
    // Compares the records themselves, not their values: the two rooms must hold one and the same.
    EXPECT_EQ(first[0].fields().member, second[0].fields().member);
    // Both have the membership join; they differ in a text against a null and in whether
    // avatar_url is there at all.
    EXPECT_NE(second[1].fields().member, second[2].fields().member);
    EXPECT_EQ(*second[1].contentText(u"displayname"), "avatar_url");
    EXPECT_EQ(second[2].contentText(u"displayname"), nullptr);
    // A null member has no text but is still contained, so the record must remember which keys
    // were null. For @d the key was never given, and the word occurs only as a display name.
    EXPECT_TRUE(second[2].contentContains(u"avatar_url"));
    EXPECT_FALSE(second[1].contentContains(u"avatar_url"));
    EXPECT_NE(first[0].fields().member, first[1].fields().member);
    // The same two texts, join and A, under different keys: a record found by its texts alone
    // would mix up the name and the picture.
    EXPECT_NE(first[1].fields().member, first[2].fields().member);
    EXPECT_EQ(*first[1].contentText(u"displayname"), "A");
    EXPECT_EQ(first[1].contentText(u"avatar_url"), nullptr);
    EXPECT_EQ(*first[2].contentText(u"avatar_url"), "A");
}

// A member's own event holds its sender's text for its state key; a change of the sender through edit() of
// one copy leaves the state key, and the other copy, as they were.
TEST(SyncResponse, AStateKeyThatIsTheSenderStaysThroughAChangeOfTheSender)
{
    // In the first event the sender and the state key are the same text, in the second they
    // differ, so the loop runs over both ways of holding the state key.
    const QByteArray reply = R"({"next_batch": "s", "rooms": {"join": {"!a": {"state": {"events": [
        {"type": "m.room.member", "sender": "@u", "state_key": "@u", "content": {"membership": "join"}},
        {"type": "m.room.member", "sender": "@u", "state_key": "@v", "content": {"membership": "invite"}}]}}}}})";
    const QList<MatrixEvent> events = *SyncResponse::parse(reply).rooms->join->value("!a").state->events;
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].state_key(), "@u");
    EXPECT_EQ(events[1].state_key(), "@v");
    for (const MatrixEvent& read : events) {
        MatrixEvent edited = read;
        // Changes the copy's sender only. If the state key were looked up through the sender, it
        // would now read @w.
        edited.edit().sender = QStringLiteral("@w");
        EXPECT_EQ(edited.sender(), "@w");
        EXPECT_EQ(edited.state_key(), read.state_key());
        EXPECT_EQ(read.sender(), "@u");
        // The other direction: a state key set by an edit must win, in the accessor and in the
        // JSON written from the event, over one that was taken from the sender.
        edited.edit().state_key = QStringLiteral("@x");
        EXPECT_EQ(edited.state_key(), "@x");
        EXPECT_EQ(edited.toJSON().string(u"state_key"), "@x");
        EXPECT_NE(read.state_key(), "@x");
    }
}

// Equal small contents of texts (a message sent to two rooms, an edit's new content) share their members, and
// read as they would apart; a change through edit() of one leaves the other as it was.
TEST(SyncResponse, EqualContentsOfTextsShareTheirMembersUntilOneChanges)
{
    const auto message = [](const char* content) {
        return QByteArray(R"({"type": "m.room.message", "content": )") + content + '}';
    };
    // The text A appears in five forms: plain, inside m.new_content, swapped with the msgtype,
    // written as an escape in the second room, and with the keys in the other order.
    const QByteArray reply = R"({"next_batch": "s", "rooms": {"join": {"!a": {"timeline": {"events": [)"
        + message(R"({"msgtype": "m.text", "body": "A"})") + ','
        + message(R"({"msgtype": "m.text", "body": "a", "m.new_content": {"msgtype": "m.text", "body": "A"}})") + ','
        + message(R"({"msgtype": "A", "body": "m.text"})") + R"(]}}, "!b": {"timeline": {"events": [)"
        + message(R"({"msgtype": "m.text", "body": "\u0041"})") + ',' + message(R"({"body": "A", "msgtype": "m.text"})")
        + "]}}}}}";
    const SyncResponse response = SyncResponse::parse(reply);
    const QList<MatrixEvent> first = *response.rooms->join->value("!a").timeline->events;
    const QList<MatrixEvent> second = *response.rooms->join->value("!b").timeline->events;
    // The tree route gives the values to compare with, so sharing is shown to change no content.
    const SyncResponse decoded = Decoding::decode<SyncResponse>(JSONValue::parse(reply));
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 2);
    const QList<MatrixEvent> decodedFirst = *decoded.rooms->join->value("!a").timeline->events;
    const QList<MatrixEvent> decodedSecond = *decoded.rooms->join->value("!b").timeline->events;
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].content(), decodedFirst[i].content()) << i;
    for (qsizetype i = 0; i < second.size(); ++i)
        EXPECT_EQ(second[i].content(), decodedSecond[i].content()) << i;
    // Compares the addresses of the first members, which are equal only if both objects use the
    // same storage. Neither object may be empty, since begin() is dereferenced; the const
    // references keep this from making a copy of the storage.
    const auto sameMembers = [](const JSONObject& a, const JSONObject& b) { return &*a.begin() == &*b.begin(); };
    EXPECT_TRUE(sameMembers(first[0].content(), second[0].content()));
    EXPECT_TRUE(sameMembers(first[0].content(), *first[1].contentObject(u"m.new_content")));
    // The same two texts with their keys exchanged must not share, or body would read as m.text.
    EXPECT_FALSE(sameMembers(first[0].content(), first[2].content()));
    // With the keys in the other order the contents must be equal. Whether they share storage is
    // left open here.
    EXPECT_EQ(second[1].content(), first[0].content());

    // Edits a copy of an event whose members are shared with the first room, so three holders must
    // stay as they were: the event copied, the first room's message and the m.new_content inside
    // the edit.
    MatrixEvent edited = second[0];
    edited.edit().content.insert(QStringLiteral("body"), QStringLiteral("B"));
    EXPECT_EQ(*edited.contentText(u"body"), "B");
    EXPECT_EQ(*first[0].contentText(u"body"), "A");
    EXPECT_EQ(*second[0].contentText(u"body"), "A");
    EXPECT_EQ(*first[1].contentObject(u"m.new_content")->stringPtr(u"body"), "A");
}
