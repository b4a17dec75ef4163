#include "Nembra/Feed/ReadPositions.h"

namespace Nembra {

ReadPositions::ReadPositions(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        merge(entry.first, entry.second);
}

ReadPosition ReadPositions::value(const ReaderKey& reader) const
{
    return m_positions.value(reader);
}

const ReadPosition* ReadPositions::find(const ReaderKey& reader) const
{
    const auto held = m_positions.constFind(reader);
    return held == m_positions.cend() ? nullptr : &*held;
}

void ReadPositions::merge(const ReaderKey& reader, const ReadPosition& position)
{
    // One lookup that finds the reader or makes its place: a reply names hundreds of readers in a large room.
    const qsizetype before = m_positions.size();
    ReadPosition& held = m_positions[reader];
    held = m_positions.size() != before ? position : ReadPosition::latest(held, position);
}

void ReadPositions::merge(const ReadPositions& other)
{
    // Taken as they are, sharing the other's storage, when there is nothing to merge with.
    if (isEmpty()) {
        *this = other;
        return;
    }
    for (auto entry = other.m_positions.cbegin(); entry != other.m_positions.cend(); ++entry)
        merge(entry.key(), entry.value());
}

} // namespace Nembra
