/*
 * Converts Matrix events to and from JSON and answers questions about their content. An event may
 * hold its content as a plain object, as a list of read receipts, or as the three texts of a
 * member event; the lookups work on the compact forms directly where they can, and the full JSON
 * is built once, on demand. Any change goes through edit(), which first turns a compact form back
 * into plain fields. On top of this the event code applies redactions, recognises the echo of a
 * sent message and formats a reminder as a quoted prefix.
 */
#include "NBCore/Matrix/MatrixEvent.h"

#include "NBCore/APIClient/GroupTransactionID.h"
#include "NBCore/JSON/Decoding.h"

#include <cstring>

namespace NBCore {

MatrixEvent::Unsigned MatrixEvent::Unsigned::fromJSON(const JSONObject& object)
{
    // Both values are kept as raw JSON, so their types are checked only where they are used;
    // confirmsSend, for one, asks for a string.
    return {Decoding::optional<JSONValue>(object, u"transaction_id"),
            Decoding::optional<JSONValue>(object, u"redacted_because")};
}

JSONObject MatrixEvent::Unsigned::toJSON() const
{
    JSONObject object;
    Encoding::putOptional(object, QStringLiteral("transaction_id"), transaction_id);
    Encoding::putOptional(object, QStringLiteral("redacted_because"), redacted_because);
    return object;
}

// Flattens the nesting of event, m.read, user and details into one list. An event "$a" read by two
// users gives two neighbouring entries, and an event without an m.read object gives none.
QList<ReadReceipt> ReadReceipt::fromContent(const JSONObject& content)
{
    QList<ReadReceipt> receipts;
    for (const auto& [event, kinds] : content) {
        const JSONObject* byKind = kinds.objectPtr();
        const JSONObject* readers = byKind ? byKind->objectPtr(u"m.read") : nullptr;
        if (!readers)
            continue;
        for (const auto& [user, entry] : *readers) {
            const JSONObject* details = entry.objectPtr();
            // A user whose details are not an object still gets an entry, with the flag false and
            // no thread or time.
            receipts.append({event, user, details != nullptr, details ? details->string(u"thread_id") : std::nullopt,
                             details ? details->number(u"ts") : std::nullopt});
        }
    }
    return receipts;
}

const JSONObject& ReceiptContent::content() const
{
    // The object is built on the first call, and call_once lets concurrent const callers share
    // that one result.
    std::call_once(m_made, [this] {
        QList<JSONObject::Member> events;
        for (qsizetype first = 0; first < m_receipts.size();) {
            const QString& event = m_receipts[first].event;
            QList<JSONObject::Member> readers;
            qsizetype next = first;
            // Takes the run of neighbouring receipts with the same event, so the list must be
            // grouped by event: $a, $a, $b makes two members, while $a, $b, $a would repeat a key.
            // The run holds at least one receipt, so the outer loop always advances.
            for (; next < m_receipts.size() && m_receipts[next].event == event; ++next) {
                const ReadReceipt& receipt = m_receipts[next];
                QList<JSONObject::Member> details;
                // thread_id is added before ts because fromSortedMembers is handed members already
                // in key order.
                if (receipt.thread)
                    details.append({QStringLiteral("thread_id"), *receipt.thread});
                if (receipt.ts)
                    details.append({QStringLiteral("ts"), *receipt.ts});
                readers.append({receipt.user, JSONObject::fromSortedMembers(std::move(details))});
            }
            events.append({event, JSONObject{{QStringLiteral("m.read"), JSONObject::fromSortedMembers(std::move(readers))}}});
            first = next;
        }
        m_content = JSONObject::fromSortedMembers(std::move(events));
    });
    return m_content;
}

namespace {

// The index of a member content's key in its texts and null bits, or -1 for any other key.
int memberKeyIndex(QStringView key)
{
    // Compares of fixed size, which the compiler makes a few loads: the room asks for these texts of every
    // member event.
    const auto is = [key]<size_t N>(const char16_t (&name)[N]) {
        // N counts the terminating null, so u"membership" has N = 11 and fits a key of 10 units.
        // The size test must come first, as it keeps memcmp inside the key.
        return key.size() == N - 1 && std::memcmp(key.utf16(), name, (N - 1) * sizeof(char16_t)) == 0;
    };
    // These indexes must agree with the order of the array in textAt and with the bit positions in
    // nulls.
    return is(u"membership") ? 0 : is(u"displayname") ? 1 : is(u"avatar_url") ? 2 : -1;
}

} // namespace

const std::optional<QString>* MemberContent::textAt(int index) const
{
    const std::optional<QString>* texts[] = {&m_texts.membership, &m_texts.displayname, &m_texts.avatar_url};
    return index >= 0 ? texts[index] : nullptr;
}

// Returns null for an unknown key, an absent one and one whose value is JSON null; contains()
// tells the last case apart. The pointer refers to this object's own text and must not outlive it.
const QString* MemberContent::text(QStringView key) const
{
    const std::optional<QString>* text = textAt(memberKeyIndex(key));
    return text && *text ? &**text : nullptr;
}

bool MemberContent::contains(QStringView key) const
{
    const int index = memberKeyIndex(key);
    // The index test must stay first: for -1, textAt returns null and the shift would be
    // undefined. With nulls = 2, displayname (index 1) counts as present, since 2 >> 1 & 1 is 1.
    return index >= 0 && (textAt(index)->has_value() || (m_texts.nulls >> index & 1));
}

const JSONObject& MemberContent::content() const
{
    std::call_once(m_made, [this] {
        // In key order.
        QList<JSONObject::Member> members;
        // A text becomes a string, a set null bit becomes JSON null, and otherwise the key is left
        // out, so absent and null stay distinct.
        const auto add = [this, &members](const QString& key, const std::optional<QString>& text, int index) {
            if (text)
                members.append({key, *text});
            else if (m_texts.nulls >> index & 1)
                members.append({key, JSONValue()});
        };
        // Key order runs opposite to the index order, hence 2, 1, 0.
        add(QStringLiteral("avatar_url"), m_texts.avatar_url, 2);
        add(QStringLiteral("displayname"), m_texts.displayname, 1);
        add(QStringLiteral("membership"), m_texts.membership, 0);
        m_content = JSONObject::fromSortedMembers(std::move(members));
    });
    return m_content;
}

const QString* MatrixEvent::contentText(JSONKey key) const
{
    const Fields& fields = m_fields.get();
    if (fields.member)
        return fields.member->text(key);
    // A receipt content holds only objects.
    return fields.receipts ? nullptr : fields.content.stringPtr(key);
}

const JSONObject* MatrixEvent::contentObject(JSONKey key) const
{
    // A member content held as its texts holds no object.
    return m_fields.get().member ? nullptr : content().objectPtr(key);
}

bool MatrixEvent::contentContains(JSONKey key) const
{
    const Fields& fields = m_fields.get();
    return fields.member ? fields.member->contains(key) : content().contains(key);
}

const QString* MatrixEvent::membership() const
{
    return type() == u"m.room.member" ? contentText(u"membership") : nullptr;
}

QList<ReadReceipt> MatrixEvent::readReceipts() const
{
    const Fields& fields = m_fields.get();
    // Receipts not held in compact form are parsed from the content again on each call.
    return fields.receipts ? fields.receipts->receipts() : ReadReceipt::fromContent(fields.content);
}

// Callers may change any field through the result, so no compact form may remain that would still
// stand in for the plain one.
MatrixEvent::Fields& MatrixEvent::edit()
{
    Fields& fields = m_fields.edit();
    if (fields.receipts) {
        // The content is copied out before the pointer is cleared, because content() returns a
        // reference into the object being let go.
        fields.content = fields.receipts->content();
        fields.receipts = nullptr;
    }
    if (fields.member) {
        fields.content = fields.member->content();
        fields.member = nullptr;
    }
    if (fields.state_key_is_sender) {
        // The state key is written out now, so that a later change of sender does not alter it.
        fields.state_key = fields.sender;
        fields.state_key_is_sender = false;
    }
    return fields;
}

MatrixEvent MatrixEvent::fromJSON(const JSONObject& object)
{
    using Decoding::optional;
    using Decoding::required;
    Fields fields;
    fields.type = required<QString>(object, u"type");
    fields.content = required<JSONObject>(object, u"content");
    fields.event_id = optional<QString>(object, u"event_id");
    fields.sender = optional<QString>(object, u"sender");
    fields.origin_server_ts = optional<double>(object, u"origin_server_ts");
    fields.state_key = optional<QString>(object, u"state_key");
    fields.redacts = optional<QString>(object, u"redacts");
    fields.room_id = optional<QString>(object, u"room_id");
    // The trailing underscore is needed because unsigned is a C++ keyword.
    fields.unsigned_ = optional<Unsigned>(object, u"unsigned");
    return MatrixEvent(std::move(fields));
}

JSONObject MatrixEvent::toJSON() const
{
    JSONObject object;
    object.insert(QStringLiteral("type"), type());
    object.insert(QStringLiteral("content"), content());
    Encoding::putOptional(object, QStringLiteral("event_id"), event_id());
    Encoding::putOptional(object, QStringLiteral("sender"), sender());
    Encoding::putOptional(object, QStringLiteral("origin_server_ts"), origin_server_ts());
    Encoding::putOptional(object, QStringLiteral("state_key"), state_key());
    Encoding::putOptional(object, QStringLiteral("redacts"), redacts());
    Encoding::putOptional(object, QStringLiteral("room_id"), room_id());
    if (unsigned_())
        object.insert(QStringLiteral("unsigned"), unsigned_()->toJSON());
    return object;
}

const QString* MatrixEvent::replacementIDPtr() const
{
    const JSONObject* relation = contentObject(u"m.relates_to");
    const QString* relType = relation ? relation->stringPtr(u"rel_type") : nullptr;
    if (!relType || *relType != u"m.replace")
        return nullptr;
    return relation->stringPtr(u"event_id");
}

const QString* MatrixEvent::redactionTarget() const
{
    if (type() != u"m.room.redaction")
        return nullptr;
    // Matrix room versions differ on whether redacts sits at the top level or in the content, so
    // both are tried, the top level first.
    return redacts() ? &*redacts() : content().stringPtr(u"redacts");
}

namespace {

// The content keys that survive a redaction, by event type.
QList<QStringView> keptContentKeys(const QString& type)
{
    if (type == u"m.room.member")
        return {u"membership", u"join_authorised_via_users_server"};
    if (type == u"m.room.join_rules")
        return {u"join_rule", u"allow"};
    if (type == u"m.room.power_levels")
        return {u"ban", u"events", u"events_default", u"invite", u"kick", u"redact", u"state_default", u"users",
                u"users_default"};
    if (type == u"m.room.history_visibility")
        return {u"history_visibility"};
    if (type == u"m.room.redaction")
        return {u"redacts"};
    // Every other type loses its whole content. m.room.create, which keeps all of it, is handled
    // in redacted().
    return {};
}

} // namespace

MatrixEvent MatrixEvent::redacted(const MatrixEvent& redaction) const
{
    MatrixEvent result = *this;
    // Editing the copy leaves this event as it was, and must come before fields.content is read,
    // since a compact form is only unpacked here.
    Fields& fields = result.edit();
    if (type() != u"m.room.create") {
        JSONObject content;
        for (QStringView key : keptContentKeys(type())) {
            if (const JSONValue* value = fields.content.find(key))
                content.insert(key.toString(), *value);
        }
        fields.content = std::move(content);
    }
    // The unsigned data is replaced as a whole. The transaction ID goes with it, so a redacted
    // copy no longer passes confirmsSend.
    fields.unsigned_ = Unsigned{std::nullopt, JSONValue(redaction.toJSON())};
    return result;
}

std::optional<QString> MatrixEvent::replacementID() const
{
    if (const QString* id = replacementIDPtr())
        return *id;
    return std::nullopt;
}

bool MatrixEvent::confirmsSend(const QString& transactionID, const QString& room, const QString& expectedSender,
                               bool group) const
{
    if (sender() != expectedSender)
        return false;
    // An event without a room ID passes, but one that names another room does not.
    if (room_id() && *room_id() != room)
        return false;
    if (state_key() || !event_id() || !event_id()->startsWith(QLatin1Char('$')) || transactionID.isEmpty())
        return false;
    if (type() != (group ? u"dez.udizir.group_control" : u"m.room.message"))
        return false;
    if (!unsigned_() || !unsigned_()->transaction_id)
        return false;
    const QString* sent = unsigned_()->transaction_id->stringPtr();
    // A group send is compared with the ID derived by groupTransactionID, a plain send with the
    // transaction ID itself.
    return sent && *sent == (group ? groupTransactionID(transactionID) : transactionID);
}

namespace {

constexpr qsizetype quotedBodyLimit = 12000;

bool isPlainUserID(const QString& sender)
{
    if (!sender.startsWith(QLatin1Char('@')) || sender.size() <= 1)
        return false;
    for (QChar c : sender) {
        // The ID is later placed between "<" and ">" in the quoted line, where these characters or
        // a space would blur its end.
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

} // namespace

// Returns a value only for an unedited, unredacted text message from someone else whose reminder
// names this recipient and has a non-empty request ID.
std::optional<QString> MatrixEvent::reminderPrefix(const QString& room, const QString& recipient) const
{
    if (type() != u"m.room.message" || state_key() || replacementIDPtr())
        return std::nullopt;
    if ((room_id() && *room_id() != room) || isRedacted())
        return std::nullopt;
    if (!sender() || *sender() == recipient || !isPlainUserID(*sender()))
        return std::nullopt;
    if (content().string(u"msgtype") != u"m.text")
        return std::nullopt;
    const std::optional<QString> body = content().string(u"body");
    const std::optional<JSONObject> reminder = content().object(u"dir.iruzud.assistant_reminder");
    if (!body || !reminder || reminder->string(u"recipient") != recipient)
        return std::nullopt;
    const std::optional<QString> requestID = reminder->string(u"requestId");
    if (!requestID || requestID->isEmpty())
        return std::nullopt;

    QString text = body->left(quotedBodyLimit);
    // The limit counts UTF-16 units and can split a surrogate pair; dropping the lone first half
    // then leaves 11999 units.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    // The pair must be replaced before the single carriage return, or each CRLF would become two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Marks each further line as quoted. A body of "a" and "b" on two lines from @ann:x becomes ">
    // <@ann:x> a" and "> b", followed by a blank line. The marks are added after the cut, so the
    // result can exceed the limit.
    text.replace(QLatin1Char('\n'), QStringLiteral("\n> "));
    return QStringLiteral("> <") + *sender() + QStringLiteral("> ") + text + QStringLiteral("\n\n");
}

} // namespace NBCore
