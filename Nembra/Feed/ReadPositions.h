#pragma once

#include "NBCore/Matrix/SmallMap.h"
#include "Nembra/Feed/ReadPosition.h"

#include <initializer_list>
#include <utility>

namespace Nembra {

// The latest read position of every reader and thread of one room. Most rooms hold one or two readers,
// so the positions are a small map rather than a hash that allocates for dozens at its first insertion.
class ReadPositions {
public:
    using Entry = std::pair<ReaderKey, ReadPosition>;

    ReadPositions() = default;
    ReadPositions(std::initializer_list<Entry> entries);

    // The reader's position, or an empty one when the reader has none.
    ReadPosition value(const ReaderKey& reader) const;
    // The reader's position, or null when the reader has none; valid until the positions change.
    const ReadPosition* find(const ReaderKey& reader) const;
    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return size() == 0; }
    // Room for `count` readers, so that a large room's receipts read at once are not hashed again as they come.
    void reserve(qsizetype count) { m_positions.reserve(count); }

    // Merges a reader's position: the one held survives only when it is strictly newer.
    void merge(const ReaderKey& reader, const ReadPosition& position);
    void merge(const ReadPositions& other);

    // Equal when they hold the same readers at the same positions, in any order.
    bool operator==(const ReadPositions& other) const { return m_positions == other.m_positions; }

private:
    NBCore::SmallMap<ReaderKey, ReadPosition> m_positions;
};

} // namespace Nembra
