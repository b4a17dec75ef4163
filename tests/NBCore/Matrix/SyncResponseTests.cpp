#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::json;

namespace {

SyncResponse sync(const char* text)
{
    return Decoding::decode<SyncResponse>(json(text));
}

} // namespace

TEST(SyncResponse, DecodesPresentPartsOnly)
{
    const SyncResponse minimal = sync(R"({"next_batch": "s1"})");
    EXPECT_EQ(minimal.next_batch, "s1");
    EXPECT_FALSE(minimal.rooms);
    EXPECT_FALSE(minimal.account_data);

    EXPECT_FALSE(sync(R"({"next_batch": "s1", "rooms": null})").rooms);
    const SyncResponse emptyJoin = sync(R"({"next_batch": "s1", "rooms": {"join": {}}})");
    ASSERT_TRUE(emptyJoin.rooms && emptyJoin.rooms->join);
    EXPECT_TRUE(emptyJoin.rooms->join->isEmpty());

    const SyncResponse full = sync(R"({"next_batch": "s2", "rooms": {
        "join": {"!a": {"timeline": {"events": [], "limited": null, "prev_batch": "p"},
                        "unread_notifications": {"notification_count": 3}}},
        "leave": {"!l1": {}, "!l2": "x", "!l3": 5, "!l4": null}}})");
    const SyncResponse::JoinedRoom& room = full.rooms->join->value("!a");
    EXPECT_FALSE(room.timeline->limited);
    EXPECT_EQ(room.timeline->prev_batch, "p");
    EXPECT_EQ(room.unread_notifications->notification_count, 3);
    EXPECT_FALSE(room.unread_notifications->highlight_count);
    EXPECT_EQ(full.rooms->leave->size(), 4);
}

TEST(SyncResponse, FailsWithoutItsOwnRequiredShape)
{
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
    EXPECT_THROW(SyncResponse::parse("{\"next_batch\": "), DecodeError);
}

// One malformed event must not hold up the whole reply: the sync loop would retry the same token for ever.
TEST(SyncResponse, DropsUndecodableEventsInEveryList)
{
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
    ASSERT_EQ(room.timeline->events->size(), 1);
    EXPECT_EQ(room.timeline->events->at(0).event_id, "$good");
    EXPECT_TRUE(room.ephemeral->events->isEmpty());
    EXPECT_EQ(room.account_data->events->size(), 1);
    EXPECT_EQ(response.rooms->invite->value("!i").invite_state->events->size(), 1);

    const MessagePage page = Decoding::decode<MessagePage>(json(R"({"chunk": [{"type": "x"},
        {"type": "m.room.message", "content": {}, "event_id": "$p"}], "state": [{"content": {}}]})"));
    EXPECT_EQ(page.chunk->size(), 1);
    EXPECT_TRUE(page.state->isEmpty());
    EXPECT_FALSE(page.end);
}

TEST(SyncResponse, AvatarChanged)
{
    const auto member = [](const char* stateKey, const char* content) {
        return QStringLiteral(R"({"type": "m.room.member", "state_key": "%1", "content": %2})")
            .arg(QString::fromUtf8(stateKey), QString::fromUtf8(content));
    };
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
    for (const Case& c : cases) {
        const SyncResponse response = SyncResponse::parse(reply(c.state, c.timeline).toUtf8());
        EXPECT_EQ(response.avatarChanged(QStringLiteral("@me:x"), c.current), c.expected) << c.name;
    }
    EXPECT_FALSE(sync(R"({"next_batch": "s"})").avatarChanged(QStringLiteral("@me:x"), current));
}
