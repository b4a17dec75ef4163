#include "NBCore/Matrix/ChatRoom.h"

#include "NBCore/Matrix/SyncResponse.h"

#include <algorithm>
#include <atomic>
#include <string_view>

using namespace std::string_view_literals;

namespace NBCore {

namespace {

bool isKeptType(QStringView type)
{
    return type == u"m.room.message"sv || type == u"m.room.redaction"sv || type == u"dez.udizir.group_control"sv;
}

// Room-wide state: a state key that is exactly "". Timeline events without one come from any member.
bool isRoomState(const MatrixEvent& event)
{
    return event.state_key() && event.state_key()->isEmpty();
}

// Events the server itself puts into ephemeral and account data sections carry neither id nor sender.
bool isServerData(const MatrixEvent& event)
{
    return !event.event_id() && !event.sender();
}

bool sameEvent(const MatrixEvent& a, const MatrixEvent& b)
{
    return a.isSharedWith(b)
        || (a.event_id() == b.event_id() && a.sender() == b.sender() && a.type() == b.type()
            && a.origin_server_ts() == b.origin_server_ts() && a.state_key() == b.state_key()
            && a.redacts() == b.redacts() && a.room_id() == b.room_id() && a.unsigned_() == b.unsigned_()
            && a.content() == b.content());
}

// A power level: absent gives 0; an integral number within 64 bits or a plain decimal integer text gives
// its value; anything else gives none.
std::optional<qint64> level(const JSONValue* value)
{
    if (!value)
        return 0;
    if (const std::optional<double> number = value->number())
        return exactInteger(*number);
    const QString* text = value->stringPtr();
    if (!text || text->isEmpty())
        return std::nullopt;
    const qsizetype digitsFrom = (text->front() == u'+' || text->front() == u'-') ? 1 : 0;
    if (digitsFrom == text->size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text->size(); ++i) {
        if (text->at(i) < u'0' || text->at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 parsed = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// The value under `key` of the object `table` when it holds one, else the value under `fallback`.
const JSONValue* levelEntry(const JSONObject& powerLevels, QStringView table, const QString& key, QStringView fallback)
{
    const JSONValue* tableValue = powerLevels.find(table);
    if (const JSONObject* entries = tableValue ? tableValue->objectPtr() : nullptr) {
        if (const JSONValue* entry = entries->find(key))
            return entry;
    }
    return powerLevels.find(fallback);
}

// Whether the message list reads the event: a kept type, or one that redacts, edits or reports a stop.
bool bearsOnMessages(const MatrixEvent& event)
{
    return isKeptType(event.type()) || event.redactionTarget() || event.replacementIDPtr()
        || event.contentContains(u"dez.udizir.execution");
}

const QString* textOf(const std::optional<QString>& text)
{
    return text ? &*text : nullptr;
}

// A member event's texts, read straight from a content decoded as them.
struct MemberTexts {
    const QString* membership;
    const QString* displayname;
    const QString* avatar;
};

MemberTexts memberTexts(const MatrixEvent& event)
{
    if (const MemberContent* member = event.fields().member.get()) {
        const MemberContent::Texts& texts = member->texts();
        return {textOf(texts.membership), textOf(texts.displayname), textOf(texts.avatar_url)};
    }
    return {event.contentText(u"membership"), event.contentText(u"displayname"), event.contentText(u"avatar_url")};
}

bool joins(const QString* membership)
{
    return membership && QStringView(*membership) == u"join"sv;
}

// A join with its state key: a member the member table will hold.
bool isJoin(const MatrixEvent& event)
{
    if (QStringView(event.type()) != u"m.room.member"sv || !event.state_key())
        return false;
    const MemberContent* member = event.fields().member.get();
    return joins(member ? textOf(member->texts().membership) : event.contentText(u"membership"));
}

quint64 nextStateEventsRevision()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

ChatRoom::ChatRoom(const QString& id, const std::optional<QString>& name)
    : name(name.value_or(id)), m_id(id), m_stateEventsRevision(nextStateEventsRevision())
{
}

void ChatRoom::stateEventsChanged()
{
    m_stateEventsRevision = nextStateEventsRevision();
}

void ChatRoom::setEvents(QHash<QString, MatrixEvent> events)
{
    m_events.clear();
    m_redactions.clear();
    for (const MatrixEvent& event : std::as_const(events)) {
        if (const QString* target = event.redactionTarget(); target && event.event_id())
            m_redactions.insert(*target, *event.event_id());
    }
    m_events = std::move(events);
    for (auto target = m_redactions.cbegin(); target != m_redactions.cend(); ++target) {
        const auto held = m_events.find(target.key());
        if (held != m_events.end() && !held->isRedacted())
            *held = held->redacted(m_events.value(target.value()));
    }
    stateEventsChanged();
    dropCachedMessages();
}

void ChatRoom::insertEvent(const MatrixEvent& event)
{
    if (!event.event_id())
        return;
    const auto held = m_events.constFind(*event.event_id());
    const bool keepsList = !bearsOnMessages(event) && (held == m_events.cend() || !bearsOnMessages(*held));
    store(event);
    if (!keepsList)
        dropCachedMessages();
}

void ChatRoom::removeEvent(const QString& id)
{
    const auto held = m_events.constFind(id);
    if (held == m_events.cend())
        return;
    if (const QString* target = held->redactionTarget())
        m_redactions.remove(*target);
    if (held->state_key())
        stateEventsChanged();
    m_events.erase(held);
    dropCachedMessages();
}

MatrixEvent ChatRoom::asHeld(const MatrixEvent& event) const
{
    const auto redaction = m_redactions.constFind(*event.event_id());
    if (redaction == m_redactions.cend() || event.isRedacted())
        return event;
    return event.redacted(m_events.value(*redaction));
}

void ChatRoom::store(const MatrixEvent& event)
{
    const QString& id = *event.event_id();
    if (const QString* target = event.redactionTarget()) {
        m_redactions.insert(*target, id);
        m_events.insert(id, event);
        // What the redaction removes must not stay in memory, nor reach the history cache.
        const auto held = m_events.find(*target);
        if (held != m_events.end() && !held->isRedacted()) {
            *held = held->redacted(event);
            if (held->state_key())
                stateEventsChanged();
        }
        return;
    }
    const auto held = m_events.constFind(id);
    if (event.state_key() || (held != m_events.cend() && held->state_key()))
        stateEventsChanged();
    m_events.insert(id, asHeld(event));
}

std::optional<QUuid> ChatRoom::messageRevision() const
{
    if (m_cachedMessages)
        return m_cachedMessages->revision;
    return std::nullopt;
}

void ChatRoom::ingest(const QList<MatrixEvent>& events)
{
    // A room's first state names its members at once: sized for them, the member tables are not hashed
    // again and again as they fill. Below a table's first span there is nothing to save. The joins bound
    // the avatars too: counting those exactly costs more than the larger table.
    if (members.isEmpty() && events.size() > 64) {
        // An empty reservation would still allocate a table.
        if (const qsizetype joined = std::count_if(events.cbegin(), events.cend(), isJoin)) {
            members.reserve(joined);
            memberAvatars.reserve(joined);
        }
    }
    // Events that change only their own message update the cached list in place; anything else drops it
    // and the list is rebuilt once at the end. Any stored event gives the list a new revision.
    QStringList appended;
    bool stored = false;
    for (const MatrixEvent& event : events) {
        const Stored result = ingestOne(event);
        if (result == Stored::Extends)
            appended.append(*event.event_id());
        stored = stored || result != Stored::Nothing;
    }
    if (!m_cachedMessages) {
        m_cachedMessages = buildMessageCache(m_droppedMessages);
        m_droppedMessages.clear();
    } else if (stored) {
        appendToCache(appended);
    }
}

ChatRoom::Stored ChatRoom::ingestOne(const MatrixEvent& event)
{
    // Views of a known length: a comparison with a bare literal measures the literal on every call, and
    // each event meets a dozen of them here.
    const QStringView type = event.type();
    // A receipt is read as its entries and a member content as its texts: the JSON of a decoded one is made
    // only when asked for.
    static const JSONObject noContent;
    const JSONObject& content = event.hasCompactContent() ? noContent : event.content();

    if (type == u"m.room.power_levels"sv) {
        if (isRoomState(event) && content != m_powerLevels) {
            m_powerLevels = content;
            ++accessRevision;
        }
    } else if (type == u"m.room.avatar"sv) {
        if (isRoomState(event))
            avatarURL = content.string(u"url");
    } else if (type == u"m.room.name"sv) {
        if (isRoomState(event)) {
            if (const QString* newName = content.stringPtr(u"name"))
                name = *newName;
        }
    } else if (type == u"m.room.encryption"sv) {
        if (isRoomState(event))
            encrypted = true;
    } else if (type == u"m.room.member"sv) {
        if (event.state_key()) {
            const QString& user = *event.state_key();
            const MemberTexts texts = memberTexts(event);
            if (joins(texts.membership)) {
                // One lookup that finds the member or makes its place.
                const qsizetype known = members.size();
                members[user] = texts.displayname ? *texts.displayname : user;
                if (members.size() != known)
                    ++accessRevision;
                // Only members have avatars: one new to the table has none to remove.
                if (texts.avatar)
                    memberAvatars.insert(user, *texts.avatar);
                else if (members.size() == known)
                    memberAvatars.remove(user);
            } else if (members.remove(user)) {
                ++accessRevision;
                memberAvatars.remove(user);
            }
        }
    } else if (type == u"m.room.encrypted"sv) {
        // Fails safe: a member can only make the room stricter.
        encrypted = true;
    } else if (type == u"m.fully_read"sv) {
        if (isServerData(event))
            fullyRead = content.string(u"event_id");
    }

    messageReceipts.ingest(event, m_id);

    if (type == u"dez.udizir.session_receipt"sv) {
        const std::optional<JSONObject> relation = content.object(u"m.relates_to");
        const QString* status = content.stringPtr(u"status");
        const bool counted = content.number(u"version") == 1.0 && status
            && (*status == u"received" || *status == u"read") && relation
            && relation->string(u"rel_type") == type && event.sender();
        const QString* target = relation ? relation->stringPtr(u"event_id") : nullptr;
        if (counted && target)
            receivedBy[*target].insert(*event.sender());
    }

    if (!event.event_id() || !isKeptType(type))
        return Stored::Nothing;
    // Sync overlap and history pages that reach into the timeline deliver events again, unchanged.
    const auto kept = m_events.constFind(*event.event_id());
    if (kept != m_events.cend() && (sameEvent(*kept, event) || (kept->isRedacted() && !event.isRedacted()
                                                                && m_redactions.contains(*event.event_id()))))
        return Stored::Repeated;
    const bool extends = extendsCachedList(event);
    store(event);
    if (!extends)
        dropCachedMessages();
    return extends ? Stored::Extends : Stored::Dropped;
}

void ChatRoom::ingestRoomState(const QList<MatrixEvent>& events)
{
    hasMemberState = std::any_of(events.cbegin(), events.cend(), [](const MatrixEvent& event) {
        const QString* membership = event.membership();
        return membership && *membership == u"join";
    });
    if (hasMemberState) {
        members.clear();
        memberAvatars.clear();
    }
    ingest(events);
}

void ChatRoom::prepend(const QList<MatrixEvent>& events, const std::optional<QString>& end, const QString& from)
{
    prepend(events, end, from, !events.isEmpty());
}

void ChatRoom::prepend(const QList<MatrixEvent>& events, const std::optional<QString>& end, const QString& from,
                       bool pageHadEvents)
{
    if (previousBatch != from)
        return;
    for (const MatrixEvent& event : events) {
        if (event.type() == u"m.room.message" && !event.replacementIDPtr()) {
            if (event.event_id())
                historyCursors.insert(*event.event_id(), from);
            break;
        }
    }
    QList<MatrixEvent> timeline;
    timeline.reserve(events.size());
    for (const MatrixEvent& event : events) {
        if (!event.state_key())
            timeline.append(event);
    }
    ingest(timeline);
    previousBatch = (end == from || !pageHadEvents) ? std::nullopt : end;
    historyExhausted = !previousBatch;
}

void ChatRoom::prepend(const MessagePage& page, const QString& from)
{
    prepend(page.chunk.value_or(QList<MatrixEvent>()), page.end, from);
}

bool ChatRoom::canPostMessage(const QString& user) const
{
    return canSendEvent(QStringLiteral("m.room.message"), user);
}

bool ChatRoom::canSendEvent(const QString& type, const QString& user) const
{
    if (encrypted || !members.contains(user))
        return false;
    const std::optional<qint64> userLevel = level(levelEntry(m_powerLevels, u"users", user, u"users_default"));
    const std::optional<qint64> required = level(levelEntry(m_powerLevels, u"events", type, u"events_default"));
    return userLevel && required && *userLevel >= *required;
}

} // namespace NBCore
