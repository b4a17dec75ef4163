#pragma once

// Shared readers of fuzzer input: every target starts from JSON text, as the client receives it.

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/Support/ReferenceJSON.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace NBFuzz {

inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Aborts when both readers take the text and read different values: what our reader shares or reuses
// between the values of one text must never change what a value says.
inline void expectSameAsReference(const NBCore::JSONValue& ours, QByteArrayView text)
{
    const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(text);
    if (reference && !NBTest::ReferenceJSON::difference(ours, *reference).isEmpty())
        std::abort();
}

// The text's value, checked against the reference reader.
inline std::optional<NBCore::JSONValue> value(const uint8_t* data, size_t size)
{
    try {
        NBCore::JSONValue parsed = NBCore::JSONValue::parse(bytes(data, size));
        expectSameAsReference(parsed, bytes(data, size));
        return parsed;
    } catch (const NBCore::DecodeError&) {
        return std::nullopt;
    }
}

inline std::optional<NBCore::JSONObject> object(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> parsed = value(data, size);
    return parsed ? parsed->object() : std::nullopt;
}

// The decodable events of a JSON array (or of the "events" array of an object), read as the client reads
// event lists from a server: an undecodable one is dropped.
inline QList<NBCore::MatrixEvent> events(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> parsed = value(data, size);
    if (!parsed)
        return {};
    const NBCore::JSONValue* list = &*parsed;
    if (const NBCore::JSONObject* wrapper = parsed->objectPtr())
        list = wrapper->find(u"events");
    if (!list || !list->arrayPtr())
        return {};
    return NBCore::Decoding::lenientList<NBCore::MatrixEvent>(*list->arrayPtr());
}

} // namespace NBFuzz
