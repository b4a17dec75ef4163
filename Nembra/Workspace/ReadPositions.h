#pragma once

#include "Nembra/Feed/ReadPosition.h"

#include <QHash>
#include <QList>

#include <initializer_list>
#include <utility>

namespace Nembra {

// The latest read position of every reader and thread of one room. Most rooms hold one or two readers,
// and a QHash allocates storage for dozens of entries at its first insertion, so a few positions are
// kept in a plain list and only a larger table becomes a hash.
class ReadPositions {
public:
    using Entry = std::pair<ReaderKey, ReadPosition>;

    ReadPositions() = default;
    ReadPositions(std::initializer_list<Entry> entries);

    // The reader's position, or an empty one when the reader has none.
    ReadPosition value(const ReaderKey& reader) const;
    qsizetype size() const { return m_many.isEmpty() ? m_few.size() : m_many.size(); }
    bool isEmpty() const { return size() == 0; }

    // Merges a reader's position: the one held survives only when it is strictly newer.
    void merge(const ReaderKey& reader, const ReadPosition& position);
    void merge(const ReadPositions& other);

    // Equal when they hold the same readers at the same positions, in any order.
    bool operator==(const ReadPositions& other) const;

private:
    const ReadPosition* find(const ReaderKey& reader) const;
    template <typename Visit>
    void forEach(Visit&& visit) const;

    QList<Entry> m_few;
    QHash<ReaderKey, ReadPosition> m_many;
};

} // namespace Nembra
