#pragma once

// Strict decoding of records by field name, shared by every record of the client:
// - a required field that is missing, null or of another JSON type fails the record;
// - an optional field is absent when its key is missing or null, and fails the record when it holds
//   another type;
// - there is no coercion: "1" is not a number, 1 is not a bool, 1.5 is not an integer;
// - one bad element fails a whole list (lenientList is the explicit exception for event lists).
//
// A record takes part by declaring `static T fromJSON(const JSONObject&)`; encodable records declare
// `JSONObject toJSON() const`.

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QUuid>

#include <concepts>
#include <limits>
#include <optional>

namespace NBCore::Decoding {

template <typename T>
struct Decoder;

template <typename T>
concept ObjectRecord = requires(const JSONObject& object) {
    { T::fromJSON(object) } -> std::convertible_to<T>;
};

inline QString kindName(const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::String: return QStringLiteral("文本");
    case JSONValue::Kind::Number: return QStringLiteral("数字");
    case JSONValue::Kind::Bool: return QStringLiteral("布尔值");
    case JSONValue::Kind::Object: return QStringLiteral("对象");
    case JSONValue::Kind::Array: return QStringLiteral("数组");
    case JSONValue::Kind::Null: return QStringLiteral("null");
    }
    return {};
}

[[noreturn]] inline void fail(const QString& expected, const JSONValue& found)
{
    throw DecodeError(QStringLiteral("应为%1，实为%2").arg(expected, kindName(found)));
}

template <typename T>
T decode(const JSONValue& value)
{
    return Decoder<T>::decode(value);
}

template <>
struct Decoder<QString> {
    static QString decode(const JSONValue& value)
    {
        if (const QString* text = value.stringPtr())
            return *text;
        fail(QStringLiteral("文本"), value);
    }
};

template <>
struct Decoder<double> {
    static double decode(const JSONValue& value)
    {
        if (auto number = value.number())
            return *number;
        fail(QStringLiteral("数字"), value);
    }
};

template <>
struct Decoder<bool> {
    static bool decode(const JSONValue& value)
    {
        if (auto flag = value.boolean())
            return *flag;
        fail(QStringLiteral("布尔值"), value);
    }
};

template <>
struct Decoder<qint64> {
    static qint64 decode(const JSONValue& value)
    {
        if (auto number = value.number()) {
            if (auto integer = exactInteger(*number))
                return *integer;
        }
        fail(QStringLiteral("整数"), value);
    }
};

template <>
struct Decoder<int> {
    static int decode(const JSONValue& value)
    {
        const qint64 integer = Decoder<qint64>::decode(value);
        if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
            throw DecodeError(QStringLiteral("整数超出范围"));
        return int(integer);
    }
};

template <>
struct Decoder<JSONValue> {
    static JSONValue decode(const JSONValue& value) { return value; }
};

template <>
struct Decoder<JSONObject> {
    static JSONObject decode(const JSONValue& value)
    {
        if (const JSONObject* object = value.objectPtr())
            return *object;
        fail(QStringLiteral("对象"), value);
    }
};

template <>
struct Decoder<JSONArray> {
    static JSONArray decode(const JSONValue& value)
    {
        if (const JSONArray* array = value.arrayPtr())
            return *array;
        fail(QStringLiteral("数组"), value);
    }
};

template <>
struct Decoder<QUuid> {
    static QUuid decode(const JSONValue& value)
    {
        const QString text = Decoder<QString>::decode(value);
        // Only the bare 36-character form; QUuid alone would also take braces.
        const QUuid uuid = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
            throw DecodeError(QStringLiteral("UUID 无效"));
        return uuid;
    }
};

template <typename T>
struct Decoder<QList<T>> {
    static QList<T> decode(const JSONValue& value)
    {
        const JSONArray* array = value.arrayPtr();
        if (!array)
            fail(QStringLiteral("数组"), value);
        QList<T> result;
        result.reserve(array->size());
        for (const JSONValue& element : *array)
            result.append(Decoder<T>::decode(element));
        return result;
    }
};

// A JSON object read as a dictionary: every value must decode as T.
template <typename T>
struct Decoder<QHash<QString, T>> {
    static QHash<QString, T> decode(const JSONValue& value)
    {
        const JSONObject* object = value.objectPtr();
        if (!object)
            fail(QStringLiteral("对象"), value);
        QHash<QString, T> result;
        result.reserve(object->size());
        for (const auto& member : *object) {
            try {
                result.insert(member.first, Decoder<T>::decode(member.second));
            } catch (const DecodeError& error) {
                throw DecodeError(QStringLiteral("%1：%2").arg(member.first, error.detail()));
            }
        }
        return result;
    }
};

template <ObjectRecord T>
struct Decoder<T> {
    static T decode(const JSONValue& value)
    {
        if (const JSONObject* object = value.objectPtr())
            return T::fromJSON(*object);
        fail(QStringLiteral("对象"), value);
    }
};

// A required field: missing, null or another type fails.
template <typename T>
T required(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    if (!value || value->isNull())
        throw DecodeError(QStringLiteral("缺少字段“%1”").arg(key));
    try {
        return Decoder<T>::decode(*value);
    } catch (const DecodeError& error) {
        throw DecodeError(QStringLiteral("%1：%2").arg(key, error.detail()));
    }
}

// An optional field: missing or null gives absent; another type fails.
template <typename T>
std::optional<T> optional(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    try {
        return Decoder<T>::decode(*value);
    } catch (const DecodeError& error) {
        throw DecodeError(QStringLiteral("%1：%2").arg(key, error.detail()));
    }
}

// The elements of an array that decode; undecodable ones are dropped. For event lists from a server,
// where one malformed event must not stop the client from applying the rest.
template <typename T>
QList<T> lenientList(const JSONArray& array)
{
    QList<T> result;
    result.reserve(array.size());
    for (const JSONValue& element : array) {
        try {
            result.append(Decoder<T>::decode(element));
        } catch (const DecodeError&) {
        }
    }
    return result;
}

// An optional list field read with lenientList: missing or null gives absent, a value that is no array
// fails the record, undecodable elements are dropped.
template <typename T>
std::optional<QList<T>> optionalLenientList(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    const JSONArray* array = value->arrayPtr();
    if (!array)
        throw DecodeError(QStringLiteral("%1：应为数组，实为%2").arg(key, kindName(*value)));
    return lenientList<T>(*array);
}

// Parses JSON text and decodes it as T; a record with its own reader of JSON text (large replies) uses it.
template <typename T>
T parse(QByteArrayView json)
{
    if constexpr (requires {
                      { T::parse(json) } -> std::same_as<T>;
                  })
        return T::parse(json);
    else
        return Decoder<T>::decode(JSONValue::parse(json));
}

} // namespace NBCore::Decoding

namespace NBCore::Encoding {

// Writes an optional field only when present: absent fields are left out, never written as null.
template <typename T>
void putOptional(JSONObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, JSONValue(*value));
}

inline QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace NBCore::Encoding
