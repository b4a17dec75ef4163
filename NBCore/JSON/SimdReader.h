#pragma once

// The fast JSON path inside the core library: simdjson's document read into our values. Decoders of large
// replies read the document straight into their records and take only the values they keep from here.

#include "NBCore/JSON/JSONValue.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NBCore::JSONReading {

// How deep a document may nest. simdjson builds its document without recursion, so a reply that holds
// one value nested too deep for our values still parses, and its other values can be read.
inline constexpr size_t documentDepthLimit = 65'536;
// How deep one value may nest: reading, copying and freeing values recurse.
inline constexpr int valueDepthLimit = 1'000;

// Parses `json` with simdjson; absent when simdjson refuses the text (JSONValue::parse then decides it:
// it reads what simdjson cannot and gives the error for what is no JSON).
std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, QByteArrayView json);
// The same, read where it lies when the array's block holds simdjson::SIMDJSON_PADDING bytes past its data
// (as a body that NetworkSession read whole does), instead of simdjson copying it into a padded buffer first.
std::optional<simdjson::dom::element> parseFast(simdjson::dom::parser& parser, const QByteArray& json);
// Whether simdjson may read `json` where it lies: its block holds simdjson::SIMDJSON_PADDING bytes after
// the data. Free room before the data, which an array keeps after losing its first bytes, is no padding.
bool paddedAfterItsData(const QByteArray& json);

// Calls `take` with the bytes of `text` in words of eight, little-endian, the last one zero-filled: by copies
// of fixed size, which are one load each, where a copy of variable size would be a call.
template <typename Take>
void forEachWord(std::string_view text, Take take)
{
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        take(word);
    }
    const size_t rest = text.size() - at;
    if (rest == 0)
        return;
    std::uint64_t word = 0;
    if (text.size() >= 8) {
        // The eight bytes that end the text, without those already taken.
        std::memcpy(&word, text.data() + text.size() - 8, 8);
        word >>= (8 - rest) * 8;
    } else {
        for (size_t i = 0; i < rest; ++i)
            word |= std::uint64_t(std::uint8_t(text[at + i])) << (i * 8);
    }
    take(word);
}

// Values by the bytes of a text of one document: every key and many values of a reply are looked up, so
// the table is one open-addressed array with each slot's hash beside its text, and a hash that reads eight
// bytes at a time.
template <typename Value>
class TextTable {
public:
    // The value under `text`, made by `make(text)` when the text is new; valid until the next addition.
    template <typename Make>
    const Value& findOrAdd(std::string_view text, Make make);

private:
    struct Slot {
        // Zero marks a free slot; hashes are odd.
        std::uint64_t hash = 0;
        std::string_view text;
        Value value;
    };
    static std::uint64_t hashOf(std::string_view text);
    void grow();

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// Reads the elements of one document. Keys repeat across the events of a reply, and so do the values of a
// few keys (event types, senders, message types, member names), so each distinct text of those is made
// into a QString once and shared by every value that holds it. The views it keeps point into the parser's
// document, which outlives the reader.
class SimdReader {
public:
    // Both throw DecodeError for a value that nests deeper than valueDepthLimit.
    JSONValue read(simdjson::dom::element element);
    JSONObject readObject(simdjson::dom::object object);
    // The value at `path` of a document, the elements of `lists` read each on its own; each element and
    // each value outside the lists nests as deep as valueDepthLimit at most from where it begins.
    JSONValue readAlong(simdjson::dom::element element, const ElementLists& lists, ElementLists::Path& path);
    // A number value as the double a JSON value holds.
    static double number(simdjson::dom::element element);
    // A string value as a new text.
    static QString text(std::string_view text);
    // A string value that repeats, shared with its earlier copies.
    QString shared(std::string_view text);

    // While it lives, what the reader reads lies `levels` containers deeper: inside the record it is read
    // for, whose own levels count toward valueDepthLimit as they do when the record is read whole.
    class Within {
    public:
        Within(SimdReader& reader, int levels) : m_reader(reader), m_levels(levels) { m_reader.m_depth += levels; }
        ~Within() { m_reader.m_depth -= m_levels; }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        SimdReader& m_reader;
        int m_levels;
    };

private:
    struct Key {
        QString text;
        // Values under this key are shared().
        bool sharesValues;
    };
    // A copy: reading the value under the key may add keys, which moves the table's slots.
    Key key(std::string_view key);
    // An object's members read one by one.
    JSONObject readMembers(simdjson::dom::object object);

    // The containers open in the value being read.
    int m_depth = 0;

    TextTable<Key> m_keys;
    TextTable<QString> m_values;
    // Small objects of texts alone, by the run of bytes their texts take in the parser's buffer: such
    // objects repeat whole.
    TextTable<JSONObject> m_objects;
};

template <typename Value>
std::uint64_t TextTable<Value>::hashOf(std::string_view text)
{
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    };
    forEachWord(text, mix);
    return hash | 1;
}

template <typename Value>
template <typename Make>
const Value& TextTable<Value>::findOrAdd(std::string_view text, Make make)
{
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(text);
    const size_t mask = m_slots.size() - 1;
    for (size_t index = size_t(hash) & mask;; index = (index + 1) & mask) {
        Slot& slot = m_slots[index];
        if (slot.hash == hash && slot.text == text)
            return slot.value;
        if (slot.hash == 0) {
            ++m_used;
            slot = Slot{hash, text, make(text)};
            return slot.value;
        }
    }
}

template <typename Value>
void TextTable<Value>::grow()
{
    std::vector<Slot> old(std::max<size_t>(m_slots.size() * 2, 256));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (Slot& slot : old) {
        if (slot.hash == 0)
            continue;
        size_t index = size_t(slot.hash) & mask;
        while (m_slots[index].hash != 0)
            index = (index + 1) & mask;
        m_slots[index] = std::move(slot);
    }
}

} // namespace NBCore::JSONReading
