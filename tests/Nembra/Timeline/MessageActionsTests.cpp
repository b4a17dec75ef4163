// Where a click on a link in a message goes, and which entries a message's context menu offers.
#include "Nembra/Links/LinkRouter.h"
#include "Nembra/Timeline/MessageMenu.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using Nembra::LinkRoute;
using Nembra::MessageMenuInputs;
using Kind = Nembra::LinkRoute::Kind;

namespace {

// Turns a JSON literal into a record, so that each case shows exactly the fields the lookup gets
// to see.
Nembra::WorkItemRecord record(const char* json)
{
    return Nembra::WorkItemRecord(NBTest::jsonObject(json));
}

// Keeps the menu's order. QStringList compares element by element, so the expected lists below fix
// the order of the entries as well as their presence.
QStringList actions(const MessageMenuInputs& in)
{
    QStringList list;
    for (const auto& entry : Nembra::messageMenu(in))
        list.append(entry.action);
    return list;
}

} // namespace

TEST(LinkRouter, RoutesEveryKindOfLink)
{
    // The link names both a task, K, and a room, !r:x. A record has to agree with both: in `found`
    // the second record shares the room but has another task id, so one match remains and the
    // route leads to !r:x.
    const QString task = QStringLiteral("#workbench/tasks/K/collaboration?room=!r:x");
    const QList<Nembra::WorkItemRecord> found{record(R"({"task_id": "K", "room_id": "!r:x"})"),
                                              record(R"({"task_id": "other", "room_id": "!r:x"})")};
    // Has the right task id, but !r:x appears only as the room the task came from.
    const QList<Nembra::WorkItemRecord> onlySource{record(R"({"task_id": "K", "source_room_id": "!r:x"})")};
    // Both records match K and !r:x. Their titles differ, yet no choice is made between them and
    // the task counts as missing.
    const QList<Nembra::WorkItemRecord> twice{record(R"({"task_id": "K", "room_id": "!r:x"})"),
                                              record(R"({"task_id": "K", "room_id": "!r:x", "title": "又一条"})")};
    // `external` is set where Ctrl was held; it turns an https link from the panel to the system.
    // It does not widen what is accepted: ftp and a web address with a user and password are still
    // refused. Rows ending in {} expect a default LinkRoute, and {Kind::MissingTask} leaves the
    // room and the URL empty. In the capitals row QUrl itself lowers the scheme and host, so both
    // sides compare equal.
    const struct {
        const char* label;
        QString link;
        bool external;
        QList<Nembra::WorkItemRecord> records;
        LinkRoute route;
    } rows[] = {
        {"a task that is found", task, false, found, {Kind::Room, "!r:x"}},
        {"a task that is missing", task, false, {}, {Kind::MissingTask}},
        {"the source room does not count", task, false, onlySource, {Kind::MissingTask}},
        {"two records are none", task, false, twice, {Kind::MissingTask}},
        {"https", "https://example.org/a?b#c", false, {}, {Kind::Panel, {}, QUrl("https://example.org/a?b#c")}},
        {"http in capitals", "HTTP://EXAMPLE.ORG/", false, {}, {Kind::Panel, {}, QUrl("http://example.org/")}},
        {"Ctrl", "https://example.org/a", true, {}, {Kind::System, {}, QUrl("https://example.org/a")}},
        {"the permalink host", "https://matrix.to/#/@a:x", false, {}, {Kind::System, {}, QUrl("https://matrix.to/#/@a:x")}},
        {"a user name", "https://trusted@evil.example/", false, {}, {}},
        {"a user and password with Ctrl", "https://u:p@evil.example/", true, {}, {}},
        {"mailto", "mailto:a@example.org", false, {}, {Kind::System, {}, QUrl("mailto:a@example.org")}},
        {"javascript", "javascript:alert(1)", false, {}, {}},
        {"file", "file:///etc/passwd", false, {}, {}},
        {"ftp", "ftp://example.org/x", true, {}, {}},
        {"no scheme", "example.org/x", false, {}, {}},
        {"a mention that no longer resolves", "nembra-mention://member?id=@gone:x", false, {}, {}},
        {"not a URL", "http://exa mple.org/", false, {}, {}},
    };
    // The index is built anew from each row's records, so no task carries over from one link to
    // the next.
    for (const auto& row : rows)
        EXPECT_EQ(Nembra::routeLink(row.link, row.external, Nembra::TaskRecordIndex(row.records)), row.route) << row.label;
}

TEST(MessageMenu, OffersEachEntryOnlyUnderItsCondition)
{
    // The baseline is a message that offers all five usual entries. The rows below change one
    // input each, so a missing entry can be traced to that input.
    MessageMenuInputs own;
    own.own = true;
    own.canWrite = true;
    own.canRedact = true;
    own.storedMessage = true;
    own.content = NBTest::jsonObject(R"({"msgtype": "m.text", "body": "x"})");
    // Works on a copy of `own`; a change made for one row does not reach the others.
    const auto with = [&](auto change) {
        MessageMenuInputs in = own;
        change(in);
        return in;
    };
    // The full menu in its order. `noEdit` is the same without "edit", the entry with the most
    // conditions: half of the rows below lose it and nothing else.
    const QStringList all{"copy", "quote", "thread", "edit", "retract"};
    const QStringList noEdit{"copy", "quote", "thread", "retract"};
    // "locate" appears while searching and goes in second place, not at the end. Without the right
    // to write, "quote", "edit" and "retract" go, but "thread" stays. Editing already under way
    // removes both "quote" and "edit". The last two rows keep the msgtype m.text, so it is the
    // added key alone that rules out editing; for the control message even an empty object is
    // enough.
    const struct {
        const char* label;
        MessageMenuInputs in;
        QStringList actions;
    } rows[] = {
        {"an own text message", own, all},
        {"searching", with([](auto& in) { in.searching = true; }), {"copy", "locate", "quote", "thread", "edit", "retract"}},
        {"another's message", with([](auto& in) { in.own = false; }), {"copy", "quote", "thread"}},
        {"read-only", with([](auto& in) { in.canWrite = false; }), {"copy", "thread"}},
        {"no redaction right", with([](auto& in) { in.canRedact = false; }), {"copy", "quote", "thread", "edit"}},
        {"on a thread", with([](auto& in) { in.draftThread = true; }), {"copy", "quote", "edit", "retract"}},
        {"a notice", with([](auto& in) { in.content = NBTest::jsonObject(R"({"msgtype": "m.notice"})"); }), noEdit},
        {"no msgtype text", with([](auto& in) { in.content = NBTest::jsonObject(R"({"msgtype": 1})"); }), noEdit},
        {"already editing", with([](auto& in) { in.draftEditing = true; }), {"copy", "thread", "retract"}},
        {"an attachment in the draft", with([](auto& in) { in.draftFile = true; }), noEdit},
        {"a send in flight", with([](auto& in) { in.sending = true; }), noEdit},
        {"no stored message event", with([](auto& in) { in.storedMessage = false; }), noEdit},
        {"a control message", with([](auto& in) { in.content.insert("dez.udizir.control", NBCore::JSONObject()); }), noEdit},
        {"an answer", with([](auto& in) { in.content.insert("dez.udizir.answer", true); }), noEdit},
    };
    for (const auto& row : rows)
        EXPECT_EQ(actions(row.in), row.actions) << row.label;
    // Retraction alone cannot be undone.
    for (const auto& entry : Nembra::messageMenu(own))
        EXPECT_EQ(entry.destructive, entry.action == u"retract") << entry.action.toStdString();

    // A sole-assistant message begins with its send date, which does nothing.
    const QLocale before;
    // The expected text depends on the default locale, which is shared by the whole process, so
    // the earlier one is kept in `before`.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    MessageMenuInputs assistant;
    assistant.soleAssistant = true;
    // The timestamp is in milliseconds since the epoch, held as a double. A day of 27 cannot be
    // read as a month, so the expected text also settles the order of year, month and day.
    assistant.timestamp = double(QDateTime(QDate(2026, 12, 27), QTime(9, 30), QTimeZone::utc()).toMSecsSinceEpoch());
    const auto entries = Nembra::messageMenu(assistant);
    // Checked with ASSERT because the following lines index into the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].action, QStringLiteral("date"));
    // Numeric and short, so that the entry is not cut off.
    EXPECT_EQ(entries[0].text, QStringLiteral("2026/12/27 09:30"));
    EXPECT_EQ(entries[1].action, QStringLiteral("copy"));
    QLocale::setDefault(before);
}
