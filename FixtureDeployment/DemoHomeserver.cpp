#include "FixtureDeployment/DemoHomeserver.h"

#include "FixtureDeployment/DemoSeed.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace NBFixture::DemoSeed {

namespace {

const QString tokenPrefix = QStringLiteral("demo-");

qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Reply error(int status, const char* code, const char* text)
{
    return Reply::json(status, compact({{"errcode", code}, {"error", text}}));
}

QJsonObject withKeys(QJsonObject object, const QJsonObject& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// An edit that replaces the whole content of `target`.
QJsonObject replacement(const QString& target, const QJsonObject& content)
{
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
    const QString quoted = question.size() > 40 ? question.left(40) + QStringLiteral("…") : question;
    return {QStringLiteral("收到：「%1」。").arg(quoted),
            QStringLiteral("\n\n我查看了最近的会话和相关文件，整理如下："),
            QStringLiteral("\n1. 当前进度正常，没有发现阻塞项；"),
            QStringLiteral("\n2. 相关数据已汇总到工作区的产物中；"),
            QStringLiteral("\n3. 需要继续处理的事项，可以直接在这里告诉我。")};
}

} // namespace

Homeserver::Homeserver(QJsonObject join, QJsonObject invite, QHash<QString, QString> assistants,
                       QHash<QString, QJsonArray> archived, std::chrono::milliseconds longPoll)
    : m_join(std::move(join)), m_invite(std::move(invite)), m_assistants(std::move(assistants)),
      m_archived(std::move(archived)), m_longPoll(longPoll)
{
}

QString Homeserver::token() const
{
    return tokenPrefix + QString::number(m_log.size());
}

QJsonObject Homeserver::eventFrom(const QString& sender, const QString& type, QJsonObject content, qint64 ts)
{
    return {{"type", type}, {"sender", sender}, {"origin_server_ts", double(ts)},
            {"event_id", QStringLiteral("$live-%1").arg(++m_sequence)}, {"content", content}};
}

void Homeserver::append(const QString& room, Section section, QJsonObject event)
{
    m_log.append({room, section, std::move(event)});
    m_changed.notify_all();
}

void Homeserver::admitDue(qint64 now)
{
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
    const QString process = at(600, progress(0));
    for (qsizetype finished = 1; finished <= tools.size(); ++finished)
        at(600 + 700 * finished, replacement(process, progress(finished)));
    const QStringList pieces = answerPieces(question);
    const auto preview = [&](qsizetype count) {
        return QJsonObject{{"msgtype", "m.text"}, {"body", pieces.mid(0, count).join(QString())},
                           {"dir.iruzud.answer_preview", true}, {"dir.iruzud.streaming", true}, {"dir.iruzud.run_id", run}};
    };
    const qint64 streamed = 600 + 700 * tools.size();
    const QString answer = at(streamed, preview(1));
    for (qsizetype count = 2; count <= pieces.size(); ++count)
        at(streamed + 600 * (count - 1), replacement(answer, preview(count)));
    at(answerDuration, {{"msgtype", "m.text"}, {"body", pieces.join(QString())}, {"dir.iruzud.run_id", run}});
    for (auto& entry : events)
        m_coming.append(std::move(entry));
    std::stable_sort(m_coming.begin(), m_coming.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

QJsonObject Homeserver::rooms(qsizetype from) const
{
    const bool whole = from == 0;
    QJsonObject join = whole ? m_join : QJsonObject();
    QJsonObject invite = whole ? m_invite : QJsonObject();
    QJsonObject leave;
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
        case Section::Joined:
        case Section::Left:
            break;
        }
        QJsonObject timeline = record["timeline"].toObject();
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
    if (since.isEmpty())
        return Reply::json(200, compact({{"next_batch", token()}, {"rooms", rooms(0)}}));
    bool valid = false;
    const qsizetype position = since.startsWith(tokenPrefix) ? since.mid(tokenPrefix.size()).toLongLong(&valid) : 0;
    // A token this run of the demo did not give (an earlier run's) reads as now.
    const qsizetype from = valid && position >= 0 && position <= m_log.size() ? position : m_log.size();
    const auto deadline = std::chrono::steady_clock::now() + m_longPoll;
    while (!m_closed && m_log.size() == from && std::chrono::steady_clock::now() < deadline) {
        auto wake = deadline;
        if (!m_coming.isEmpty()) {
            const auto due = std::chrono::steady_clock::now()
                             + std::chrono::milliseconds(std::max<qint64>(0, m_coming.constFirst().first - wallClock()));
            wake = std::min(wake, due);
        }
        m_changed.wait_until(lock, wake);
        admitDue(wallClock());
    }
    if (m_closed) {
        Reply gone = Reply::json(200, compact({{"next_batch", since}}));
        gone.held = true;
        return gone;
    }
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
    if (join.contains(room))
        return Reply::json(200, QJsonDocument(join[room]["state"]["events"].toArray()).toJson(QJsonDocument::Compact));
    return Reply::json(200, QJsonDocument(m_archived.value(room)).toJson(QJsonDocument::Compact));
}

std::optional<std::pair<QString, bool>> Homeserver::userEvent(const QString& room, const QString& transaction, QJsonObject event)
{
    const QString key = room + u'\n' + transaction;
    if (const auto known = m_transactions.constFind(key); known != m_transactions.cend())
        return std::pair{*known, false};
    if (!rooms(0)["join"].toObject().contains(room))
        return std::nullopt;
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
    if (sent->second && type == u"m.room.message" && !edit && m_assistants.contains(room))
        scheduleAnswer(room, m_assistants.value(room), content["body"].toString(), now);
    return Reply::json(200, compact({{"event_id", sent->first}}));
}

Reply Homeserver::redact(const QString& room, const QString& target, const QString& transaction, const QJsonObject& body)
{
    std::lock_guard lock(m_mutex);
    QJsonObject content = body;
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
    append(room, Section::Ephemeral,
           {{"type", "m.receipt"}, {"content", QJsonObject{{event, QJsonObject{{type, reader}}}}}});
    return Reply::json(200, "{}");
}

Reply Homeserver::readMarkers(const QString& room, const QJsonObject& body)
{
    {
        std::lock_guard lock(m_mutex);
        if (!rooms(0)["join"].toObject().contains(room))
            return error(403, "M_FORBIDDEN", "User is not in the room");
        const QString marker = body["m.fully_read"].toString();
        if (!marker.isEmpty())
            append(room, Section::AccountData, {{"type", "m.fully_read"}, {"content", QJsonObject{{"event_id", marker}}}});
    }
    for (const char* type : {"m.read", "m.read.private"}) {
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
    if (current["join"].toObject().contains(room))
        return Reply::json(200, compact({{"room_id", room}}));
    if (!current["invite"].toObject().contains(room))
        return error(403, "M_FORBIDDEN", "You are not invited to this room");
    const qint64 now = wallClock();
    QJsonArray state;
    for (const QJsonValue& stripped : current["invite"][room]["invite_state"]["events"].toArray()) {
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
    if (!current["join"].toObject().contains(room) && !current["invite"].toObject().contains(room))
        return error(403, "M_FORBIDDEN", "User is not in the room");
    QJsonObject member = eventFrom(me, QStringLiteral("m.room.member"), {{"membership", "leave"}}, wallClock());
    member["state_key"] = me;
    append(room, Section::Left, member);
    return Reply::json(200, "{}");
}

void Homeserver::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void installHomeserver(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                       const std::shared_ptr<Homeserver>& homeserver)
{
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
    // A room the client opens loads its state; the demo's history is all in the first sync.
    server.route("GET", "/_matrix/client/v3/rooms/*", guarded([homeserver](const RecordedRequest& request) {
        const QString path = QString::fromUtf8(request.path);
        if (!path.endsWith(u"/state"))
            return Reply::json(200, R"({"chunk":[]})");
        return homeserver->roomState(path.section(u'/', 5, 5));
    }));
    const auto body = [](const RecordedRequest& request) -> std::optional<QJsonObject> {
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
        return Reply::json(200, compact({{"room_id", room}}));
    }));
    server.route("POST", "/_matrix/client/v3/join/*", guarded([homeserver](const RecordedRequest& request) {
        return homeserver->join(QString::fromUtf8(request.path).section(u'/', 5, 5));
    }));
}

} // namespace NBFixture::DemoSeed
