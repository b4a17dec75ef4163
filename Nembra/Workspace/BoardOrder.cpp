/*
 * Picks the records the board shows and puts them in order. select takes either each match by
 * itself or, through tops, the root above each match, and then sorts. Parent links are resolved by
 * id among the given candidates only, and the results point into the caller's entries, which must
 * outlive them.
 */
#include "Nembra/Workspace/BoardOrder.h"

#include "NBCore/Tasks/TaskEvent.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QHash>
#include <QSet>

namespace Nembra::BoardOrder {

namespace {

std::optional<NBCore::JSONValue> createdAt(const WorkItemRecord& record)
{
    if (const NBCore::JSONValue* value = record.raw().find(u"created_at"))
        return *value;
    return std::nullopt;
}

} // namespace

// Members are initialised in the order of their declaration: record has to stay first, since the
// others read from it, and group and key before id.
Entry::Entry(WorkItemRecord item)
    : record(std::move(item)), group(record.group()), key(record.key()), id(group + u'/' + key), room(record.room()),
      title(record.title()), created(NBCore::TaskEvent::date(createdAt(record)))
{
    const QString parent = record.parent();
    if (!parent.isEmpty() && parent != key)
        parentID = group + u'/' + parent;
}

QList<const Entry*> tops(const QList<const Entry*>& candidates, const QString& query)
{
    QHash<QString, const Entry*> byID;
    byID.reserve(candidates.size());
    // With duplicate ids the first candidate is the one that parent links lead to.
    for (const Entry* entry : candidates)
        if (!byID.contains(entry->id))
            byID.insert(entry->id, entry);
    const auto parentOf = [&](const Entry& entry) -> const Entry* {
        return entry.parentID.isEmpty() ? nullptr : byID.value(entry.parentID);
    };
    QList<const Entry*> roots;
    for (const Entry* entry : candidates) {
        // An entry whose parent is not among the candidates counts as a root too, so it does not
        // vanish from the board.
        if (!parentOf(*entry))
            roots.append(entry);
    }
    if (query.isEmpty())
        return roots;
    QSet<QString> found;
    for (const Entry* hit : candidates) {
        if (!hit->record.matches(query))
            continue;
        // The climb ends at the topmost ancestor. If A names B and B names A, the second visit to
        // A clears current, and the hit adds no root instead of looping forever.
        QSet<QString> visited{hit->id};
        const Entry* current = hit;
        while (const Entry* up = parentOf(*current)) {
            if (visited.contains(up->id)) {
                current = nullptr;
                break;
            }
            visited.insert(up->id);
            current = up;
        }
        if (current)
            found.insert(current->id);
    }
    roots.removeIf([&](const Entry* root) { return !found.contains(root->id); });
    return roots;
}

void sort(QList<const Entry*>& entries, bool oldestFirst)
{
    std::stable_sort(entries.begin(), entries.end(), [oldestFirst](const Entry* a, const Entry* b) {
        if (a->created && b->created && *a->created != *b->created)
            return oldestFirst ? *a->created < *b->created : *a->created > *b->created;
        // Undated entries come last in both directions. The title decides between two undated
        // entries or two equal dates.
        if (a->created.has_value() != b->created.has_value())
            return a->created.has_value();
        return NBCore::codePointLess(a->title, b->title);
    });
}

QList<const Entry*> select(const QList<const Entry*>& candidates, const QString& query, bool archive, bool oldestFirst)
{
    QList<const Entry*> shown;
    if (archive) {
        for (const Entry* entry : candidates) {
            if (entry->record.matches(query))
                shown.append(entry);
        }
    } else {
        shown = tops(candidates, query);
    }
    sort(shown, oldestFirst);
    return shown;
}

} // namespace Nembra::BoardOrder
