#pragma once

#include <QHash>
#include <QList>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace NBCore {

template <typename K, typename V>
struct SmallMapEntry {
    K key;
    V value;

    bool operator==(const SmallMapEntry&) const = default;
};

// A map kept as one list of entries: a room's tables mostly hold one or two entries, for which a QHash
// allocates a kilobyte-sized span while this allocates just the entries. Small maps are searched in
// place; a map grown past `indexedFrom` entries adds a hash of key → position so that lookups stay
// constant-time in large rooms. Implicitly shared like the Qt containers; iteration order is unspecified.
template <typename K, typename V>
class SmallMap {
    using Entry = SmallMapEntry<K, V>;
    using List = QList<Entry>;
    static constexpr qsizetype indexedFrom = 16;

    template <typename Base, typename Value>
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(Base it) : m_it(it) {}
        // A const iterator from a mutable one.
        template <typename OtherBase, typename OtherValue>
        Iterator(const Iterator<OtherBase, OtherValue>& other) : m_it(other.base())
        {
        }

        const K& key() const { return m_it->key; }
        Value& value() const { return m_it->value; }
        Value& operator*() const { return m_it->value; }
        Value* operator->() const { return &m_it->value; }
        Iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_it++); }
        bool operator==(const Iterator& other) const { return m_it == other.m_it; }
        Base base() const { return m_it; }

    private:
        Base m_it{};
    };

public:
    using key_type = K;
    using mapped_type = V;
    using iterator = Iterator<typename List::iterator, V>;
    using const_iterator = Iterator<typename List::const_iterator, const V>;

    SmallMap() = default;
    SmallMap(std::initializer_list<std::pair<K, V>> entries)
    {
        for (const auto& [key, value] : entries)
            insert(key, value);
    }
    // Taken from a QHash, so that tables decoded or built as one can be stored as they are.
    SmallMap(const QHash<K, V>& hash)
    {
        m_entries.reserve(hash.size());
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            insert(it.key(), it.value());
    }

    qsizetype size() const { return m_entries.size(); }
    qsizetype count() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void reserve(qsizetype count) { m_entries.reserve(count); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    bool contains(const K& key) const { return indexOf(key) >= 0; }
    V value(const K& key, const V& fallback = V()) const
    {
        const qsizetype at = indexOf(key);
        return at >= 0 ? m_entries.at(at).value : fallback;
    }

    const_iterator constFind(const K& key) const
    {
        const qsizetype at = indexOf(key);
        return at < 0 ? cend() : const_iterator(m_entries.cbegin() + at);
    }
    const_iterator find(const K& key) const { return constFind(key); }
    iterator find(const K& key)
    {
        const qsizetype at = indexOf(key);
        return at < 0 ? end() : iterator(m_entries.begin() + at);
    }

    iterator insert(const K& key, const V& value)
    {
        const qsizetype at = slotOf(key);
        m_entries[at].value = value;
        return iterator(m_entries.begin() + at);
    }
    V& operator[](const K& key) { return m_entries[slotOf(key)].value; }
    bool remove(const K& key)
    {
        const qsizetype at = indexOf(key);
        if (at < 0)
            return false;
        // The last entry takes the place of the removed one.
        const qsizetype last = m_entries.size() - 1;
        if (!m_index.isEmpty())
            m_index.remove(key);
        if (at != last) {
            m_entries.swapItemsAt(at, last);
            if (!m_index.isEmpty())
                m_index.insert(m_entries.at(at).key, at);
        }
        m_entries.removeLast();
        return true;
    }

    QList<K> keys() const
    {
        QList<K> result;
        result.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            result.append(entry.key);
        return result;
    }

    iterator begin() { return iterator(m_entries.begin()); }
    iterator end() { return iterator(m_entries.end()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator cend() const { return const_iterator(m_entries.cend()); }

    bool operator==(const SmallMap& other) const
    {
        if (size() != other.size())
            return false;
        for (const Entry& entry : m_entries) {
            const qsizetype at = other.indexOf(entry.key);
            if (at < 0 || !(other.m_entries.at(at).value == entry.value))
                return false;
        }
        return true;
    }

private:
    qsizetype indexOf(const K& key) const
    {
        if (!m_index.isEmpty())
            return m_index.value(key, -1);
        for (qsizetype at = 0; at < m_entries.size(); ++at) {
            if (m_entries.at(at).key == key)
                return at;
        }
        return -1;
    }
    // The position of `key`, appended with a default value when absent.
    qsizetype slotOf(const K& key)
    {
        if (!m_index.isEmpty()) {
            // One lookup that finds the key or makes its place.
            const qsizetype indexed = m_index.size();
            qsizetype& at = m_index[key];
            if (m_index.size() == indexed)
                return at;
            at = m_entries.size();
            m_entries.append(Entry{key, V()});
            return at;
        }
        qsizetype at = indexOf(key);
        if (at >= 0)
            return at;
        at = m_entries.size();
        m_entries.append(Entry{key, V()});
        if (m_entries.size() > indexedFrom) {
            // Sized for the entries reserved, so that a large map filled at once is not hashed again as it grows.
            m_index.reserve(std::max(m_entries.size() * 2, m_entries.capacity()));
            for (qsizetype i = 0; i < m_entries.size(); ++i)
                m_index.insert(m_entries.at(i).key, i);
        }
        return at;
    }

    List m_entries;
    // Key → position in `m_entries`, kept once the map has grown past `indexedFrom` entries.
    QHash<K, qsizetype> m_index;
};

} // namespace NBCore

// An entry moves as plain memory when its key and value do, so that a growing map moves its entries so.
template <typename K, typename V>
class QTypeInfo<NBCore::SmallMapEntry<K, V>> : public QTypeInfoMerger<NBCore::SmallMapEntry<K, V>, K, V> {
};

// A map is a list handle: lists of maps move it as plain memory.
template <typename K, typename V>
class QTypeInfo<NBCore::SmallMap<K, V>> : public QTypeInfo<QList<NBCore::SmallMapEntry<K, V>>> {
};
