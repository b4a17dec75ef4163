#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QList>
#include <QString>

#include <optional>

// The board's choice and order of records, over entries that read each record's fields once.
namespace Nembra::BoardOrder {

struct Entry {
    explicit Entry(WorkItemRecord record);

    WorkItemRecord record;
    QString group;
    QString key;
    QString id;
    QString room;
    // The id its parent would have; empty for a record that names no parent, or itself.
    QString parentID;
    QString title;
    // Seconds since 1970 of "created_at"; none when absent or unreadable.
    std::optional<double> created;
};

// The entries without a parent among `candidates`, in their order; with a non-empty `query`, only those
// that are the top of a match. A match whose parents run in a circle has no top.
QList<const Entry*> tops(const QList<const Entry*>& candidates, const QString& query);

// Newest first (or oldest first), undated last, then by title in code-point order; stable.
void sort(QList<const Entry*>& entries, bool oldestFirst);

// The board items among the candidates (already filtered by project), in board order: in the archive
// view every match by itself, otherwise the tops of the matches.
QList<const Entry*> select(const QList<const Entry*>& candidates, const QString& query, bool archive, bool oldestFirst);

} // namespace Nembra::BoardOrder
