/*
 * Keeps each reader's latest position in one of two containers, of which at most one holds
 * entries: a short list that is searched linearly, or a hash once the list is full. Additions go
 * through the single-reader merge, which picks the container, and lookups go through find, which
 * tests the hash first.
 */
#include "Nembra/Workspace/ReadPositions.h"

namespace Nembra {

namespace {

// Beyond this many readers a list search costs more than the hash's storage saves.
constexpr qsizetype listLimit = 8;

} // namespace

ReadPositions::ReadPositions(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        merge(entry.first, entry.second);
}

// The pointer refers into the container, so it must not be kept across a merge, which can move or
// replace entries.
const ReadPosition* ReadPositions::find(const ReaderKey& reader) const
{
    if (!m_many.isEmpty()) {
        const auto held = m_many.constFind(reader);
        return held == m_many.cend() ? nullptr : &held.value();
    }
    for (const Entry& entry : m_few) {
        if (entry.first == reader)
            return &entry.second;
    }
    return nullptr;
}

ReadPosition ReadPositions::value(const ReaderKey& reader) const
{
    const ReadPosition* held = find(reader);
    return held ? *held : ReadPosition();
}

void ReadPositions::merge(const ReaderKey& reader, const ReadPosition& position)
{
    if (!m_many.isEmpty()) {
        auto held = m_many.find(reader);
        if (held == m_many.end())
            m_many.insert(reader, position);
        else
            *held = ReadPosition::latest(*held, position);
        return;
    }
    for (Entry& entry : m_few) {
        if (entry.first == reader) {
            entry.second = ReadPosition::latest(entry.second, position);
            return;
        }
    }
    // The list takes up to eight distinct readers; a ninth copies all of them into the hash. The
    // list is cleared last because its entries are read during the copy.
    if (m_few.size() < listLimit) {
        m_few.append(Entry(reader, position));
        return;
    }
    m_many.reserve(m_few.size() + 1);
    for (const Entry& entry : std::as_const(m_few))
        m_many.insert(entry.first, entry.second);
    m_many.insert(reader, position);
    m_few.clear();
}

template <typename Visit>
void ReadPositions::forEach(Visit&& visit) const
{
    if (!m_many.isEmpty()) {
        for (auto entry = m_many.cbegin(); entry != m_many.cend(); ++entry)
            visit(entry.key(), entry.value());
        return;
    }
    for (const Entry& entry : m_few)
        visit(entry.first, entry.second);
}

void ReadPositions::merge(const ReadPositions& other)
{
    // Taken as they are, sharing the other's storage, when there is nothing to merge with.
    if (isEmpty()) {
        *this = other;
        return;
    }
    other.forEach([this](const ReaderKey& reader, const ReadPosition& position) { merge(reader, position); });
}

bool ReadPositions::operator==(const ReadPositions& other) const
{
    if (size() != other.size())
        return false;
    // With equal sizes and unique readers, finding each of ours in the other at the same position
    // is enough; no reverse pass is needed.
    bool same = true;
    forEach([&](const ReaderKey& reader, const ReadPosition& position) {
        const ReadPosition* held = same ? other.find(reader) : nullptr;
        same = held && *held == position;
    });
    return same;
}

} // namespace Nembra
