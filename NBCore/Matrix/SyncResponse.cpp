#include "NBCore/Matrix/SyncResponse.h"

#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/PreparedParser.h"
#include "NBCore/JSON/SimdReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace NBCore {

using Decoding::optional;
using Decoding::optionalLenientList;

EventBatch EventBatch::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"events")};
}

SyncResponse::Timeline SyncResponse::Timeline::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"events"), optional<QString>(object, u"prev_batch"),
            optional<bool>(object, u"limited")};
}

SyncResponse::Unread SyncResponse::Unread::fromJSON(const JSONObject& object)
{
    return {optional<qint64>(object, u"notification_count"), optional<qint64>(object, u"highlight_count")};
}

SyncResponse::JoinedRoom SyncResponse::JoinedRoom::fromJSON(const JSONObject& object)
{
    return {optional<EventBatch>(object, u"state"), optional<Timeline>(object, u"timeline"),
            optional<EventBatch>(object, u"ephemeral"), optional<EventBatch>(object, u"account_data"),
            optional<Unread>(object, u"unread_notifications")};
}

SyncResponse::Invite SyncResponse::Invite::fromJSON(const JSONObject& object)
{
    return {optional<EventBatch>(object, u"invite_state")};
}

SyncResponse::Rooms SyncResponse::Rooms::fromJSON(const JSONObject& object)
{
    return {optional<QHash<QString, JoinedRoom>>(object, u"join"), optional<QHash<QString, Invite>>(object, u"invite"),
            optional<QHash<QString, JSONValue>>(object, u"leave")};
}

SyncResponse SyncResponse::fromJSON(const JSONObject& object)
{
    return {Decoding::required<QString>(object, u"next_batch"), optional<Rooms>(object, u"rooms"),
            optional<EventBatch>(object, u"account_data")};
}

namespace {

using simdjson::dom::element;

// A reply of a shape that the direct reader leaves to the general decoders, which decide it and word
// its error.
struct Unusual {};

// A key known when compiling: matching it is a length check and a compare of fixed size, which the
// compiler makes a load or two instead of a call. Each event's keys are matched against nine of them.
template <size_t L>
struct Name {
    char text[L - 1];
    consteval Name(const char (&literal)[L]) { std::copy_n(literal, L - 1, text); }
    bool matches(std::string_view key) const
    {
        return key.size() == L - 1 && std::memcmp(key.data(), text, L - 1) == 0;
    }
};

using SimdReader = JSONReading::SimdReader;
using Field = std::optional<element>;

// The last value of each named key, absent when missing or null.
template <Name... names>
std::array<Field, sizeof...(names)> fieldsOf(simdjson::dom::object object)
{
    std::array<Field, sizeof...(names)> found;
    for (simdjson::dom::key_value_pair field : object) {
        size_t index = 0;
        (void)((names.matches(field.key) ? (found[index] = field.value, true) : (++index, false)) || ...);
    }
    for (Field& value : found) {
        if (value && value->is_null())
            value.reset();
    }
    return found;
}

// The same of a value that must be an object; any other is Unusual.
template <Name... names>
std::array<Field, sizeof...(names)> fields(element value)
{
    if (!value.is_object())
        throw Unusual();
    return fieldsOf<names...>(value.get_object().value_unsafe());
}

// Decodes events as MatrixEvent::fromJSON would, sharing equal texts and small contents among all the
// events it reads: one serves every chunk that a thread decodes in a reply.
class EventReader {
public:

    // MatrixEvent::fromJSON on the document; absent when that would fail, or when a value of the event
    // nests too deep to be read.
    std::optional<MatrixEvent> event(element value)
    {
        try {
            return readEvent(value);
        } catch (const DecodeError&) {
            return std::nullopt;
        }
    }

    // A value outside the events, read with the same sharing.
    JSONValue read(element value) { return m_values.read(value); }

private:
    std::optional<MatrixEvent> readEvent(element value)
    {
        if (!value.is_object())
            return std::nullopt;
        const SimdReader::Within withinEvent(m_values, 1);
        const auto [type, content, eventID, sender, timestamp, stateKey, redacts, roomID, unsignedData] =
            fieldsOf<"type", "content", "event_id", "sender", "origin_server_ts", "state_key", "redacts", "room_id",
                     "unsigned">(value.get_object().value_unsafe());
        if (!type || !type->is_string() || !content || !content->is_object())
            return std::nullopt;
        const auto isText = [](const Field& field) { return !field || field->is_string(); };
        if (!isText(eventID) || !isText(sender) || !isText(stateKey) || !isText(redacts) || !isText(roomID)
            || (timestamp && !timestamp->is_number()) || (unsignedData && !unsignedData->is_object()))
            return std::nullopt;
        const auto text = [](const Field& field) {
            return field ? std::optional(SimdReader::text(field->get_string().value_unsafe())) : std::nullopt;
        };
        const auto sharedText = [this](const Field& field) {
            return field ? std::optional(m_values.shared(field->get_string().value_unsafe())) : std::nullopt;
        };
        MatrixEvent::Fields event;
        const std::string_view typeText = type->get_string().value_unsafe();
        // Events of one type mostly come in runs (a room's members): the last type read is tried first.
        if (typeText != m_lastType) {
            m_lastType = typeText;
            m_lastTypeText = m_values.shared(typeText);
        }
        event.type = m_lastTypeText;
        const simdjson::dom::object contentObject = content->get_object().value_unsafe();
        std::optional<QList<ReadReceipt>> receipts;
        if (Name("m.receipt").matches(typeText))
            receipts = readReceipts(contentObject);
        else if (Name("m.room.member").matches(typeText))
            event.member = readMember(contentObject);
        if (receipts)
            event.receipts = std::make_shared<const ReceiptContent>(std::move(*receipts));
        else if (!event.member)
            event.content = m_values.readObject(contentObject);
        event.event_id = text(eventID);
        event.sender = sharedText(sender);
        event.origin_server_ts = timestamp ? std::optional(SimdReader::number(*timestamp)) : std::nullopt;
        // A member's own event names the member twice: the sender's text serves both.
        if (stateKey && sender && stateKey->get_string().value_unsafe() == sender->get_string().value_unsafe())
            event.state_key_is_sender = true;
        else
            event.state_key = sharedText(stateKey);
        event.redacts = text(redacts);
        event.room_id = sharedText(roomID);
        if (unsignedData) {
            const auto [transaction, redactedBecause] =
                fieldsOf<"transaction_id", "redacted_because">(unsignedData->get_object().value_unsafe());
            const SimdReader::Within withinUnsigned(m_values, 1);
            const auto any = [this](const Field& field) {
                return field ? std::optional(m_values.read(*field)) : std::nullopt;
            };
            event.unsigned_ = MatrixEvent::Unsigned{any(transaction), any(redactedBecause)};
        }
        return MatrixEvent(std::move(event));
    }

    // A receipt content as its entries, when they describe it whole: every event id holds only "m.read",
    // every reader an object of a numeric "ts" and a text "thread_id" at most, no key twice where the JSON
    // would keep one of two values. Absent otherwise, for the content to be read as JSON.
    std::optional<QList<ReadReceipt>> readReceipts(simdjson::dom::object content)
    {
        QList<ReadReceipt> receipts;
        std::vector<std::string_view> events;
        events.reserve(content.size());
        // Sized once: a large room's receipt names thousands of readers.
        size_t readerCount = 0;
        for (simdjson::dom::key_value_pair kinds : content) {
            simdjson::dom::object byKind;
            simdjson::dom::object readers;
            if (kinds.value.get_object().get(byKind) == simdjson::SUCCESS && byKind.size() == 1
                && (*byKind.begin()).value.get_object().get(readers) == simdjson::SUCCESS)
                readerCount += readers.size();
        }
        receipts.reserve(qsizetype(readerCount));
        for (simdjson::dom::key_value_pair kinds : content) {
            if (!kinds.value.is_object())
                return std::nullopt;
            const simdjson::dom::object byKind = kinds.value.get_object().value_unsafe();
            if (byKind.size() != 1)
                return std::nullopt;
            const simdjson::dom::key_value_pair read = *byKind.begin();
            if (read.key != "m.read" || !read.value.is_object())
                return std::nullopt;
            events.push_back(kinds.key);
            const QString event = SimdReader::text(kinds.key);
            const simdjson::dom::object readers = read.value.get_object().value_unsafe();
            for (simdjson::dom::key_value_pair reader : readers) {
                if (!reader.value.is_object())
                    return std::nullopt;
                ReadReceipt receipt{event, m_values.shared(reader.key), true, std::nullopt, std::nullopt};
                const simdjson::dom::object details = reader.value.get_object().value_unsafe();
                for (simdjson::dom::key_value_pair detail : details) {
                    if (detail.key == "ts" && detail.value.is_number() && !receipt.ts)
                        receipt.ts = SimdReader::number(detail.value);
                    else if (detail.key == "thread_id" && detail.value.is_string() && !receipt.thread)
                        receipt.thread = SimdReader::text(detail.value.get_string().value_unsafe());
                    else
                        return std::nullopt;
                }
                receipts.append(std::move(receipt));
            }
        }
        // Servers mostly send the event ids in order, so that no sort is needed to find one named twice.
        const auto notAscending = [](std::string_view a, std::string_view b) { return !(a < b); };
        if (std::adjacent_find(events.cbegin(), events.cend(), notAscending) != events.cend()) {
            std::sort(events.begin(), events.end());
            if (std::adjacent_find(events.cbegin(), events.cend()) != events.cend())
                return std::nullopt;
        }
        // The JSON's order: by event id, then by reader, of a reader named twice under one event the last.
        const auto order = [](const ReadReceipt& a, const ReadReceipt& b) {
            const int events = keyOrder(a.event, b.event);
            return events != 0 ? events < 0 : keyOrder(a.user, b.user) < 0;
        };
        const auto notBefore = [&order](const ReadReceipt& a, const ReadReceipt& b) { return !order(a, b); };
        if (std::adjacent_find(receipts.cbegin(), receipts.cend(), notBefore) != receipts.cend()) {
            std::stable_sort(receipts.begin(), receipts.end(), order);
            qsizetype kept = 0;
            for (qsizetype at = 0; at < receipts.size(); ++at) {
                if (at + 1 < receipts.size() && !order(receipts[at], receipts[at + 1]))
                    continue;
                if (kept != at)
                    receipts[kept] = std::move(receipts[at]);
                ++kept;
            }
            receipts.resize(kept);
        }
        return receipts;
    }

    // A member content as its texts, when they describe it whole: no key but "membership", "displayname" and
    // "avatar_url", each once and a text or null. Null otherwise, for the content to be read as JSON. The same
    // content (a member's in each room the member shares with the user) shares one record, found by its bytes
    // in the parser's buffer of unescaped texts without a text made or looked up for each of its fields.
    std::shared_ptr<const MemberContent> readMember(simdjson::dom::object content)
    {
        std::array<std::optional<std::string_view>, 3> found;
        std::uint8_t seen = 0;
        std::uint8_t nulls = 0;
        // The buffer holds each text after its length and before a terminating zero; texts that follow each
        // other there make one run of bytes, from the first one's length on, so that every text's length is
        // part of it: the run then identifies the whole content together with the keys that hold null, which
        // put nothing in the buffer.
        const char* runStart = nullptr;
        const char* runEnd = nullptr;
        const auto extendRun = [&runStart, &runEnd](std::string_view text) {
            if (!runStart)
                runStart = text.data() - sizeof(std::uint32_t);
            else if (runEnd && text.data() != runEnd + 1 + sizeof(std::uint32_t))
                runStart = nullptr;
            runEnd = runStart ? text.data() + text.size() : nullptr;
        };
        bool contiguous = true;
        for (simdjson::dom::key_value_pair field : content) {
            const size_t index = Name("membership").matches(field.key) ? 0
                : Name("displayname").matches(field.key)                ? 1
                : Name("avatar_url").matches(field.key)                 ? 2
                                                                        : found.size();
            if (index == found.size())
                return nullptr;
            const bool null = field.value.is_null();
            if ((seen >> index & 1) || (!null && !field.value.is_string()))
                return nullptr;
            seen |= std::uint8_t(1 << index);
            if (null)
                nulls |= std::uint8_t(1 << index);
            else
                found[index] = field.value.get_string().value_unsafe();
            if (contiguous) {
                extendRun(field.key);
                if (!null)
                    extendRun(*found[index]);
                contiguous = runStart != nullptr;
            }
        }
        const auto make = [this, &found, nulls](std::string_view) {
            // "membership" takes few values; the names and pictures mostly differ from member to member.
            return std::make_shared<const MemberContent>(MemberContent::Texts{
                found[0] ? std::optional(m_values.shared(*found[0])) : std::nullopt,
                found[1] ? std::optional(SimdReader::text(*found[1])) : std::nullopt,
                found[2] ? std::optional(SimdReader::text(*found[2])) : std::nullopt, nulls});
        };
        if (!contiguous || !runStart)
            return make(std::string_view());
        return m_members[nulls].findOrAdd(std::string_view(runStart, size_t(runEnd - runStart)), make);
    }

    SimdReader m_values;
    std::string_view m_lastType;
    QString m_lastTypeText;
    // Member contents by the keys that hold null, then by their run of bytes in the parser's buffer of texts.
    std::array<JSONReading::TextTable<std::shared_ptr<const MemberContent>>, 8> m_members;
};

// Below about this many events, another thread costs more than it saves; one room's state can hold
// thousands, so a room's arrays are split too.
constexpr size_t eventsPerChunk = 256;

// Reads a sync reply straight from the parsed document, without a JSON tree of the envelopes and events:
// only event contents become JSON values. Decides exactly as the records' fromJSON do: a repeated key
// keeps its last value, an undecodable event is dropped; anything else it does not take is Unusual.
// The envelope is read first, on the calling thread; its event arrays are then decoded in chunks of
// events, side by side when a runner is given, and put back in order.
class SyncReader {
public:
    SyncResponse reply(element root, const RangeRunner& ranges)
    {
        const auto [nextBatch, rooms, accountData] = fields<"next_batch", "rooms", "account_data">(root);
        if (!nextBatch || !nextBatch->is_string())
            throw Unusual();
        SyncResponse response{SimdReader::text(nextBatch->get_string().value_unsafe()), std::nullopt, std::nullopt};
        batch(accountData, response.account_data);
        RoomLists lists;
        {
            const Lent envelope(*this);
            readRooms(rooms, lists, envelope.reader);
        }
        decodeEvents(ranges);
        if (lists.rooms) {
            SyncResponse::Rooms& built = response.rooms.emplace();
            built.leave = std::move(lists.leave);
            if (lists.joined) {
                QHash<QString, SyncResponse::JoinedRoom>& joined = built.join.emplace();
                joined.reserve(qsizetype(lists.joined->size()));
                for (auto& [id, room] : *lists.joined)
                    joined.insert(std::move(id), std::move(room));
            }
            if (lists.invited) {
                QHash<QString, SyncResponse::Invite>& invited = built.invite.emplace();
                invited.reserve(qsizetype(lists.invited->size()));
                for (auto& [id, invite] : *lists.invited)
                    invited.insert(std::move(id), std::move(invite));
            }
        }
        return response;
    }

private:
    // The rooms in the reply's order, where their event lists stay put until the events are in.
    struct RoomLists {
        bool rooms = false;
        std::optional<std::vector<std::pair<QString, SyncResponse::JoinedRoom>>> joined;
        std::optional<std::vector<std::pair<QString, SyncResponse::Invite>>> invited;
        std::optional<QHash<QString, JSONValue>> leave;
    };

    // An event array of the reply and the list its decodable events go to.
    struct EventArray {
        simdjson::dom::array events;
        std::optional<QList<MatrixEvent>>* list;
    };

    // A run of one array's events, decoded by one chunk.
    struct Piece {
        const EventArray* array;
        simdjson::dom::array::iterator first;
        size_t count;
        QList<MatrixEvent> events;
    };

    // A reader taken for one chunk, or for the envelope, and given back after: readers are made only when
    // none is free, so at most one per thread decoding at once.
    struct Lent {
        explicit Lent(SyncReader& owner) : owner(owner), reader(owner.takeReader()) {}
        ~Lent() { owner.giveBack(reader); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;

        SyncReader& owner;
        EventReader& reader;
    };

    EventReader& takeReader()
    {
        const std::lock_guard lock(m_readersMutex);
        if (m_free.empty()) {
            m_readers.push_back(std::make_unique<EventReader>());
            return *m_readers.back();
        }
        EventReader& reader = *m_free.back();
        m_free.pop_back();
        return reader;
    }

    void giveBack(EventReader& reader)
    {
        const std::lock_guard lock(m_readersMutex);
        m_free.push_back(&reader);
    }

    void readRooms(const Field& value, RoomLists& lists, EventReader& reader)
    {
        if (!value)
            return;
        lists.rooms = true;
        const auto [join, invite, leave] = fields<"join", "invite", "leave">(*value);
        if (join) {
            auto& joined = lists.joined.emplace();
            // Reserved whole: the event arrays are found later by where their lists lie.
            joined.reserve(dictionary(*join).size());
            for (simdjson::dom::key_value_pair room : dictionary(*join)) {
                auto& [id, entry] = joined.emplace_back(SimdReader::text(room.key), SyncResponse::JoinedRoom());
                joinedRoom(room.value, entry);
            }
        }
        if (invite) {
            auto& invited = lists.invited.emplace();
            invited.reserve(dictionary(*invite).size());
            for (simdjson::dom::key_value_pair room : dictionary(*invite)) {
                const auto [state] = fields<"invite_state">(room.value);
                auto& [id, entry] = invited.emplace_back(SimdReader::text(room.key), SyncResponse::Invite());
                batch(state, entry.invite_state);
            }
        }
        if (leave) {
            QHash<QString, JSONValue>& left = lists.leave.emplace();
            left.reserve(qsizetype(dictionary(*leave).size()));
            for (simdjson::dom::key_value_pair room : dictionary(*leave)) {
                JSONValue value;
                try {
                    value = reader.read(room.value);
                } catch (const DecodeError&) {
                    // Only the id matters; a value too deep to read leaves it standing.
                }
                left.insert(SimdReader::text(room.key), std::move(value));
            }
        }
    }

    static simdjson::dom::object dictionary(element value)
    {
        if (!value.is_object())
            throw Unusual();
        return value.get_object().value_unsafe();
    }

    void joinedRoom(element value, SyncResponse::JoinedRoom& room)
    {
        const auto [state, timeline, ephemeral, accountData, unread] =
            fields<"state", "timeline", "ephemeral", "account_data", "unread_notifications">(value);
        batch(state, room.state);
        batch(ephemeral, room.ephemeral);
        batch(accountData, room.account_data);
        if (timeline) {
            const auto [events, prevBatch, limited] = fields<"events", "prev_batch", "limited">(*timeline);
            if ((prevBatch && !prevBatch->is_string()) || (limited && !limited->is_bool()))
                throw Unusual();
            room.timeline = SyncResponse::Timeline{
                std::nullopt,
                prevBatch ? std::optional(SimdReader::text(prevBatch->get_string().value_unsafe())) : std::nullopt,
                limited ? std::optional(limited->get_bool().value_unsafe()) : std::nullopt};
            eventList(events, room.timeline->events);
        }
        if (unread) {
            const auto [notifications, highlights] = fields<"notification_count", "highlight_count">(*unread);
            room.unread_notifications = SyncResponse::Unread{count(notifications), count(highlights)};
        }
    }

    static std::optional<qint64> count(const Field& value)
    {
        if (!value)
            return std::nullopt;
        const std::optional<double> number =
            value->is_number() ? std::optional(SimdReader::number(*value)) : std::nullopt;
        const std::optional<qint64> integer = number ? exactInteger(*number) : std::nullopt;
        if (!integer)
            throw Unusual();
        return integer;
    }

    void batch(const Field& value, std::optional<EventBatch>& into)
    {
        if (!value)
            return;
        const auto [events] = fields<"events">(*value);
        eventList(events, into.emplace().events);
    }

    // An empty list in `into`, which its array's decodable events fill once the envelope is read.
    void eventList(const Field& value, std::optional<QList<MatrixEvent>>& into)
    {
        if (!value)
            return;
        if (!value->is_array())
            throw Unusual();
        into.emplace();
        m_arrays.push_back({value->get_array().value_unsafe(), &into});
    }

    // Decodes every array's events. Without a runner all of them make one chunk; with one, chunks of
    // about eventsPerChunk events, an array's events spread over as many as it fills. What a chunk
    // throws is thrown here, the first chunk's first, after every chunk is done.
    void decodeEvents(const RangeRunner& ranges)
    {
        const size_t chunkEvents = ranges ? eventsPerChunk : SIZE_MAX;
        std::vector<Piece> pieces;
        // The first piece of each chunk, and a last entry past the end.
        std::vector<size_t> chunks{0};
        size_t inChunk = 0;
        for (const EventArray& array : m_arrays) {
            size_t left = array.events.size();
            simdjson::dom::array::iterator at = array.events.begin();
            while (left > 0) {
                if (inChunk == chunkEvents) {
                    chunks.push_back(pieces.size());
                    inChunk = 0;
                }
                const size_t taken = std::min(left, chunkEvents - inChunk);
                pieces.push_back({&array, at, taken, {}});
                left -= taken;
                inChunk += taken;
                if (left > 0)
                    std::advance(at, taken);
            }
        }
        chunks.push_back(pieces.size());
        const qsizetype chunkCount = qsizetype(chunks.size() - 1);
        std::vector<std::exception_ptr> failures(chunks.size() - 1);
        // Nothing a chunk throws leaves the thread that runs it.
        const std::function<void(qsizetype, qsizetype)> work = [&](qsizetype begin, qsizetype end) {
            for (qsizetype chunk = begin; chunk < end; ++chunk) {
                try {
                    const Lent lent(*this);
                    for (size_t piece = chunks[size_t(chunk)]; piece < chunks[size_t(chunk) + 1]; ++piece)
                        decode(pieces[piece], lent.reader);
                } catch (...) {
                    failures[size_t(chunk)] = std::current_exception();
                }
            }
        };
        if (ranges && chunkCount > 1)
            ranges(chunkCount, work);
        else
            work(0, chunkCount);
        for (const std::exception_ptr& failure : failures) {
            if (failure)
                std::rethrow_exception(failure);
        }
        for (Piece& piece : pieces) {
            QList<MatrixEvent>& list = **piece.array->list;
            if (list.isEmpty())
                list = std::move(piece.events);
            else
                list.append(std::move(piece.events));
        }
    }

    static void decode(Piece& piece, EventReader& reader)
    {
        piece.events.reserve(qsizetype(piece.count));
        simdjson::dom::array::iterator at = piece.first;
        for (size_t read = 0; read < piece.count; ++read, ++at) {
            if (std::optional<MatrixEvent> decoded = reader.event(*at))
                piece.events.append(std::move(*decoded));
        }
    }

    std::vector<EventArray> m_arrays;
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<EventReader>> m_readers;
    std::vector<EventReader*> m_free;
};

} // namespace

// Polls come one after another and are small: each thread keeps one parser, and with it the buffers of its
// largest poll up to this size, instead of allocating them for every poll. A larger reply (the first sync)
// has a parser of its own, whose buffers go with it rather than stay for the whole session.
constexpr size_t keptParserLimit = 1 << 20;

namespace {

// The event lists of a reply, whose events the general path reads each on its own, as the direct reader
// does; and the left rooms, whose values do not matter.
const ElementLists& replyLists()
{
    static const ElementLists lists{{"account_data", "events"},
                                    {"rooms", "join", "*", "state", "events"},
                                    {"rooms", "join", "*", "timeline", "events"},
                                    {"rooms", "join", "*", "ephemeral", "events"},
                                    {"rooms", "join", "*", "account_data", "events"},
                                    {"rooms", "invite", "*", "invite_state", "events"},
                                    {"rooms", "leave"}};
    return lists;
}

// `Text` is QByteArrayView or QByteArray, whose padding lets simdjson parse it where it lies.
template <typename Text>
SyncResponse parseText(const Text& json, const RangeRunner& ranges)
{
    // The reply of an initial sync runs to megabytes: it is read straight from the parsed document. Texts
    // the fast parser refuses, and shapes the direct reader leaves alone, take the general path.
    {
        thread_local simdjson::dom::parser kept;
        const bool large = size_t(json.size()) > keptParserLimit;
        const JSONReading::PreparedParser prepared =
            large ? JSONReading::takePreparedParser(size_t(json.size())) : nullptr;
        simdjson::dom::parser single;
        simdjson::dom::parser& parser = !large ? kept : prepared ? *prepared : single;
        if (const std::optional<element> root = JSONReading::parseFast(parser, json)) {
            try {
                return SyncReader().reply(*root, ranges);
            } catch (const Unusual&) {
            }
        }
    }
    return Decoding::decode<SyncResponse>(JSONValue::parse(json, replyLists()));
}

} // namespace

SyncResponse SyncResponse::parse(QByteArrayView json, const RangeRunner& ranges)
{
    return parseText(json, ranges);
}

SyncResponse SyncResponse::parseBody(const QByteArray& body, const RangeRunner& ranges)
{
    return parseText(body, ranges);
}

JSONReading::BodyPreparation SyncResponse::prepareForBody(qint64 length)
{
    // Writing the parser's pages ahead slows the body's own arrival: for a 2.5 MB reply by as much as the
    // parse then saved, for a 12.6 MB one by a fifth of it. Beyond the sizes it was measured on, a header
    // alone readies nothing: a parser for a body near the cap would take gigabytes of address space and
    // one and a half times the body in written pages for bytes that may never come; such a body's parse
    // makes its own parser once it is there.
    constexpr qint64 preparedFrom = qint64(4) << 20;
    constexpr qint64 preparedUpTo = qint64(32) << 20;
    if (length < preparedFrom || length > preparedUpTo)
        return {};
    return JSONReading::prepareParser(size_t(length));
}

namespace {

bool changesAvatar(const MatrixEvent& event, const QString& user, const std::optional<QString>& current)
{
    if (event.state_key() != user)
        return false;
    const QString* membership = event.membership();
    if (!membership || *membership != u"join")
        return false;
    const QString* avatar = event.contentText(u"avatar_url");
    return avatar ? *avatar != current : current.has_value();
}

} // namespace

bool SyncResponse::avatarChanged(const QString& user, const std::optional<QString>& current) const
{
    if (!rooms || !rooms->join)
        return false;
    const auto anyChanges = [&](const std::optional<QList<MatrixEvent>>& events) {
        return events && std::any_of(events->cbegin(), events->cend(), [&](const MatrixEvent& event) {
                   return changesAvatar(event, user, current);
               });
    };
    for (const JoinedRoom& room : *rooms->join) {
        if ((room.state && anyChanges(room.state->events)) || (room.timeline && anyChanges(room.timeline->events)))
            return true;
    }
    return false;
}

MessagePage MessagePage::parse(QByteArrayView json)
{
    // Each event read on its own, so that one that cannot be read is dropped like any other undecodable
    // one, and the rest of the page still applies.
    static const ElementLists lists{{"chunk"}, {"state"}};
    return Decoding::decode<MessagePage>(JSONValue::parse(json, lists));
}

MessagePage MessagePage::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"chunk"), optional<QString>(object, u"end"),
            optionalLenientList<MatrixEvent>(object, u"state")};
}

} // namespace NBCore
