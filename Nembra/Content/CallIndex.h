#pragma once

#include "NBCore/Matrix/SmallMap.h"

#include <QString>

#include <optional>

namespace Nembra {

// Tool call id → position of its block or step. A message holds a handful of calls, which a small map
// searches straight through; it adds a hash once there are many, as in the steps of a long run.
class CallIndex {
public:
    std::optional<qsizetype> find(const QString& id) const
    {
        const auto known = m_positions.constFind(id);
        return known != m_positions.cend() ? std::optional(*known) : std::nullopt;
    }

    // For an id not yet indexed.
    void insert(const QString& id, qsizetype position) { m_positions.insert(id, position); }

    // Room for the calls of `calls` blocks in one allocation.
    void reserve(qsizetype calls) { m_positions.reserve(calls); }

private:
    NBCore::SmallMap<QString, qsizetype> m_positions;
};

} // namespace Nembra
