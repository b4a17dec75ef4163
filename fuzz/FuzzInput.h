#pragma once

// Shared readers of fuzzer input: every target starts from JSON text, as the client receives it.

#include "NBCore/Errors/NBError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixEvent.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace NBFuzz {

inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline std::optional<NBCore::JSONValue> value(const uint8_t* data, size_t size)
{
    try {
        return NBCore::JSONValue::parse(bytes(data, size));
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
