#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/SharedFields.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace NBCore {

// An optional value behind a shared pointer, one pointer wide: for a field that is large when present and
// that every copy of its record would otherwise carry inline. The default value is shared by every holder.
template <typename T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(T value) : m_value(value == T() ? defaultValue() : std::make_shared<const T>(std::move(value))) {}
    SharedOptional(const std::optional<T>& value)
    {
        if (value)
            *this = SharedOptional(*value);
    }

    explicit operator bool() const { return m_value != nullptr; }
    bool has_value() const { return m_value != nullptr; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }

    bool operator==(const SharedOptional& other) const
    {
        return m_value == other.m_value || (m_value && other.m_value && *m_value == *other.m_value);
    }

private:
    static const std::shared_ptr<const T>& defaultValue()
    {
        static const std::shared_ptr<const T> value = std::make_shared<const T>();
        return value;
    }

    std::shared_ptr<const T> m_value;
};

// An optional value kept on the heap, one pointer wide: for a field that most records lack, which would
// otherwise take its full size inline in every one. Copies are deep; the value reads as a std::optional.
template <typename T>
class HeapOptional {
public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    template <typename U = T>
        requires(!std::same_as<std::remove_cvref_t<U>, HeapOptional> && std::constructible_from<T, U>)
    HeapOptional(U&& value) : m_value(std::make_unique<std::optional<T>>(std::in_place, std::forward<U>(value)))
    {
    }
    HeapOptional(std::optional<T> value)
    {
        if (value)
            m_value = std::make_unique<std::optional<T>>(std::move(value));
    }
    HeapOptional(const HeapOptional& other) : HeapOptional(other.get()) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(HeapOptional other) noexcept
    {
        m_value = std::move(other.m_value);
        return *this;
    }

    // The value, or a shared empty optional when absent.
    const std::optional<T>& get() const
    {
        static const std::optional<T> none;
        return m_value ? *m_value : none;
    }
    explicit operator bool() const { return m_value != nullptr; }
    bool has_value() const { return m_value != nullptr; }
    const T& operator*() const { return **m_value; }
    const T* operator->() const { return &**m_value; }
    bool operator==(const HeapOptional& other) const { return get() == other.get(); }

private:
    // Never holds an empty optional: absence is the null pointer.
    std::unique_ptr<std::optional<T>> m_value;
};

// One reader's entry of a read receipt ("m.read" under an event id of an "m.receipt" content).
struct ReadReceipt {
    QString event;
    QString user;
    // Whether the entry is an object; the two fields below are read from it.
    bool detailed = false;
    // A text "thread_id", else absent.
    std::optional<QString> thread;
    // A numeric "ts", else absent.
    std::optional<double> ts;

    bool operator==(const ReadReceipt&) const = default;
    // The entries of a receipt content, in its order (event ids, then readers, by key).
    static QList<ReadReceipt> fromContent(const JSONObject& content);
};

// A receipt content held as its entries, each reader's details no tree of JSON values: receipts are most of
// the objects of a large reply's ephemeral batches, and their readers take only these fields. Holds only
// contents these entries describe whole, so that the JSON made from them on demand equals the original.
class ReceiptContent {
public:
    // `receipts` in the content's order, each (event, user) once, every entry detailed.
    explicit ReceiptContent(QList<ReadReceipt> receipts) : m_receipts(std::move(receipts)) {}
    const QList<ReadReceipt>& receipts() const { return m_receipts; }
    const JSONObject& content() const;

private:
    QList<ReadReceipt> m_receipts;
    mutable std::once_flag m_made;
    mutable JSONObject m_content;
};

// A member event's content of no more than "membership", "displayname" and "avatar_url", each a text or null,
// held as those texts: member events are most of a large reply's state, and their readers take only these.
// Holds only contents these texts describe whole, so that the JSON made from them on demand equals the
// original.
class MemberContent {
public:
    struct Texts {
        std::optional<QString> membership;
        std::optional<QString> displayname;
        std::optional<QString> avatar_url;
        // The keys that hold null, whose texts are then absent: a bit each, in the order above.
        std::uint8_t nulls = 0;
    };

    explicit MemberContent(Texts texts) : m_texts(std::move(texts)) {}
    const Texts& texts() const { return m_texts; }
    // The text under `key`, as the content's JSON holds it.
    const QString* text(QStringView key) const;
    // Whether the content's JSON holds `key`, null or not.
    bool contains(QStringView key) const;
    const JSONObject& content() const;

private:
    // The text at a key's index in Texts, nullptr for -1 (a key the content cannot hold).
    const std::optional<QString>* textAt(int index) const;

    Texts m_texts;
    mutable std::once_flag m_made;
    mutable JSONObject m_content;
};

// One Matrix client event as a homeserver delivers it (sync, history, single-event lookups) and as the
// room history cache stores it. A handle one pointer wide to immutable fields shared by every copy: the
// sync reply, the room's event table and the room feed hold the one event the decoder made. Field names
// are the wire keys.
struct MatrixEvent {
public:
    // The homeserver's unsigned data. Both fields take any JSON value.
    struct Unsigned {
        std::optional<JSONValue> transaction_id;
        std::optional<JSONValue> redacted_because = std::nullopt;

        static Unsigned fromJSON(const JSONObject& object);
        JSONObject toJSON() const;
        bool operator==(const Unsigned&) const = default;
    };

    // Every field has a default, so that designated initialisers name only those an event carries.
    struct Fields {
        std::optional<QString> event_id = std::nullopt;
        std::optional<QString> sender = std::nullopt;
        QString type = QString();
        std::optional<double> origin_server_ts = std::nullopt;
        // The three fields most events lack: a pointer each rather than a full optional text.
        HeapOptional<QString> state_key = std::nullopt;
        HeapOptional<QString> redacts = std::nullopt;
        JSONObject content = JSONObject();
        HeapOptional<QString> room_id = std::nullopt;
        // "unsigned" is a C++ keyword; the wire key stays "unsigned". Few events carry unsigned data the
        // client reads.
        SharedOptional<Unsigned> unsigned_ = std::nullopt;
        // When set, the content, which `content` then leaves empty.
        std::shared_ptr<const ReceiptContent> receipts = nullptr;
        // When set, the content, which `content` then leaves empty.
        std::shared_ptr<const MemberContent> member = nullptr;
        // When set, the state key is the sender's text, which `state_key` then leaves empty: a member's own
        // event names the member twice, and most state of a reply is member events.
        bool state_key_is_sender = false;
    };

    // The empty event; every one shares the same fields.
    MatrixEvent() = default;
    // By reference: the fields move once, into the record (a decoded reply makes thousands).
    explicit MatrixEvent(Fields&& fields) : m_fields(std::move(fields)) {}
    explicit MatrixEvent(const Fields& fields) : m_fields(fields) {}

    const std::optional<QString>& event_id() const { return m_fields.get().event_id; }
    const std::optional<QString>& sender() const { return m_fields.get().sender; }
    const QString& type() const { return m_fields.get().type; }
    const std::optional<double>& origin_server_ts() const { return m_fields.get().origin_server_ts; }
    const std::optional<QString>& state_key() const
    {
        const Fields& fields = m_fields.get();
        return fields.state_key_is_sender ? fields.sender : fields.state_key.get();
    }
    const std::optional<QString>& redacts() const { return m_fields.get().redacts.get(); }
    const JSONObject& content() const
    {
        const Fields& fields = m_fields.get();
        if (fields.member)
            return fields.member->content();
        return fields.receipts ? fields.receipts->content() : fields.content;
    }
    // Whether the content is held as its entries or texts, whose JSON content() makes on its first call.
    bool hasCompactContent() const
    {
        const Fields& fields = m_fields.get();
        return fields.receipts || fields.member;
    }
    // The text under a key of the content, read without making the JSON of a compact content.
    const QString* contentText(JSONKey key) const;
    // The object under a key of the content, and whether the content holds the key, the same way.
    const JSONObject* contentObject(JSONKey key) const;
    bool contentContains(JSONKey key) const;
    // For a member event, the text of its content's "membership"; nullptr for other events.
    const QString* membership() const;
    const std::optional<QString>& room_id() const { return m_fields.get().room_id.get(); }
    const SharedOptional<Unsigned>& unsigned_() const { return m_fields.get().unsigned_; }
    const Fields& fields() const { return m_fields.get(); }
    // The read receipts of an "m.receipt" content, whatever this event's type.
    QList<ReadReceipt> readReceipts() const;

    // The fields of this event alone, for a change: other copies keep the event as it was.
    Fields& edit();
    // Whether both are copies of one event, which makes them equal without reading their fields.
    bool isSharedWith(const MatrixEvent& other) const { return m_fields.isSharedWith(other.m_fields); }

    static MatrixEvent fromJSON(const JSONObject& object);
    JSONObject toJSON() const;

    // origin_server_ts, or 0 when the server sent none.
    double timestamp() const { return origin_server_ts().value_or(0); }
    // For an edit ("m.replace" relation), the id of the event it replaces.
    std::optional<QString> replacementID() const;
    // The same without copying, for the room's hot paths; nullptr when the event is no edit.
    const QString* replacementIDPtr() const;
    bool isRedacted() const { return unsigned_() && unsigned_()->redacted_because; }
    // For a redaction, the id it removes: the top-level "redacts", else the content's (older room versions).
    const QString* redactionTarget() const;
    // This event as the Matrix redaction rules leave it: its type, ids, sender, timestamp and state key,
    // only the content keys those rules keep for its type, and `redaction` as the reason in its unsigned
    // data.
    MatrixEvent redacted(const MatrixEvent& redaction) const;

    // Whether this is the homeserver's copy of a message this client sent under `transactionID` (in its
    // group-control form when `group`).
    bool confirmsSend(const QString& transactionID, const QString& room, const QString& sender, bool group) const;
    // The reply-fallback quote of an assistant reminder addressed to `recipient`, or absent.
    std::optional<QString> reminderPrefix(const QString& room, const QString& recipient) const;

private:
    SharedFields<Fields> m_fields;
};

} // namespace NBCore

// A handle is a pointer: lists move their events as plain memory.
Q_DECLARE_TYPEINFO(NBCore::MatrixEvent, Q_RELOCATABLE_TYPE);
