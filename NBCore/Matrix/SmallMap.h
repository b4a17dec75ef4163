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

// A map kept as one list sorted by key: a room's tables mostly hold one or two entries, for which a QHash
// allocates a kilobyte-sized span while this allocates just the entries. Lookups are binary searches.
// Implicitly shared like the Qt containers; iteration goes by ascending key.
template <typename K, typename V>
class SmallMap {
    using Entry = SmallMapEntry<K, V>;
    using List = QList<Entry>;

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
            m_entries.append(Entry{it.key(), it.value()});
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    qsizetype size() const { return m_entries.size(); }
    qsizetype count() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

    bool contains(const K& key) const { return constFind(key) != cend(); }
    V value(const K& key, const V& fallback = V()) const
    {
        const const_iterator it = constFind(key);
        return it != cend() ? *it : fallback;
    }

    const_iterator constFind(const K& key) const
    {
        const auto it = lowerBound(m_entries.cbegin(), m_entries.cend(), key);
        return const_iterator(it != m_entries.cend() && it->key == key ? it : m_entries.cend());
    }
    const_iterator find(const K& key) const { return constFind(key); }
    iterator find(const K& key)
    {
        const qsizetype at = indexOf(key);
        return at < 0 ? end() : iterator(m_entries.begin() + at);
    }

    iterator insert(const K& key, const V& value)
    {
        const qsizetype at = lowerIndex(key);
        if (at < m_entries.size() && m_entries.at(at).key == key)
            m_entries[at].value = value;
        else
            m_entries.insert(at, Entry{key, value});
        return iterator(m_entries.begin() + at);
    }
    V& operator[](const K& key)
    {
        const qsizetype at = lowerIndex(key);
        if (at == m_entries.size() || m_entries.at(at).key != key)
            m_entries.insert(at, Entry{key, V()});
        return m_entries[at].value;
    }
    bool remove(const K& key)
    {
        const qsizetype at = indexOf(key);
        if (at < 0)
            return false;
        m_entries.remove(at);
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

    // Sorted by key, equal maps hold equal lists.
    bool operator==(const SmallMap& other) const { return m_entries == other.m_entries; }

private:
    template <typename It>
    static It lowerBound(It first, It last, const K& key)
    {
        return std::lower_bound(first, last, key, [](const Entry& entry, const K& k) { return entry.key < k; });
    }
    qsizetype lowerIndex(const K& key) const { return lowerBound(m_entries.cbegin(), m_entries.cend(), key) - m_entries.cbegin(); }
    qsizetype indexOf(const K& key) const
    {
        const qsizetype at = lowerIndex(key);
        return at < m_entries.size() && m_entries.at(at).key == key ? at : -1;
    }

    List m_entries;
};

} // namespace NBCore

// An entry moves as plain memory when its key and value do, so that inserting into a long map is a move.
template <typename K, typename V>
class QTypeInfo<NBCore::SmallMapEntry<K, V>> : public QTypeInfoMerger<NBCore::SmallMapEntry<K, V>, K, V> {
};
