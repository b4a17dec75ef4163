#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace Nembra {

// Tool call id → position of its block or step. A message holds a handful of calls, for which one list
// searched straight through costs less than a hash and its several allocations; a hash takes over once
// there are many, as in the steps of a long run.
class CallIndex {
public:
    std::optional<qsizetype> find(const QString& id) const
    {
        if (!m_hash.isEmpty()) {
            const auto known = m_hash.constFind(id);
            return known != m_hash.cend() ? std::optional(*known) : std::nullopt;
        }
        for (const auto& [call, position] : m_list) {
            if (call == id)
                return position;
        }
        return std::nullopt;
    }

    // For an id not yet indexed.
    void insert(const QString& id, qsizetype position)
    {
        if (m_hash.isEmpty() && m_list.size() < listLimit) {
            m_list.append({id, position});
            return;
        }
        if (m_hash.isEmpty()) {
            for (const auto& [call, known] : std::as_const(m_list))
                m_hash.insert(call, known);
            m_list.clear();
        }
        m_hash.insert(id, position);
    }

    // Room for the calls of `calls` blocks in one allocation.
    void reserve(qsizetype calls) { m_list.reserve(std::min(calls, listLimit)); }

private:
    static constexpr qsizetype listLimit = 16;
    QList<std::pair<QString, qsizetype>> m_list;
    QHash<QString, qsizetype> m_hash;
};

} // namespace Nembra
