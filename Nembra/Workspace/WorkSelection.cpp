/*
 * Supplies the titles of pages and scopes with their reverse lookups, the test for archived rooms,
 * and the changes a user makes to the work section. `select` and `filterProject` alter the
 * selection in place, while `boardItems` only reads it, together with the records it is given, to
 * work out what the board shows.
 */
#include "Nembra/Workspace/WorkSelection.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/BoardOrder.h"

#include <QHash>
#include <QSet>

namespace Nembra {

using FeedContent::text;

QString title(WorkPage page)
{
    switch (page) {
    case WorkPage::Tasks: return QStringLiteral("任务看板");
    case WorkPage::Outputs: return QStringLiteral("产物");
    case WorkPage::Files: return QStringLiteral("我的文件");
    }
    return QString();
}

std::optional<WorkPage> workPage(const QString& text)
{
    for (WorkPage page : allWorkPages) {
        if (title(page) == text)
            return page;
    }
    return std::nullopt;
}

QString rawValue(ArchiveScope scope)
{
    switch (scope) {
    case ArchiveScope::All: return QStringLiteral("全部可访问");
    case ArchiveScope::Admin: return QStringLiteral("我是管理员");
    case ArchiveScope::Member: return QStringLiteral("我是成员");
    }
    return QString();
}

std::optional<ArchiveScope> archiveScope(const QString& value)
{
    for (ArchiveScope scope : allArchiveScopes) {
        if (rawValue(scope) == value)
            return scope;
    }
    return std::nullopt;
}

bool matches(ArchiveScope scope, const NBCore::JSONObject& room, const QString& user)
{
    // Decided before the user is looked at, so this scope also takes in every row while nobody is
    // signed in.
    if (scope == ArchiveScope::All)
        return true;
    const NBCore::JSONObject* meta = room.objectPtr(u"room_meta");
    // Without this check an empty user could equal a `userId` that reads as empty.
    if (user.isEmpty() || !meta)
        return false;
    if (scope == ArchiveScope::Admin) {
        const NBCore::JSONObject* admin = meta->objectPtr(u"teamAdmin");
        return admin && text(*admin, u"userId") == user;
    }
    const NBCore::JSONValue* members = meta->find(u"humanMembers");
    if (!members || !members->arrayPtr())
        return false;
    return std::any_of(members->arrayPtr()->cbegin(), members->arrayPtr()->cend(), [&](const NBCore::JSONValue& member) {
        const NBCore::JSONObject* object = member.objectPtr();
        return object && text(*object, u"userId") == user;
    });
}

void WorkSelection::select(const WorkItemRecord& record)
{
    const QString id = record.id();
    // Opening the same task again keeps its chosen node, zoom and map tab; only the panel goes
    // back to its first tab.
    if (task != id) {
        graphNode.reset();
        graphZoom.reset();
        graphTab = QStringLiteral("节点概要");
    }
    task = id;
    tab = QStringLiteral("概要");
}

void WorkSelection::filterProject(const QString& group)
{
    project = group;
    // The remembered card may belong to another project and so be absent from the filtered board.
    boardTop.reset();
}

QList<WorkItemRecord> WorkSelection::boardItems(const QList<WorkItemRecord>& records) const
{
    QList<BoardOrder::Entry> entries;
    for (const WorkItemRecord& record : records) {
        if (project.isEmpty() || record.group() == project)
            entries.append(BoardOrder::Entry(record));
    }
    // Pointers are taken only once `entries` is complete, since a further append could move its
    // elements. `entries` must also outlive `shown`, which points into it.
    QList<const BoardOrder::Entry*> candidates;
    for (const BoardOrder::Entry& entry : std::as_const(entries))
        candidates.append(&entry);
    const QList<const BoardOrder::Entry*> shown = BoardOrder::select(candidates, query, archive, oldestFirst);
    QList<WorkItemRecord> result;
    result.reserve(shown.size());
    // Records are copied out because the entries they sit in end with this call.
    for (const BoardOrder::Entry* entry : std::as_const(shown))
        result.append(entry->record);
    return result;
}

} // namespace Nembra
