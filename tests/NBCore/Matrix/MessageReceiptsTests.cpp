/*
 * Feeds Matrix events, written as JSON, to a MessageReceipts and checks what it keeps of them.
 * Positions come from m.receipt events, evidence and rejections from session receipts and
 * acknowledgements, and removed ids from redactions. Each test builds a fresh collection through
 * receiptsOf, which ingests the events in the order given, and then reads the public members
 * directly.
 */
#include "NBCore/Matrix/MessageReceipts.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::event;

namespace {

// Passed to ingest as the room of the events. Most events here carry no room_id and still count;
// one that names "!other" must be ignored.
const QString room = QStringLiteral("!r");

// The order of the list matters: of two receipts for the same reader and thread, the later one
// decides the position.
MessageReceipts receiptsOf(std::initializer_list<const char*> events)
{
    MessageReceipts receipts;
    for (const char* text : events)
        receipts.ingest(event(text), room);
    return receipts;
}

// Looks at all four members, so that an ignored event cannot leave a trace in one of them
// unnoticed.
bool isEmpty(const MessageReceipts& receipts)
{
    return receipts.evidence.isEmpty() && receipts.rejections.isEmpty() && receipts.removed.isEmpty()
        && receipts.positions.isEmpty();
}

} // namespace

TEST(MessageReceipts, ReadPositions)
{
    // @u:x holds two positions: an unthreaded one at $a and one in "main", which goes from $b to
    // $older because the last receipt ingested wins. A thread_id that is no text, such as the 5 of
    // @v:x, counts as unthreaded and is stored under the empty thread.
    const MessageReceipts receipts = receiptsOf({
        R"({"type": "m.receipt", "content": {"$a": {"m.read": {"@u:x": {}, "@v:x": {"thread_id": 5}, "@w:x": "junk"},
            "m.read.private": {"@p:x": {}}}, "notanid": {"m.read": {"@u:x": {}}}}})",
        R"({"type": "m.receipt", "content": {"$b": {"m.read": {"@u:x": {"thread_id": "main"}, "@t:x": {"thread_id": "$root"}}}}})",
        R"({"type": "m.receipt", "content": {"$older": {"m.read": {"@u:x": {"thread_id": "main"}}}}})",
    });
    // A later receipt moves a reader only within its thread; junk entries, private receipts and ids that
    // are no event ids are left out.
    EXPECT_EQ(receipts.positions, (SmallMap<ReaderThread, QString>{{{"@u:x", ""}, "$a"},
                                                                  {{"@u:x", "main"}, "$older"},
                                                                  {{"@v:x", ""}, "$a"},
                                                                  {{"@t:x", "$root"}, "$b"}}));
}

TEST(MessageReceipts, IgnoresWhatDoesNotQualify)
{
    // Each entry spoils one thing in an event that would otherwise count. An m.receipt may carry
    // no event_id or sender, the other kinds no state_key, not even an empty one, and ids need
    // their leading $ or @. The version must be a number, so the text "1.0" fails.
    const char* ignored[] = {
        R"({"type": "m.receipt", "event_id": "$x", "content": {"$a": {"m.read": {"@u:x": {}}}}})",
        R"({"type": "m.receipt", "sender": "@m:x", "content": {"$a": {"m.read": {"@u:x": {}}}}})",
        R"({"type": "m.receipt", "room_id": "!other", "content": {"$a": {"m.read": {"@u:x": {}}}}})",
        R"({"type": "m.room.redaction", "state_key": "", "redacts": "$m", "content": {}})",
        R"({"type": "m.room.redaction", "content": {"redacts": 5}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "content":
            {"version": "1.0", "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "m.reference", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "content":
            {"version": 1, "status": "seen", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "s", "sender": "@a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "state_key": "", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k", "sender": "@agent:x", "content":
            {"version": 1, "status": "accepted", "request_event_id": "$q", "run_id": ""}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k", "sender": "@agent:x", "content":
            {"version": 1, "status": "pending", "request_event_id": "$q", "run_id": "r"}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k", "sender": "@agent:x", "content":
            {"version": 1, "status": "accepted", "request_event_id": "q", "run_id": "r"}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k", "sender": "@agent:x", "content":
            {"version": 1, "status": 1, "request_event_id": "$q", "run_id": "r"}})",
    };
    for (const char* text : ignored)
        EXPECT_TRUE(isEmpty(receiptsOf({text}))) << text;
}

TEST(MessageReceipts, SessionReceiptsAndAcknowledgements)
{
    // The number 1.0 equals version 1 and is accepted. $k1 arrives twice, and its run id of a
    // single space is valid although an empty one is not.
    const MessageReceipts receipts = receiptsOf({
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s1", "sender": "@a:x", "room_id": "!r", "content":
            {"version": 1.0, "status": "received", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s2", "sender": "@a:x", "content":
            {"version": 1, "status": "read", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "$m"}}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k1", "sender": "@agent:x", "content":
            {"version": 1, "status": "accepted", "request_event_id": "$q", "run_id": " "}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k1", "sender": "@agent:x", "content":
            {"version": 1, "status": "accepted", "request_event_id": "$q", "run_id": " "}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k2", "sender": "@agent:x", "content":
            {"version": 1, "status": "rejected", "request_event_id": "$q", "run_id": "r"}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k3", "sender": "@agent:x", "content":
            {"version": 1, "status": "rejected", "request_event_id": "$q", "run_id": "r", "reason": "busy"}})",
    });
    // Evidence is grouped by the event it speaks about, then by the id of the event that carries
    // it, so both receipts of @a:x are kept.
    const auto& onMessage = receipts.evidence.value("$m");
    ASSERT_EQ(onMessage.size(), 2);
    EXPECT_FALSE(onMessage.value("$s1").read);
    EXPECT_TRUE(onMessage.value("$s2").read);
    EXPECT_FALSE(onMessage.value("$s2").run);

    const auto& onRequest = receipts.evidence.value("$q");
    // One entry is left of four acknowledgements: $k1 and its repeat share a key, and the
    // rejections $k2 and $k3 are not evidence.
    ASSERT_EQ(onRequest.size(), 1);
    EXPECT_EQ(onRequest.value("$k1").sender, "@agent:x");
    EXPECT_EQ(onRequest.value("$k1").run, " ");
    // An acceptance counts as read without any read receipt on $q.
    EXPECT_TRUE(onRequest.value("$k1").read);

    const auto& rejections = receipts.rejections.value("$q");
    ASSERT_EQ(rejections.size(), 2);
    // A missing reason stays absent instead of becoming empty text.
    EXPECT_FALSE(rejections.value("$k2").reason);
    EXPECT_EQ(rejections.value("$k3").reason, "busy");
    EXPECT_EQ(rejections.value("$k3").agent, "@agent:x");
    EXPECT_EQ(rejections.value("$k3").run, "r");
}

TEST(MessageReceipts, Redactions)
{
    // The top-level redacts wins over the one in the content, which is used when the first is
    // absent. An event that arrives already redacted, like $s, adds its own id to the removed
    // ones, but a redacted_because of null does not mark $k as redacted.
    const MessageReceipts receipts = receiptsOf({
        R"({"type": "m.room.redaction", "redacts": "$m1", "content": {"redacts": "$ignored"}})",
        R"({"type": "m.room.redaction", "content": {"redacts": "$m2"}})",
        R"({"type": "m.room.redaction", "content": {}})",
        R"({"type": "dez.udizir.session_receipt", "event_id": "$s", "sender": "@a:x", "content": {},
            "unsigned": {"redacted_because": {"type": "m.room.redaction"}}})",
        R"({"type": "dez.udizir.group_control_ack", "event_id": "$k", "content": {}, "unsigned": {"redacted_because": null}})",
    });
    EXPECT_EQ(receipts.removed, (QSet<QString>{"$m1", "$m2", "$s"}));
    EXPECT_TRUE(receipts.evidence.isEmpty());
}
