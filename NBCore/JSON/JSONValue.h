#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace NBCore {

class JSONValue;

// The order of object keys, by UTF-16 code unit as QString's operator< has it: negative, zero or positive.
// Keys that share their text are equal at once, as the keys of decoded objects mostly do.
int keyOrder(QStringView a, QStringView b);

// The key of a lookup. A literal's length is fixed by the compiler: Qt's view of a character array
// searches it for its end on every call, which costs more than most lookups themselves.
class JSONKey {
public:
    template <std::size_t N>
    consteval JSONKey(const char16_t (&literal)[N])
        : m_key(literal, qsizetype(std::char_traits<char16_t>::length(literal)))
    {
    }
    constexpr JSONKey(QStringView key) : m_key(key) {}
    JSONKey(const QString& key) : m_key(key) {}

    constexpr operator QStringView() const { return m_key; }

private:
    QStringView m_key;
};

// A JSON object: keys unique, kept sorted by UTF-16 code unit so that lookups are a binary search,
// equality ignores insertion order, and copies share their storage until one side changes.
class JSONObject {
public:
    using Member = std::pair<QString, JSONValue>;
    using const_iterator = QList<Member>::const_iterator;

    JSONObject() = default;
    JSONObject(std::initializer_list<Member> members);

    // The value stored under the key, or nullptr when the key is missing (a stored JSON null is found).
    const JSONValue* find(JSONKey key) const;
    bool contains(JSONKey key) const { return find(key) != nullptr; }

    // Tolerant readers: a missing key or a value of another kind gives absent, never an error.
    std::optional<QString> string(JSONKey key) const;
    std::optional<JSONObject> object(JSONKey key) const;
    QStringList strings(JSONKey key) const;
    std::optional<double> number(JSONKey key) const;
    std::optional<bool> boolean(JSONKey key) const;
    // True only when the key holds the JSON boolean true.
    bool isTrue(JSONKey key) const;
    // True when the key is present and does not hold JSON null.
    bool hasNonNull(JSONKey key) const;
    // Borrowing readers for hot paths: nullptr when the key is missing or holds another kind.
    const QString* stringPtr(JSONKey key) const;
    const JSONObject* objectPtr(JSONKey key) const;

    void insert(const QString& key, JSONValue value);
    bool remove(JSONKey key);

    qsizetype size() const { return m_members.size(); }
    bool isEmpty() const { return m_members.isEmpty(); }
    QStringList keys() const;
    const_iterator begin() const { return m_members.cbegin(); }
    const_iterator end() const { return m_members.cend(); }

    bool operator==(const JSONObject& other) const;

    // For decoders that already hold members in strictly ascending key order.
    static JSONObject fromSortedMembers(QList<Member> members);

private:
    qsizetype lowerBound(QStringView key) const;
    QList<Member> m_members;
};

using JSONArray = QList<JSONValue>;

// The containers of a document whose elements are records read each on its own, such as the events of a
// server's reply: an element that cannot be read (nested too deep, or holding a number or a text that
// cannot be held) is left out of an array and null in an object, and the rest of the document still
// reads. Each path names the keys from the top of the document down to a container; "*" stands for any
// key or index.
class ElementLists {
public:
    using Path = std::vector<std::string_view>;
    ElementLists() = default;
    ElementLists(std::initializer_list<std::initializer_list<std::string_view>> paths);

    bool isEmpty() const { return m_paths.empty(); }

    // Whether the container at `path` is one of the lists.
    bool names(const Path& path) const;
    // Whether one of the lists lies inside the value at `path`.
    bool leadsTo(const Path& path) const;

private:
    std::vector<Path> m_paths;
};

// Any JSON value. Numbers are doubles; there is no integer case.
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Object, Array, Null };

    JSONValue() : m_value(std::monostate{}) {}
    JSONValue(std::nullptr_t) : m_value(std::monostate{}) {}
    JSONValue(const QString& text) : m_value(text) {}
    JSONValue(QString&& text) : m_value(std::move(text)) {}
    JSONValue(const char* text) : m_value(QString::fromUtf8(text)) {}
    JSONValue(QLatin1StringView text) : m_value(QString(text)) {}
    JSONValue(double number) : m_value(number) {}
    JSONValue(int number) : m_value(double(number)) {}
    JSONValue(qint64 number) : m_value(double(number)) {}
    JSONValue(bool flag) : m_value(flag) {}
    JSONValue(JSONObject object) : m_value(std::move(object)) {}
    JSONValue(JSONArray array) : m_value(std::move(array)) {}
    // A pointer, such as what a lookup finds, would otherwise become a boolean.
    template <typename T>
    JSONValue(T*) = delete;

    Kind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isString() const { return std::holds_alternative<QString>(m_value); }
    bool isNumber() const { return std::holds_alternative<double>(m_value); }
    bool isBool() const { return std::holds_alternative<bool>(m_value); }
    bool isObject() const { return std::holds_alternative<JSONObject>(m_value); }
    bool isArray() const { return std::holds_alternative<JSONArray>(m_value); }

    std::optional<QString> string() const;
    std::optional<JSONObject> object() const;
    std::optional<JSONArray> array() const;
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    // The texts among the elements of an array, in order; empty for every other kind.
    QStringList strings() const;

    // Borrowing views for hot paths; nullptr when the value is of another kind.
    const QString* stringPtr() const { return std::get_if<QString>(&m_value); }
    const JSONObject* objectPtr() const { return std::get_if<JSONObject>(&m_value); }
    const JSONArray* arrayPtr() const { return std::get_if<JSONArray>(&m_value); }

    bool operator==(const JSONValue& other) const { return m_value == other.m_value; }

    // Parses one JSON text (any value at top level). Throws DecodeError on malformed input,
    // on nesting deeper than the parser allows, and on numbers that do not fit a double.
    static JSONValue parse(QByteArrayView json);
    // The same, reading the elements of `lists` each on its own.
    static JSONValue parse(QByteArrayView json, const ElementLists& lists);

    // Compact JSON. Whole numbers below 2^53 in magnitude are written as integers; "/" is not escaped.
    QByteArray serialize() const;
    // Indented JSON with sorted keys, for showing a value to a person.
    QByteArray serializePretty() const;

private:
    std::variant<std::monostate, QString, double, bool, JSONObject, JSONArray> m_value;
};

// An integral double that fits a qint64 exactly, or absent; the one place where doubles become integers.
std::optional<qint64> exactInteger(double number);

} // namespace NBCore
