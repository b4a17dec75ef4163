/*
 * Turns the workspace's task records into the cards of the board's columns and writes filter
 * choices back to the workspace. readRecords() builds the entries and project options, makeCards()
 * builds a card per entry id, and layOut() filters, orders and deals the cards out by stage. Each
 * step reads what the one before left, so a signal that affects an early step must run the later
 * ones too. The filters live in the workspace's WorkSelection: setters edit it, and workChanged
 * brings the change back to layOut().
 */
#include "Nembra/Workbench/Views/BoardModel.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Dashboard/AssignmentProgress.h"
#include "Nembra/Workspace/Workspace.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QDateTime>

#include <cmath>

namespace Nembra {

namespace {

constexpr std::array<BoardStage, 5> flowStages{BoardStage::Pending, BoardStage::Assigned, BoardStage::Active,
                                               BoardStage::Review, BoardStage::Completed};

// Joins the non-empty parts, so a missing one leaves no stray separator: {"", "A"} gives "A", and
// {"A", "B"} gives "A · B".
QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QStringLiteral(" · "));
}

} // namespace

BoardModel::BoardModel(Workspace* workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_now([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
    // Columns are looked up by int(stage) in topRow() and layOut(), so allBoardStages must list
    // the stages in the order of their enum values.
    for (BoardStage stage : allBoardStages)
        m_columns.append(new BoardColumn(stage, this));
    m_filters = currentFilters();
    connect(workspace, &Workspace::tasksChanged, this, [this] {
        // Copied before readRecords() clears the set, so that the project filter is checked again
        // only when the groups really changed.
        const QSet<QString> groups = m_groups;
        readRecords();
        makeCards();
        layOut();
        if (m_onScreen && groups != m_groups)
            dropStaleProject();
    });
    // Connected before the loop below, which also listens to teamsChanged: Qt calls slots in the
    // order they were connected, so the entries and project labels are fresh before the cards are
    // made.
    connect(workspace, &Workspace::teamsChanged, this, &BoardModel::readRecords);
    for (auto changed : {&Workspace::matrixChanged, &Workspace::taskIndexCompleteChanged, &Workspace::teamsChanged}) {
        connect(workspace, changed, this, [this] {
            makeCards();
            layOut();
        });
    }
    // Cards read neither the archive list nor the signed-in user, so dealing them out again is
    // enough.
    for (auto changed : {&Workspace::archivedChanged, &Workspace::signedSessionChanged})
        connect(workspace, changed, this, &BoardModel::layOut);
    connect(workspace, &Workspace::workChanged, this, [this] {
        // The selection can change in ways the board does not use; layOut() stores the filters it
        // used in m_filters, which makes this comparison work next time.
        if (currentFilters() == m_filters)
            return;
        layOut();
        emit filtersChanged();
    });
    // The ages move on once a minute.
    m_ticker.setInterval(std::chrono::minutes(1));
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        makeCards();
        layOut();
    });
    m_ticker.start();
    readRecords();
    makeCards();
    layOut();
}

void BoardModel::setNow(std::function<double()> now)
{
    m_now = std::move(now);
    // Ages are stored as text in the cards, so a new clock needs the cards made again.
    makeCards();
    layOut();
}

// What the workChanged slot compares. boardTop is included although layOut() does not read it, so
// that a newly remembered card still emits filtersChanged. A new selection field that the board
// depends on belongs here too.
BoardModel::Filters BoardModel::currentFilters() const
{
    const WorkSelection& work = m_workspace->work();
    return {work.project, work.query, work.oldestFirst, work.archive, int(work.archiveScope), work.boardTop};
}

QString BoardModel::query() const
{
    return m_workspace->work().query;
}

void BoardModel::setQuery(const QString& query)
{
    if (query != m_workspace->work().query)
        m_workspace->editWork([&](WorkSelection& work) { work.query = query; });
}

// An empty project matches the first option, "所有项目", and gives 0. A chosen project with no records
// at the moment gives -1, and projectLabel() then shows its raw value.
int BoardModel::projectIndex() const
{
    const QString project = m_workspace->work().project;
    for (int i = 0; i < m_projectOptions.size(); ++i) {
        if (m_projectOptions[i].toMap().value(QStringLiteral("value")).toString() == project)
            return i;
    }
    return -1;
}

QString BoardModel::projectLabel() const
{
    const int index = projectIndex();
    return index < 0 ? m_workspace->work().project : m_projectOptions[index].toMap().value(QStringLiteral("label")).toString();
}

bool BoardModel::oldestFirst() const
{
    return m_workspace->work().oldestFirst;
}

QString BoardModel::sortTooltip() const
{
    return oldestFirst() ? QStringLiteral("时间 旧→新") : QStringLiteral("时间 新→旧");
}

bool BoardModel::archive() const
{
    return m_workspace->work().archive;
}

void BoardModel::setArchive(bool archive)
{
    if (archive != this->archive())
        m_workspace->editWork([&](WorkSelection& work) { work.archive = archive; });
}

QStringList BoardModel::scopeOptions() const
{
    QStringList options;
    for (ArchiveScope scope : allArchiveScopes)
        options.append(rawValue(scope));
    return options;
}

int BoardModel::scopeIndex() const
{
    return int(m_workspace->work().archiveScope);
}

void BoardModel::setScopeIndex(int index)
{
    // Ignores an index outside the list, such as the -1 of a combo box without a selection.
    // scopeIndex() returns the enum value, so allArchiveScopes must keep the enum's order for the
    // two to agree.
    if (index >= 0 && index < int(allArchiveScopes.size()) && index != scopeIndex())
        m_workspace->editWork([&](WorkSelection& work) { work.archiveScope = allArchiveScopes[index]; });
}

void BoardModel::setWidth(qreal width)
{
    if (width == m_width)
        return;
    // Emits only when the column count moves: going from 700 to 1000 stays at 3 and is silent,
    // while 1039 to 1040 goes from 3 to 5.
    const int before = columns();
    m_width = width;
    if (columns() != before)
        emit widthChanged();
}

int BoardModel::columns() const
{
    return m_width >= 1040 ? 5 : m_width >= 680 ? 3 : 2;
}

QList<QObject*> BoardModel::flow() const
{
    QList<QObject*> columns;
    for (BoardStage stage : flowStages)
        columns.append(column(stage));
    return columns;
}

QList<QObject*> BoardModel::attention() const
{
    QList<QObject*> columns{column(BoardStage::Blocked), column(BoardStage::Revision), column(BoardStage::Failed)};
    if (m_unknownShown)
        columns.append(column(BoardStage::Unknown));
    return columns;
}

QList<QObject*> BoardModel::cancelled() const
{
    if (!m_cancelledShown)
        return {};
    return {column(BoardStage::Cancelled)};
}

QString BoardModel::emptyTitle() const
{
    return m_workspace->work().query.isEmpty() ? QStringLiteral("暂无任务") : QStringLiteral("未找到匹配任务");
}

// Gives -1 when no card is remembered, and also when the current filters keep the remembered card
// out of the columns.
int BoardModel::topStage() const
{
    const std::optional<QString>& top = m_workspace->work().boardTop;
    if (!top)
        return -1;
    for (const BoardColumn* column : m_columns) {
        if (column->rowOf(*top) >= 0)
            return column->stageIndex();
    }
    return -1;
}

int BoardModel::topRow() const
{
    const int stage = topStage();
    // A stage of 0 or more means topStage() found boardTop set, so the optional has a value here.
    return stage < 0 ? -1 : m_columns[stage]->rowOf(*m_workspace->work().boardTop);
}

void BoardModel::chooseProject(int index)
{
    if (index < 0 || index >= m_projectOptions.size())
        return;
    const QString group = m_projectOptions[index].toMap().value(QStringLiteral("value")).toString();
    m_workspace->editWork([&](WorkSelection& work) { work.filterProject(group); });
}

void BoardModel::toggleOrder()
{
    m_workspace->editWork([](WorkSelection& work) {
        work.oldestFirst = !work.oldestFirst;
        // Dropped in the same edit as the flip, so topStage() and topRow() give -1 in the new
        // order until a card is opened again.
        work.boardTop.reset();
    });
}

void BoardModel::openCard(const QString& id)
{
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const BoardOrder::Entry& candidate) { return candidate.id == id; });
    if (entry == m_entries.cend())
        return;
    // `entry` points into m_entries, which readRecords() clears, so the workChanged slot must not
    // rebuild the entries while this edit runs.
    m_workspace->editWork([&](WorkSelection& work) { work.boardTop = id; });
    m_workspace->openTask(entry->record);
}

void BoardModel::openRoom(const QString& room)
{
    m_workspace->openHistory(room);
}

void BoardModel::shown()
{
    m_onScreen = true;
    dropStaleProject();
}

void BoardModel::dropStaleProject()
{
    const QString project = m_workspace->work().project;
    // While the index is incomplete, a project without records may simply not have arrived yet, so
    // its filter is kept.
    if (!m_workspace->taskIndexComplete() || project.isEmpty() || m_groups.contains(project))
        return;
    m_workspace->editWork([](WorkSelection& work) { work.filterProject(QString()); });
}

void BoardModel::readRecords()
{
    m_entries.clear();
    m_groups.clear();
    QHash<QString, QString> labels;
    for (const WorkItemRecord& record : m_workspace->records()) {
        m_entries.append(BoardOrder::Entry(record));
        const QString& group = m_entries.last().group;
        if (!m_groups.contains(group)) {
            // The first record of a group gives the label for the whole group.
            m_groups.insert(group);
            // The team by its display name where the workspace knows the team.
            labels.insert(group, joined({m_workspace->titleOfTeam(record.team()), record.projectName()}));
        }
    }
    QStringList groups(m_groups.cbegin(), m_groups.cend());
    // A QSet has no fixed order. Sorting keeps the menu steady and lets the comparison below find
    // real changes only.
    std::sort(groups.begin(), groups.end(), [](const QString& a, const QString& b) { return NBCore::codePointLess(a, b); });
    QVariantList options{QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), QStringLiteral("所有项目")}}};
    for (const QString& group : std::as_const(groups))
        options.append(QVariantMap{{QStringLiteral("value"), group}, {QStringLiteral("label"), labels.value(group)}});
    if (options != m_projectOptions) {
        m_projectOptions = options;
        emit projectOptionsChanged();
        // projectIndex() and projectLabel() are worked out from the options, so they can change
        // while the selection itself does not.
        emit filtersChanged();
    }
}

QString BoardModel::age(const std::optional<double>& created) const
{
    if (!created)
        return QString();
    // Each unit is rounded down: 7199 seconds read as 1 hour and 59 days as 1 month. A creation
    // time ahead of the clock gives a negative number and reads as "刚刚".
    const qint64 seconds = qint64(std::floor(m_now() - *created));
    if (seconds < 60)
        return QStringLiteral("刚刚");
    if (seconds < 3600)
        return QStringLiteral("%1 分钟前").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 小时前").arg(seconds / 3600);
    if (seconds < 30 * 86400)
        return QStringLiteral("%1 天前").arg(seconds / 86400);
    if (seconds < 365 * 86400)
        return QStringLiteral("%1 个月前").arg(seconds / (30 * 86400));
    return QStringLiteral("%1 年前").arg(seconds / (365 * 86400));
}

void BoardModel::makeCards()
{
    // Children by group and parent key, so that each card's progress reads only its own sub-tasks.
    QHash<QString, QList<WorkItemRecord>> children;
    for (const BoardOrder::Entry& entry : std::as_const(m_entries)) {
        const QString parent = entry.record.parent();
        // The group is part of the key, so equal parent keys in two projects do not mix their
        // sub-tasks.
        if (!parent.isEmpty())
            children[entry.group + u'\n' + parent].append(entry.record);
    }
    const bool complete = m_workspace->taskIndexComplete();
    m_cards.clear();
    m_cards.reserve(m_entries.size());
    for (const BoardOrder::Entry& entry : std::as_const(m_entries)) {
        // When an id occurs twice, the card of its first entry stays.
        if (m_cards.contains(entry.id))
            continue;
        const WorkItemRecord& record = entry.record;
        const AssignmentProgress progress = AssignmentProgress::of(record, children.value(entry.group + u'\n' + entry.key), complete);
        BoardColumn::Card card;
        card.key = entry.id;
        card.title = entry.title;
        card.summary = record.projectSummary();
        // Tests whether a total is known, not its size. With 3 of 4 done the text reads "子任务 3/4
        // 已完成" and the value is 0.75.
        if (progress.total) {
            card.progressShown = true;
            card.progressText = QStringLiteral("子任务 %1/%2 已完成").arg(progress.done).arg(*progress.total);
            card.progressValue = double(progress.done) / *progress.total;
        }
        card.awaitingReview = progress.awaitingReview;
        // A title that is just the key would otherwise appear twice on the card.
        if (entry.key != entry.title)
            card.keyLine = entry.key;
        card.ownerLine = joined({m_workspace->ownerName(entry.room, record.owner()), m_workspace->titleOfTeam(record.team())});
        card.age = age(entry.created);
        m_cards.insert(entry.id, card);
    }
}

void BoardModel::layOut()
{
    const Filters filters = currentFilters();
    const WorkSelection& work = m_workspace->work();
    const QString user = m_workspace->user();
    // Two sets, because the views differ: the normal board hides tasks of any archived room,
    // whatever the scope, while the archive shows only those whose room matches the chosen scope.
    QSet<QString> archivedIDs;
    QSet<QString> scopedIDs;
    QList<NBCore::JSONObject> scoped;
    for (const NBCore::JSONObject& row : m_workspace->archived()) {
        const QString room = FeedContent::text(row, u"room_id");
        archivedIDs.insert(room);
        if (matches(work.archiveScope, row, user)) {
            scopedIDs.insert(room);
            scoped.append(row);
        }
    }
    QList<const BoardOrder::Entry*> candidates;
    QSet<QString> taskRooms;
    for (const BoardOrder::Entry& entry : std::as_const(m_entries)) {
        // Noted before filtering, so a room whose tasks are merely filtered out is not listed
        // below as a room without tasks.
        taskRooms.insert(entry.room);
        const bool passes = work.archive ? scopedIDs.contains(entry.room) : !archivedIDs.contains(entry.room);
        if (passes && (work.project.isEmpty() || entry.group == work.project))
            candidates.append(&entry);
    }
    const QList<const BoardOrder::Entry*> items = BoardOrder::select(candidates, work.query, work.archive, work.oldestFirst);

    QList<QList<BoardColumn::Card>> byStage(m_columns.size());
    for (const BoardOrder::Entry* entry : items)
        byStage[int(boardStage(entry->record))].append(m_cards.value(entry->id));
    // Empty lists are passed on too, which clears the cards out of a stage that has lost its last
    // one.
    for (int i = 0; i < m_columns.size(); ++i)
        m_columns[i]->update(byStage[i]);

    QVariantList rooms;
    // Archived rooms without tasks have no project to match, so they are listed only when no
    // project is chosen.
    if (work.archive && work.project.isEmpty()) {
        for (const NBCore::JSONObject& row : std::as_const(scoped)) {
            const QString room = FeedContent::text(row, u"room_id");
            const QString name = FeedContent::text(row, u"name");
            // The query is matched against the room's real name, not the fallback title, so a
            // nameless room shows only while the query is empty.
            if (room.isEmpty() || taskRooms.contains(room) || !(work.query.isEmpty() || name.contains(work.query, Qt::CaseInsensitive)))
                continue;
            rooms.append(QVariantMap{{QStringLiteral("room"), room},
                                     {QStringLiteral("title"), name.isEmpty() ? QStringLiteral("归档房间") : name}});
        }
    }
    const bool unknown = !byStage[int(BoardStage::Unknown)].isEmpty();
    const bool cancelled = !byStage[int(BoardStage::Cancelled)].isEmpty();
    // Must run before m_filters is overwritten. emptyTitle() depends only on whether there is a
    // query, so "" to "a" counts as a move and "a" to "b" does not.
    const bool emptyTitleMoved = (filters.query.isEmpty() != m_filters.query.isEmpty());
    m_filters = filters;
    if (int(items.size()) != m_itemCount || unknown != m_unknownShown || cancelled != m_cancelledShown
        || rooms != m_archivedRooms || emptyTitleMoved) {
        // The new values are stored before the signal, so that attention() and cancelled() already
        // answer with them when a listener reads them.
        m_itemCount = int(items.size());
        m_unknownShown = unknown;
        m_cancelledShown = cancelled;
        m_archivedRooms = rooms;
        emit contentChanged();
    }
}

} // namespace Nembra
