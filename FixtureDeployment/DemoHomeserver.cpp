/*
 * Plays a Matrix homeserver from fixed seeds and a log of changes that only grows. Sync tokens are
 * positions in that log: rooms() folds the entries from a position into a sync reply, and
 * timeline() lines up a room's events for paging, context and search. Events planned for later
 * wait in m_coming, sorted by due time, until sync() or messages() calls admitDue() to move them
 * into the log. The public methods take m_mutex, and the helpers they share expect it to be held.
 * installHomeserver() maps the HTTP paths to these methods, behind a check of the access token.
 */
#include "FixtureDeployment/DemoHomeserver.h"

#include "FixtureDeployment/DemoSeed.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace NBFixture::DemoSeed {

namespace {

// Followed by a count of log entries in a sync token. `firstTimeline` begins with the same letters
// but has no number, so position() looks for it before parsing.
const QString tokenPrefix = QStringLiteral("demo-");

// Dates events and tells when planned ones are due. How long a sync waits is measured with the
// steady clock instead, so a change of the system time does not stretch the wait.
qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Reply error(int status, const char* code, const char* text)
{
    return Reply::json(status, compact({{"errcode", code}, {"error", text}}));
}

// Keys in `extra` win over those in `object`, which replacement() relies on to exchange the body.
QJsonObject withKeys(QJsonObject object, const QJsonObject& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// An edit that replaces the whole content of `target`.
QJsonObject replacement(const QString& target, const QJsonObject& content)
{
    // The outer body gets "* " in front, the usual fallback for clients that do not know edits,
    // while "m.new_content" keeps the content unchanged.
    return withKeys(content, {{"body", "* " + content["body"].toString()},
                              {"m.new_content", content},
                              {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}});
}

QJsonObject toolCall(const QString& id, const QString& tool, const QString& status, const QJsonObject& arguments)
{
    return {{"type", "tool_call"}, {"tool_call_id", id}, {"tool_name", tool}, {"status", status}, {"arguments", arguments}};
}

// The assistant's answer, in the pieces it streams.
QStringList answerPieces(const QString& question)
{
    // A question of 40 UTF-16 units is quoted whole; one of 41 is cut to its first 40 and gets an
    // ellipsis.
    const QString quoted = question.size() > 40 ? question.left(40) + QStringLiteral("…") : question;
    return {QStringLiteral("收到：「%1」。").arg(quoted),
            QStringLiteral("\n\n我查看了最近的会话和相关文件，整理如下："),
            QStringLiteral("\n1. 当前进度正常，没有发现阻塞项；"),
            QStringLiteral("\n2. 相关数据已汇总到工作区的产物中；"),
            QStringLiteral("\n3. 需要继续处理的事项，可以直接在这里告诉我。")};
}

// The number after it is an index into timeline(), meaning the gap before that event: "page-0"
// lies before the oldest one.
const QString pagePrefix = QStringLiteral("page-");
const QString firstTimeline = QStringLiteral("demo-start");

// Events are kept without a room id, since a sync reply already groups them by room. Replies that
// hand out single events need it added.
QJsonObject inRoom(QJsonObject event, const QString& room)
{
    event["room_id"] = room;
    return event;
}

// The run's latest execution report among the events, if it has one.
std::optional<QJsonObject> latestReport(const QJsonArray& events, const QString& agent, const QString& run)
{
    // Goes from the newest event back, so the first match holds the run's current status. An event
    // without a report yields an empty object here and is passed over when a run id is asked for.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const QJsonObject event = events.at(i).toObject();
        const QJsonObject execution = event["content"]["dez.udizir.execution"].toObject();
        if (event["sender"].toString() == agent && execution["run_id"].toString() == run)
            return execution;
    }
    return std::nullopt;
}

} // namespace

Homeserver::Homeserver(QJsonObject join, QJsonObject invite, QHash<QString, QString> assistants,
                       QHash<QString, QJsonArray> archived, QHash<QString, QJsonArray> history,
                       std::chrono::milliseconds longPoll)
    : m_join(std::move(join)), m_invite(std::move(invite)), m_assistants(std::move(assistants)),
      m_archived(std::move(archived)), m_history(std::move(history)), m_longPoll(longPoll)
{
}

// With three entries in the log this is "demo-3". It counts the entries of all rooms together, so
// a change in one room moves the token for the others too.
QString Homeserver::token() const
{
    return tokenPrefix + QString::number(m_log.size());
}

// Needs m_mutex held, because the counter is shared with run and room ids. A number is used up
// even if the event is then dropped as a repeat. The time is stored as a double, which holds
// milliseconds since 1970 exactly.
QJsonObject Homeserver::eventFrom(const QString& sender, const QString& type, QJsonObject content, qint64 ts)
{
    return {{"type", type}, {"sender", sender}, {"origin_server_ts", double(ts)},
            {"event_id", QStringLiteral("$live-%1").arg(++m_sequence)}, {"content", content}};
}

void Homeserver::append(const QString& room, Section section, QJsonObject event)
{
    // Entries are only ever added at the end. Tokens and page numbers given out earlier would
    // point elsewhere if one were removed or moved.
    m_log.append({room, section, std::move(event)});
    // Wakes the waiting syncs; each can go on only after the caller has released m_mutex, and so
    // sees everything the caller did.
    m_changed.notify_all();
}

void Homeserver::admitDue(qint64 now)
{
    // Looking at the front alone is enough because m_coming is sorted by due time. An event
    // admitted late keeps the time it was planned for as its timestamp.
    while (!m_coming.isEmpty() && m_coming.constFirst().first <= now) {
        Change change = m_coming.takeFirst().second;
        append(change.room, change.section, std::move(change.event));
    }
}

// A short run as the deployment's agents make one: a progress message whose tool steps finish one after
// another, an answer preview rewritten as it grows, and the final answer.
void Homeserver::scheduleAnswer(const QString& room, const QString& agent, const QString& question, qint64 sent)
{
    const QString run = QStringLiteral("run-live-%1").arg(++m_sequence);
    QList<std::pair<qint64, Change>> events;
    // Plans one message at `offset` milliseconds after the question. The event id is fixed now,
    // before the event is visible, so that later edits can name it.
    const auto at = [&](qint64 offset, const QJsonObject& content) {
        QJsonObject event = eventFrom(agent, QStringLiteral("m.room.message"), content, sent + offset);
        events.append({sent + offset, Change{room, Section::Timeline, event}});
        return event["event_id"].toString();
    };
    const QString excerpt = question.left(20);
    const QJsonObject thinking{{"type", "thinking"}, {"content", "先查相关的会话和文件，再整理成回答。"}};
    const QList<QJsonObject> tools{
        toolCall("search-1", "search_messages", "running", {{"query", excerpt}}),
        toolCall("read-1", "read_file", "running", {{"path", "docs/进展.md"}}),
        toolCall("summary-1", "summarize", "running", {{"items", 3}})};
    // The first `finished` steps have succeeded and the next one is running: progress(1) shows the
    // search done and the reading under way. The min() stops at the last tool, so progress(3)
    // shows three finished steps and nothing running.
    const auto progress = [&](qsizetype finished) {
        QJsonArray blocks{thinking};
        for (qsizetype i = 0; i <= std::min(finished, tools.size() - 1); ++i) {
            QJsonObject step = tools.at(i);
            if (i < finished)
                step["status"] = "succeeded";
            blocks.append(step);
        }
        return QJsonObject{{"msgtype", "m.text"}, {"body", "正在处理…"}, {"dir.iruzud.progress_only", true},
                           {"dir.iruzud.run_id", run}, {"dir.iruzud.run", QJsonObject{{"run_id", run}, {"blocks", blocks}}}};
    };
    // The first progress message comes at 600 ms; the edits that follow at 1300, 2000 and 2700 ms
    // rewrite this same message.
    const QString process = at(600, progress(0));
    for (qsizetype finished = 1; finished <= tools.size(); ++finished)
        at(600 + 700 * finished, replacement(process, progress(finished)));
    const QStringList pieces = answerPieces(question);
    // Each preview holds the whole text so far and not just the new piece, because an edit
    // replaces the full content.
    const auto preview = [&](qsizetype count) {
        return QJsonObject{{"msgtype", "m.text"}, {"body", pieces.mid(0, count).join(QString())},
                           {"dir.iruzud.answer_preview", true}, {"dir.iruzud.streaming", true}, {"dir.iruzud.run_id", run}};
    };
    // 600 + 700 * 3 = 2700 ms, the moment the last tool finishes. With five pieces the preview is
    // then rewritten at 3300, 3900, 4500 and 5100 ms.
    const qint64 streamed = 600 + 700 * tools.size();
    const QString answer = at(streamed, preview(1));
    for (qsizetype count = 2; count <= pieces.size(); ++count)
        at(streamed + 600 * (count - 1), replacement(answer, preview(count)));
    // The final answer is a message of its own, without the preview marks, and not another edit.
    // It ends the run only while answerDuration is not below the last preview's 5100 ms.
    at(answerDuration, {{"msgtype", "m.text"}, {"body", pieces.join(QString())}, {"dir.iruzud.run_id", run}});
    for (auto& entry : events)
        m_coming.append(std::move(entry));
    // Runs in several chats can overlap, so their events are merged by time. The sort must be
    // stable: at 2700 ms the last progress edit and the first preview are due together and have to
    // keep this order.
    std::stable_sort(m_coming.begin(), m_coming.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void Homeserver::scheduleStop(const QString& room, const QString& request, const QString& agent, const QString& run,
                              bool group, qint64 sent)
{
    const qint64 answered = sent + 800;
    // Only events already in the log count; a report still waiting in m_coming is not seen.
    const std::optional<QJsonObject> report = latestReport(timeline(room), agent, run);
    const QString status = report ? (*report)["status"].toString() : QString();
    // A run without a report has an empty status and so counts as not running.
    const bool running = status == u"running" || status == u"stopping";
    const auto coming = [&](const QString& type, const QJsonObject& content) {
        m_coming.append({answered, Change{room, Section::Timeline, eventFrom(agent, type, content, answered)}});
    };
    if (group) {
        QJsonObject ack{{"version", 1}, {"status", running ? "accepted" : "rejected"}, {"run_id", run},
                        {"request_event_id", request}};
        if (!running)
            ack["reason"] = "run_ended";
        coming(QStringLiteral("dez.udizir.group_control_ack"), ack);
    }
    // A group's request for a run that has ended gets the rejection and nothing more. Outside a
    // group the stopped report is sent in any case, built from the run id alone if no earlier
    // report is found.
    if (group && !running)
        return;
    // The stopped report keeps the running one's controls, so that it is read as the same run's.
    QJsonObject stopped = report.value_or(QJsonObject{{"run_id", run}, {"capabilities", QJsonArray{"stop", "steer"}}});
    stopped["status"] = "stopped";
    coming(QStringLiteral("m.room.message"), {{"msgtype", "m.notice"}, {"body", "stopped"}, {"dez.udizir.execution", stopped}});
    // The acknowledgement and the report share one due time; the stable sort keeps the
    // acknowledgement first.
    std::stable_sort(m_coming.begin(), m_coming.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

QJsonArray Homeserver::timeline(const QString& room) const
{
    // The order is older history, then the seeded timeline, then the log, so new events only join
    // at the end and an index given out as "page-N" keeps its meaning. position() counts the same
    // three sources and must change together with this method.
    QJsonArray events;
    for (const QJsonValue& event : m_history.value(room))
        events.append(inRoom(event.toObject(), room));
    for (const QJsonValue& event : m_join[room]["timeline"]["events"].toArray())
        events.append(inRoom(event.toObject(), room));
    for (const Change& change : m_log) {
        if (change.room != room)
            continue;
        if (change.section == Section::Timeline)
            events.append(inRoom(change.event, room));
        // A room that was created or joined during the run brings its first events inside its
        // Joined entry.
        if (change.section == Section::Joined)
            for (const QJsonValue& event : change.event["timeline"]["events"].toArray())
                events.append(inRoom(event.toObject(), room));
    }
    return events;
}

std::optional<qsizetype> Homeserver::position(const QString& room, const QString& token) const
{
    bool valid = false;
    // The end of the history is where the seeded timeline starts, so paging back from here reaches
    // the older messages that the first sync leaves out.
    if (token == firstTimeline)
        return m_history.value(room).size();
    if (token.startsWith(pagePrefix)) {
        // There is no upper limit here, as messages() clamps the index to the room's size.
        const qsizetype at = token.mid(pagePrefix.size()).toLongLong(&valid);
        return valid && at >= 0 ? std::optional(at) : std::nullopt;
    }
    // A sync token: after the room's events that the log held then.
    const qsizetype logged = token.startsWith(tokenPrefix) ? token.mid(tokenPrefix.size()).toLongLong(&valid) : -1;
    if (!valid || logged < 0 || logged > m_log.size())
        return std::nullopt;
    // With 300 events of history and 20 seeded ones, "demo-2" gives 321 if one of the first two
    // log entries is a timeline event of this room. Receipts and account data are not counted,
    // since timeline() leaves them out.
    qsizetype at = m_history.value(room).size() + m_join[room]["timeline"]["events"].toArray().size();
    for (qsizetype i = 0; i < logged; ++i) {
        const Change& change = m_log.at(i);
        if (change.room == room && change.section == Section::Timeline)
            ++at;
        if (change.room == room && change.section == Section::Joined)
            at += change.event["timeline"]["events"].toArray().size();
    }
    return at;
}

Reply Homeserver::messages(const QString& room, const QUrlQuery& query)
{
    std::lock_guard lock(m_mutex);
    admitDue(wallClock());
    // An archived room can be paged through although it is not among the joined ones.
    if (!rooms(0)["join"].toObject().contains(room) && !m_archived.contains(room))
        return error(403, "M_FORBIDDEN", "User is not in the room");
    const QString dir = query.queryItemValue(QStringLiteral("dir"));
    if (dir != u"b" && dir != u"f")
        return error(400, "M_INVALID_PARAM", "dir must be b or f");
    const QJsonArray events = timeline(room);
    const qsizetype size = events.size();
    const bool backwards = dir == u"b";
    const QString from = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString to = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    // Without "from", paging starts at the newest event when going back and at the oldest when
    // going forward. Without "to" it runs to the other end.
    const std::optional<qsizetype> start = from.isEmpty() ? std::optional(backwards ? size : 0) : position(room, from);
    const std::optional<qsizetype> stop = to.isEmpty() ? std::optional(backwards ? 0 : size) : position(room, to);
    if (!start || !stop)
        return error(400, "M_INVALID_PARAM", "Unknown pagination token");
    bool given = false;
    const int asked = query.queryItemValue(QStringLiteral("limit")).toInt(&given);
    // A missing or unreadable limit means 10; a readable one is brought into 1 to 100, so 0
    // becomes 1.
    const int limit = given ? std::clamp(asked, 1, 100) : 10;
    QSet<QString> types;
    // A missing or malformed filter leaves the set empty, which lets every type through.
    for (const QJsonValue& type : QJsonDocument::fromJson(query.queryItemValue(QStringLiteral("filter"), QUrl::FullyDecoded)
                                                              .toUtf8())["types"].toArray())
        types.insert(type.toString());
    QJsonArray chunk;
    qsizetype at = std::clamp<qsizetype>(*start, 0, size);
    const qsizetype bound = std::clamp<qsizetype>(*stop, 0, size);
    // `at` is a gap between events, so going back reads the event before it. With 50 events, a
    // limit of 10 and no filter, the loop takes 49 down to 40 and the page ends at "page-40".
    // Events that the filter drops still move `at` but do not count towards the limit, so the next
    // page does not read them again.
    while (chunk.size() < limit && (backwards ? at > bound : at < bound)) {
        const QJsonValue event = events.at(backwards ? at - 1 : at);
        at += backwards ? -1 : 1;
        if (types.isEmpty() || types.contains(event["type"].toString()))
            chunk.append(event);
    }
    QJsonObject page{{"start", from.isEmpty() ? pagePrefix + QString::number(*start) : from}, {"chunk", chunk}};
    // The last page has no token to go on from.
    if (backwards ? at > bound : at < bound)
        page["end"] = pagePrefix + QString::number(at);
    return Reply::json(200, compact(page));
}

Reply Homeserver::context(const QString& room, const QString& event, int limit)
{
    std::lock_guard lock(m_mutex);
    const QJsonArray events = timeline(room);
    qsizetype index = -1;
    for (qsizetype i = 0; i < events.size() && index < 0; ++i)
        index = events.at(i)["event_id"].toString() == event ? i : -1;
    if (index < 0)
        return error(404, "M_NOT_FOUND", "Event not found");
    // The limit is shared by both sides: 10 gives up to five events before and five after, and 0
    // gives the event alone.
    const qsizetype side = std::clamp(limit, 0, 100) / 2;
    QJsonArray before;
    // Collected from the event outwards, so the list before it runs from newer to older, as in a
    // page read backwards.
    for (qsizetype i = index - 1; i >= std::max<qsizetype>(0, index - side); --i)
        before.append(events.at(i));
    QJsonArray after;
    for (qsizetype i = index + 1; i < std::min(events.size(), index + 1 + side); ++i)
        after.append(events.at(i));
    // The tokens mark the outer edges of the window for messages(). For event 40 with five on each
    // side they are "page-35" to page back from and "page-46" to page forward from.
    return Reply::json(200, compact({{"event", events.at(index)}, {"events_before", before}, {"events_after", after},
                                     {"start", pagePrefix + QString::number(index - before.size())},
                                     {"end", pagePrefix + QString::number(index + 1 + after.size())},
                                     {"state", QJsonArray()}}));
}

Reply Homeserver::roomEvent(const QString& room, const QString& event)
{
    std::lock_guard lock(m_mutex);
    for (const QJsonValue& candidate : timeline(room))
        if (candidate["event_id"].toString() == event)
            return Reply::json(200, compact(candidate.toObject()));
    return error(404, "M_NOT_FOUND", "Event not found");
}

Reply Homeserver::search(const QJsonObject& body, const QString& nextBatch)
{
    const QJsonObject criteria = body["search_categories"]["room_events"].toObject();
    const QString term = criteria["search_term"].toString().trimmed();
    if (term.isEmpty())
        return error(400, "M_INVALID_PARAM", "search_term is required");
    const QJsonObject filter = criteria["filter"].toObject();
    const int limit = std::clamp(filter["limit"].toInt(10), 1, 100);
    bool valid = true;
    // The 7 is the length of "search-"; the number after it is how many results the earlier pages
    // have covered. The prefix itself is checked on the next line.
    const qsizetype offset = nextBatch.isEmpty() ? 0 : nextBatch.mid(7).toLongLong(&valid);
    if (!valid || (!nextBatch.isEmpty() && !nextBatch.startsWith(u"search-")) || offset < 0)
        return error(400, "M_INVALID_PARAM", "Unknown next_batch");
    std::lock_guard lock(m_mutex);
    QStringList searched = rooms(0)["join"].toObject().keys();
    // The filter can only narrow the joined rooms; another room named in it is dropped without an
    // error.
    if (const QJsonArray only = filter["rooms"].toArray(); !only.isEmpty())
        searched.removeIf([&](const QString& room) { return !only.contains(room); });
    QList<QJsonObject> found;
    for (const QString& room : std::as_const(searched))
        for (const QJsonValue& event : timeline(room))
            if (event["type"].toString() == u"m.room.message"
                && event["content"]["body"].toString().contains(term, Qt::CaseInsensitive))
                found.append(event.toObject());
    // "recent": the newest first.
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a["origin_server_ts"].toDouble() > b["origin_server_ts"].toDouble();
    });
    QJsonArray results;
    for (qsizetype i = offset; i < std::min<qsizetype>(found.size(), offset + limit); ++i)
        results.append(QJsonObject{{"rank", 1.0}, {"result", found.at(i)}});
    QJsonObject events{{"results", results}, {"count", found.size()}, {"highlights", QJsonArray{term}}};
    // With 25 hits and a limit of 10 the pages end in "search-10" and "search-20", and the third
    // has no token. "count" is the total and not the size of the page.
    if (offset + limit < found.size())
        events["next_batch"] = QStringLiteral("search-%1").arg(offset + limit);
    return Reply::json(200, compact({{"search_categories", QJsonObject{{"room_events", events}}}}));
}

Reply Homeserver::createRoom(const QJsonObject& body)
{
    std::lock_guard lock(m_mutex);
    // The counter makes the id unique for as long as this object lives.
    const QString room = QStringLiteral("!direct-%1:nembra.local").arg(++m_sequence);
    const qint64 now = wallClock();
    QJsonArray state{withKeys(eventFrom(me, QStringLiteral("m.room.create"), {{"creator", me}}, now), {{"state_key", ""}}),
                     withKeys(eventFrom(me, QStringLiteral("m.room.member"), {{"membership", "join"}, {"displayname", "林晓"}}, now),
                              {{"state_key", me}})};
    // Invited users stay at "invite", as nothing here lets them join. The room is not entered in
    // m_assistants either, so a message sent there gets no planned answer.
    for (const QJsonValue& invited : body["invite"].toArray())
        state.append(withKeys(eventFrom(me, QStringLiteral("m.room.member"), {{"membership", "invite"}}, now),
                              {{"state_key", invited.toString()}}));
    // token() is taken before the entry is added, so "prev_batch" lies just before the room's own
    // record.
    append(room, Section::Joined,
           {{"state", QJsonObject{{"events", state}}},
            {"timeline", QJsonObject{{"events", QJsonArray()}, {"limited", false}, {"prev_batch", token()}}}});
    return Reply::json(200, compact({{"room_id", room}}));
}

// Builds the "rooms" part of a sync reply. From 0 it starts with the seeds and applies the whole
// log, which gives the present state that other methods use for their membership checks; from a
// later position it holds only what changed since. Needs m_mutex held.
QJsonObject Homeserver::rooms(qsizetype from) const
{
    const bool whole = from == 0;
    QJsonObject join = whole ? m_join : QJsonObject();
    QJsonObject invite = whole ? m_invite : QJsonObject();
    QJsonObject leave;
    // JSON values are copies here, so each changed level has to be written back into the one above
    // it, or the new event would be lost.
    const auto add = [](QJsonObject& record, const char* section, const char* key, const QJsonObject& event) {
        QJsonObject part = record[section].toObject();
        QJsonArray events = part[key].toArray();
        events.append(event);
        part[key] = events;
        record[section] = part;
    };
    for (qsizetype i = from; i < m_log.size(); ++i) {
        const Change& change = m_log.at(i);
        if (change.section == Section::Joined) {
            // A Joined entry is a complete record and replaces what was gathered for the room; the
            // invitation it answers disappears. Later entries then add to this record.
            join[change.room] = change.event;
            invite.remove(change.room);
            continue;
        }
        if (change.section == Section::Left) {
            join.remove(change.room);
            invite.remove(change.room);
            leave[change.room] = QJsonObject{{"timeline", QJsonObject{{"events", QJsonArray{change.event}}}}};
            continue;
        }
        QJsonObject record = join[change.room].toObject();
        switch (change.section) {
        case Section::Timeline:
            add(record, "timeline", "events", change.event);
            break;
        // Two read markers in the same span leave only the later one, whereas timeline and
        // ephemeral events are all kept in order.
        case Section::AccountData: {
            // One event of each type, as the room's account data holds it.
            QJsonArray kept;
            for (const QJsonValue& event : record["account_data"].toObject()["events"].toArray())
                if (event["type"] != change.event["type"])
                    kept.append(event);
            kept.append(change.event);
            record["account_data"] = QJsonObject{{"events", kept}};
            break;
        }
        case Section::Ephemeral:
            add(record, "ephemeral", "events", change.event);
            break;
        // Both were dealt with above and cannot get here.
        case Section::Joined:
        case Section::Left:
            break;
        }
        QJsonObject timeline = record["timeline"].toObject();
        // A room that already has a token, from its seed or its Joined entry, keeps it. Otherwise
        // the events start at `from`, so with `from` at 12 paging back goes on from "demo-12".
        if (!timeline.contains("prev_batch"))
            timeline["prev_batch"] = tokenPrefix + QString::number(from);
        timeline["limited"] = false;
        record["timeline"] = timeline;
        join[change.room] = record;
    }
    QJsonObject rooms{{"join", join}};
    if (!invite.isEmpty())
        rooms["invite"] = invite;
    if (!leave.isEmpty())
        rooms["leave"] = leave;
    return rooms;
}

Reply Homeserver::sync(const QString& since)
{
    std::unique_lock lock(m_mutex);
    admitDue(wallClock());
    // A first sync does not wait, as it always has the whole state to deliver.
    if (since.isEmpty())
        return Reply::json(200, compact({{"next_batch", token()}, {"rooms", rooms(0)}}));
    bool valid = false;
    const qsizetype position = since.startsWith(tokenPrefix) ? since.mid(tokenPrefix.size()).toLongLong(&valid) : 0;
    // A token this run of the demo did not give (an earlier run's) reads as now.
    const qsizetype from = valid && position >= 0 && position <= m_log.size() ? position : m_log.size();
    const auto deadline = std::chrono::steady_clock::now() + m_longPoll;
    while (!m_closed && m_log.size() == from && std::chrono::steady_clock::now() < deadline) {
        // Nobody signals when a planned event becomes due, so the wait must end by itself at the
        // deadline or at the first due time, whichever is earlier.
        auto wake = deadline;
        if (!m_coming.isEmpty()) {
            // Turns the wall-clock due time into a steady-clock one by way of the time that
            // remains; an event that is already overdue gives 0.
            const auto due = std::chrono::steady_clock::now()
                             + std::chrono::milliseconds(std::max<qint64>(0, m_coming.constFirst().first - wallClock()));
            wake = std::min(wake, due);
        }
        // Releases m_mutex while waiting, so other requests can add to the log. The loop checks
        // everything again afterwards, which also covers a wake-up without cause.
        m_changed.wait_until(lock, wake);
        admitDue(wallClock());
    }
    // A sync cut short by close() repeats the client's own token, so the position does not move,
    // and the reply is marked as held.
    if (m_closed) {
        Reply gone = Reply::json(200, compact({{"next_batch", since}}));
        gone.held = true;
        return gone;
    }
    // Nothing happened before the deadline. A client that came with an unknown token receives a
    // current one here and can go on from it.
    if (m_log.size() == from)
        return Reply::json(200, compact({{"next_batch", token()}}));
    return Reply::json(200, compact({{"next_batch", token()}, {"rooms", rooms(from)}}));
}

QStringList Homeserver::joinedRooms()
{
    std::lock_guard lock(m_mutex);
    return rooms(0)["join"].toObject().keys();
}

Reply Homeserver::roomState(const QString& room)
{
    std::lock_guard lock(m_mutex);
    const QJsonObject join = rooms(0)["join"].toObject();
    // The state is the one in the room's record. A room that is not joined is looked up among the
    // archived ones, and an unknown room gives an empty array with status 200.
    if (join.contains(room))
        return Reply::json(200, QJsonDocument(join[room]["state"]["events"].toArray()).toJson(QJsonDocument::Compact));
    return Reply::json(200, QJsonDocument(m_archived.value(room)).toJson(QJsonDocument::Compact));
}

// Adds an event of the user once for each transaction. The bool is true for a new event and false
// for a repeat, which gets the first event's id back; nullopt means the user is not in the room.
// Needs m_mutex held, which keeps the lookup and the insertion together.
std::optional<std::pair<QString, bool>> Homeserver::userEvent(const QString& room, const QString& transaction, QJsonObject event)
{
    // The line break keeps the two parts apart, so that "ab" with "c" and "a" with "bc" do not
    // give the same key.
    const QString key = room + u'\n' + transaction;
    // Checked before the membership, so a request repeated after the user has left still gets its
    // id.
    if (const auto known = m_transactions.constFind(key); known != m_transactions.cend())
        return std::pair{*known, false};
    if (!rooms(0)["join"].toObject().contains(room))
        return std::nullopt;
    // Comes back in the next sync, where the client can match the event with the message it is
    // showing as being sent.
    event["unsigned"] = QJsonObject{{"transaction_id", transaction}};
    const QString id = event["event_id"].toString();
    m_transactions.insert(key, id);
    append(room, Section::Timeline, std::move(event));
    return std::pair{id, true};
}

Reply Homeserver::send(const QString& room, const QString& type, const QString& transaction, const QJsonObject& content)
{
    std::lock_guard lock(m_mutex);
    const qint64 now = wallClock();
    const auto sent = userEvent(room, transaction, eventFrom(me, type, content, now));
    if (!sent)
        return error(403, "M_FORBIDDEN", "User is not in the room");
    const bool edit = content["m.relates_to"]["rel_type"].toString() == u"m.replace";
    const QJsonObject control = content["dez.udizir.control"].toObject();
    // A repeated request must not plan a second stop or answer, hence the test of sent->second in
    // each branch. A group's stop can name several runs, and each is handled separately.
    if (sent->second && type == u"dez.udizir.group_control" && content["action"].toString() == u"stop") {
        for (const QJsonValue& target : content["targets"].toArray())
            scheduleStop(room, sent->first, target["agent_id"].toString(), target["run_id"].toString(), true, now);
    } else if (sent->second && control["action"].toString() == u"stop") {
        // This branch comes before the answer, so a stop sent in an assistant's chat ends a run
        // and does not start one.
        scheduleStop(room, sent->first, control["agent_id"].toString(), control["run_id"].toString(), false, now);
    } else if (sent->second && type == u"m.room.message" && !edit && m_assistants.contains(room)) {
        // Edits are left out, so correcting a message does not bring a second answer.
        scheduleAnswer(room, m_assistants.value(room), content["body"].toString(), now);
    }
    return Reply::json(200, compact({{"event_id", sent->first}}));
}

Reply Homeserver::redact(const QString& room, const QString& target, const QString& transaction, const QJsonObject& body)
{
    std::lock_guard lock(m_mutex);
    QJsonObject content = body;
    // The target is named both in the content and at the top level, because room versions differ
    // in where a client has to look for it. The target event itself stays unchanged in the log.
    content["redacts"] = target;
    QJsonObject event = eventFrom(me, QStringLiteral("m.room.redaction"), content, wallClock());
    event["redacts"] = target;
    const auto sent = userEvent(room, transaction, std::move(event));
    if (!sent)
        return error(403, "M_FORBIDDEN", "User is not in the room");
    return Reply::json(200, compact({{"event_id", sent->first}}));
}

Reply Homeserver::receipt(const QString& room, const QString& type, const QString& event)
{
    std::lock_guard lock(m_mutex);
    if (!rooms(0)["join"].toObject().contains(room))
        return error(403, "M_FORBIDDEN", "User is not in the room");
    const QJsonObject reader{{me, QJsonObject{{"ts", double(wallClock())}}}};
    // Ephemeral entries move the sync token, so a waiting sync returns, but they are not in
    // timeline() and leave page numbers as they are.
    append(room, Section::Ephemeral,
           {{"type", "m.receipt"}, {"content", QJsonObject{{event, QJsonObject{{type, reader}}}}}});
    return Reply::json(200, "{}");
}

Reply Homeserver::readMarkers(const QString& room, const QJsonObject& body)
{
    {
        // The inner block releases m_mutex before the loop below, because receipt() locks it again
        // by itself.
        std::lock_guard lock(m_mutex);
        if (!rooms(0)["join"].toObject().contains(room))
            return error(403, "M_FORBIDDEN", "User is not in the room");
        const QString marker = body["m.fully_read"].toString();
        if (!marker.isEmpty())
            append(room, Section::AccountData, {{"type", "m.fully_read"}, {"content", QJsonObject{{"event_id", marker}}}});
    }
    for (const char* type : {"m.read", "m.read.private"}) {
        // A marker that is absent reads as an empty string and is skipped, so a body can set one
        // marker without touching the others.
        const QString event = body[QString::fromLatin1(type)].toString();
        if (!event.isEmpty())
            receipt(room, QString::fromLatin1(type), event);
    }
    return Reply::json(200, "{}");
}

Reply Homeserver::join(const QString& room)
{
    std::lock_guard lock(m_mutex);
    const QJsonObject current = rooms(0);
    // Joining again succeeds without a new log entry, so the room's record is not replaced.
    if (current["join"].toObject().contains(room))
        return Reply::json(200, compact({{"room_id", room}}));
    if (!current["invite"].toObject().contains(room))
        return error(403, "M_FORBIDDEN", "You are not invited to this room");
    const qint64 now = wallClock();
    QJsonArray state;
    // The invitation carries only stripped state, without ids or times, so each event is made anew
    // to become part of the room's state.
    for (const QJsonValue& stripped : current["invite"][room]["invite_state"]["events"].toArray()) {
        // The user's own entry is the invitation, and its sender is the inviter. It is turned into
        // the inviter's join; the user's own join follows in the timeline.
        if (stripped["state_key"].toString() == me) {
            // The inviter is a member.
            const QString inviter = stripped["sender"].toString();
            state.append(withKeys(eventFrom(inviter, QStringLiteral("m.room.member"), {{"membership", "join"}}, now),
                                  {{"state_key", inviter}}));
            continue;
        }
        state.append(withKeys(eventFrom(stripped["sender"].toString(), stripped["type"].toString(),
                                        stripped["content"].toObject(), now),
                              {{"state_key", stripped["state_key"]}}));
    }
    QJsonObject member = eventFrom(me, QStringLiteral("m.room.member"), {{"membership", "join"}, {"displayname", "林晓"}}, now);
    member["state_key"] = me;
    append(room, Section::Joined,
           {{"state", QJsonObject{{"events", state}}},
            {"timeline", QJsonObject{{"events", QJsonArray{member}}, {"limited", false}, {"prev_batch", token()}}}});
    return Reply::json(200, compact({{"room_id", room}}));
}

Reply Homeserver::leave(const QString& room)
{
    std::lock_guard lock(m_mutex);
    const QJsonObject current = rooms(0);
    // An invited user may leave too, which declines the invitation: the Left entry removes the
    // room from both lists in rooms().
    if (!current["join"].toObject().contains(room) && !current["invite"].toObject().contains(room))
        return error(403, "M_FORBIDDEN", "User is not in the room");
    QJsonObject member = eventFrom(me, QStringLiteral("m.room.member"), {{"membership", "leave"}}, wallClock());
    member["state_key"] = me;
    append(room, Section::Left, member);
    return Reply::json(200, "{}");
}

void Homeserver::close()
{
    // The flag is set under the lock, so a sync cannot miss it between its test and its wait.
    // Syncs with a token that arrive later return at once as well.
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void installHomeserver(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                       const std::shared_ptr<Homeserver>& homeserver)
{
    // Wraps a handler so that it runs only for a request with a valid token. The copies of the
    // shared pointers keep both objects alive as long as the routes exist.
    const auto guarded = [signIn](auto handler) {
        return [signIn, handler](const RecordedRequest& request) {
            return authorised(request, *signIn) ? handler(request) : unauthorised();
        };
    };
    server.route("GET", "/_matrix/client/v3/sync", guarded([homeserver](const RecordedRequest& request) {
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        return homeserver->sync(query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded));
    }));
    server.route("GET", "/_matrix/client/v3/joined_rooms", guarded([homeserver](const RecordedRequest&) {
        return Reply::json(200, compact({{"joined_rooms", QJsonArray::fromStringList(homeserver->joinedRooms())}}));
    }));
    // /rooms/{room}/state, /messages, /context/{event} and /event/{event}.
    server.route("GET", "/_matrix/client/v3/rooms/*", guarded([homeserver](const RecordedRequest& request) {
        // The leading slash makes the first part empty, so in
        // "/_matrix/client/v3/rooms/{room}/state" the room is part 5, "state" is part 6 and there
        // are 7 parts in all.
        const QStringList path = QString::fromUtf8(request.path).split(u'/');
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        const QString room = path.value(5);
        if (path.size() == 7 && path[6] == u"state")
            return homeserver->roomState(room);
        if (path.size() == 7 && path[6] == u"messages")
            return homeserver->messages(room, query);
        if (path.size() == 8 && path[6] == u"context")
            return homeserver->context(room, path[7], query.queryItemValue(QStringLiteral("limit")).toInt());
        if (path.size() == 8 && path[6] == u"event")
            return homeserver->roomEvent(room, path[7]);
        return error(404, "M_UNRECOGNIZED", "Unrecognized request");
    }));
    const auto body = [](const RecordedRequest& request) -> std::optional<QJsonObject> {
        // An empty body counts as an empty object, since a join or leave may come without one. Any
        // other body that is not a JSON object gives nullopt, which the callers answer with 400.
        const QJsonDocument document = QJsonDocument::fromJson(request.body.isEmpty() ? QByteArray("{}") : request.body);
        return document.isObject() ? std::optional(document.object()) : std::nullopt;
    };
    // /rooms/{room}/send/{type}/{txn} and /rooms/{room}/redact/{event}/{txn}; typing and the rest are taken
    // and forgotten.
    server.route("PUT", "/_matrix/client/v3/rooms/*", guarded([homeserver, body](const RecordedRequest& request) {
        const QStringList path = QString::fromUtf8(request.path).split(u'/');
        const std::optional<QJsonObject> content = body(request);
        if (!content)
            return error(400, "M_NOT_JSON", "Content not JSON.");
        if (path.size() == 9 && path[6] == u"send")
            return homeserver->send(path[5], path[7], path[8], *content);
        if (path.size() == 9 && path[6] == u"redact")
            return homeserver->redact(path[5], path[7], path[8], *content);
        return Reply::json(200, "{}");
    }));
    // /rooms/{room}/read_markers, /receipt/{type}/{event}, /leave; a join by id or alias.
    server.route("POST", "/_matrix/client/v3/rooms/*", guarded([homeserver, body](const RecordedRequest& request) {
        const QStringList path = QString::fromUtf8(request.path).split(u'/');
        const QString room = path.value(5);
        const std::optional<QJsonObject> content = body(request);
        if (!content)
            return error(400, "M_NOT_JSON", "Content not JSON.");
        if (path.size() == 7 && path[6] == u"read_markers")
            return homeserver->readMarkers(room, *content);
        if (path.size() == 9 && path[6] == u"receipt")
            return homeserver->receipt(room, path[7], path[8]);
        if (path.size() == 7 && path[6] == u"leave")
            return homeserver->leave(room);
        if (path.size() == 7 && path[6] == u"join")
            return homeserver->join(room);
        // Other POST requests below a room are accepted without any effect.
        return Reply::json(200, compact({{"room_id", room}}));
    }));
    server.route("POST", "/_matrix/client/v3/search", guarded([homeserver, body](const RecordedRequest& request) {
        const std::optional<QJsonObject> content = body(request);
        if (!content)
            return error(400, "M_NOT_JSON", "Content not JSON.");
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        return homeserver->search(*content, query.queryItemValue(QStringLiteral("next_batch"), QUrl::FullyDecoded));
    }));
    server.route("POST", "/_matrix/client/v3/createRoom", guarded([homeserver, body](const RecordedRequest& request) {
        const std::optional<QJsonObject> content = body(request);
        return content ? homeserver->createRoom(*content) : error(400, "M_NOT_JSON", "Content not JSON.");
    }));
    // The user's account data, such as the direct chats, is taken and kept nowhere.
    server.route("PUT", "/_matrix/client/v3/user/*", guarded([](const RecordedRequest&) { return Reply::json(200, "{}"); }));
    server.route("POST", "/_matrix/client/v3/join/*", guarded([homeserver](const RecordedRequest& request) {
        // Part 5 is what follows "/_matrix/client/v3/join/". It is compared with the room ids as
        // it stands.
        return homeserver->join(QString::fromUtf8(request.path).section(u'/', 5, 5));
    }));
}

} // namespace NBFixture::DemoSeed
