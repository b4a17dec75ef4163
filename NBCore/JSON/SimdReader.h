#pragma once

// The fast JSON path inside the core library: simdjson's document read into our values. Decoders of large
// replies read the document straight into their records and take only the values they keep from here.

#include "NBCore/JSON/JSONValue.h"

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace NBCore::JSONReading {

// How deep a document may nest. simdjson builds its document without recursion, so a reply that holds
// one value nested too deep for our values still parses, and its other values can be read.
inline constexpr size_t documentDepthLimit = 65'536;
// How deep one value may nest: reading, copying and freeing values recurse.
inline constexpr int valueDepthLimit = 1'000;

// Parses `json` with simdjson; absent when simdjson refuses the text (JSONValue::parse then decides it:
// it reads what simdjson cannot and gives the error for what is no JSON).
std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, QByteArrayView json);

// Reads the elements of one document. Keys repeat across the events of a reply, and so do the values of a
// few keys (event types, senders, message types, member names), so each distinct text of those is made
// into a QString once and shared by every value that holds it. The views it keeps point into the parser's
// document, which outlives the reader.
class SimdReader {
public:
    // Both throw DecodeError for a value that nests deeper than valueDepthLimit.
    JSONValue read(simdjson::dom::element element);
    JSONObject readObject(simdjson::dom::object object);
    // The elements of an array that can be read; those nested too deep are left out.
    JSONArray readDroppingTooDeep(simdjson::dom::array array);
    // A string value as a new text.
    static QString text(std::string_view text);
    // A string value that repeats, shared with its earlier copies.
    QString shared(std::string_view text);

private:
    struct Key {
        QString text;
        // Values under this key are shared().
        bool sharesValues;
    };
    const Key& key(std::string_view key);

    // The containers open in the value being read.
    int m_depth = 0;

    std::unordered_map<std::string_view, Key> m_keys;
    std::unordered_map<std::string_view, QString> m_values;
    // Objects made only of shared texts, by the storage of their texts: such objects repeat whole.
    std::unordered_map<std::string, JSONObject> m_objects;
};

} // namespace NBCore::JSONReading
