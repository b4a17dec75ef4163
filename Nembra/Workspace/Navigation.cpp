/*
 * Moves the workspace between its sections and keeps the trail that leads back. The open functions
 * call remember() before they change anything, so the entry holds the place being left, and
 * goBack() restores the newest entry that can still be shown. The room selection is stored per
 * section and addressed through m_section, which makes the order of setSection() and setSelected()
 * matter. State changes go through the set and edit functions, while the conversation, team and
 * task lists decide whether a target is still there.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/RoomRules.h"
#include "Nembra/Workspace/Workspace.h"

#include <algorithm>

namespace Nembra {

using FeedContent::text;
using NBCore::JSONObject;

namespace {

// The task board itself, with no task open on it. goBack() accepts such an entry without further
// checks, which showTaskBoard() relies on.
bool isBoard(const Workspace::HistoryEntry& entry)
{
    return entry.section == SectionID::Work && entry.work.page == WorkPage::Tasks && !entry.work.task;
}

bool listsRoom(const QList<Conversation>& list, const QString& room)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const Conversation& entry) { return entry.id == room; });
}

// A human member of a team as the controller lists it: a name, or an object with a name and a user id.
bool includesHuman(const JSONObject& team, const QString& name, const QString& user)
{
    const NBCore::JSONValue* humans = team.find(u"humanMembers");
    if (!humans)
        return false;
    // A plain string entry carries no user id, so the name alone decides.
    if (humans->strings().contains(name))
        return true;
    for (const JSONObject& human : FeedContent::rows(team, u"humanMembers")) {
        // The second spelling is read only when the first is absent. An object without an id
        // matches by name, but one with another user's id does not, so two people of the same name
        // stay apart.
        const QString id = human.string(u"matrixUserId").value_or(text(human, u"matrixUserID"));
        if (text(human, u"name") == name && (id.isEmpty() || id == user))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> Workspace::selected() const
{
    if (const auto entry = m_selections.constFind(m_section); entry != m_selections.cend())
        return *entry;
    return std::nullopt;
}

// Writes under the section that is current now. A caller that also changes the section has to call
// setSection() first, or the room lands in the section being left.
void Workspace::setSelected(std::optional<QString> room)
{
    editSelections([&](QHash<SectionID, QString>& selections) {
        if (room)
            selections.insert(m_section, *room);
        else
            selections.remove(m_section);
    });
}

void Workspace::switchSection(SectionID section)
{
    // A switch of section starts a new trail: goBack() does nothing until something is remembered
    // again. The search text survives when the section stays the same.
    setHistory({});
    if (section != m_section)
        setSearch(QString());
    setSection(section);
    // Choosing the work section again while a task is open returns to the board.
    if (section == SectionID::Work && m_work.page == WorkPage::Tasks)
        editWork([](WorkSelection& work) { work.task.reset(); });
    if (section == SectionID::Teams) {
        // Only team group chats stay selected when the teams section is entered this way.
        if (const std::optional<QString> current = selected();
            current
            && std::none_of(m_teams.cbegin(), m_teams.cend(),
                            [&](const JSONObject& team) { return text(team, u"teamRoomID") == *current; }))
            setSelected(std::nullopt);
    }
    selectInitial();
}

void Workspace::selectInitial()
{
    // Until the directory and the first sync are in, nothing can tell which rooms exist, nor their order:
    // choosing earlier would depend on which of the two lands first.
    if (!m_resourcesReady || !m_matrix.nextBatch)
        return;
    if (m_expiredLocation) {
        // Copied out before the field is emptied, since restore() needs the value afterwards.
        const ExpiredLocation location = *m_expiredLocation;
        setExpiredLocation(std::nullopt);
        location.restore(*this);
    }
    if (m_section == SectionID::Work || room())
        return;
    // Every section other than the assistant one takes the first conversation that is not an
    // assistant's.
    const bool assistants = m_section == SectionID::Assistant;
    const QList<Conversation> listed = listedRooms(conversations());
    const auto first = std::find_if(listed.cbegin(), listed.cend(),
                                    [&](const Conversation& entry) { return entry.assistant == assistants; });
    // When nothing suitable is listed, a leftover selection is removed too.
    setSelected(first == listed.cend() ? std::nullopt : std::optional(first->id));
}

void Workspace::remember()
{
    // Outside the work section an entry without a room would be useless, as goBack() skips it.
    if (m_section != SectionID::Work && !selected())
        return;
    editHistory([&](QList<HistoryEntry>& history) {
        history.append(HistoryEntry{.section = m_section, .room = selected(), .search = m_search, .work = m_work});
    });
}

void Workspace::goBack()
{
    // Each entry leaves the history before it is checked, so one whose room or task has gone is
    // dropped for good and the next older one is tried. If none is usable, the history ends up
    // empty and the view stays as it is.
    while (!m_history.isEmpty()) {
        HistoryEntry entry;
        editHistory([&](QList<HistoryEntry>& history) { entry = history.takeLast(); });
        if (entry.section != SectionID::Work) {
            if (!entry.room || !listsRoom(conversations(), *entry.room))
                continue;
            // Inserted under the entry's own section, because m_section still names the one being
            // left and setSelected() would write there.
            editSelections([&](QHash<SectionID, QString>& selections) { selections.insert(entry.section, *entry.room); });
        } else {
            const QList<WorkItemRecord>& tasks = records();
            // An entry without an open task, or on another page, needs no task to exist.
            if (entry.work.task && entry.work.page == WorkPage::Tasks
                && std::none_of(tasks.cbegin(), tasks.cend(),
                                [&](const WorkItemRecord& record) { return record.id() == *entry.work.task; }))
                continue;
            setWork(entry.work);
        }
        setSection(entry.section);
        setSearch(entry.search);
        return;
    }
}

void Workspace::openRoom(const QString& room)
{
    const QList<Conversation>& list = conversations();
    const auto entry = std::find_if(list.cbegin(), list.cend(), [&](const Conversation& c) { return c.id == room; });
    if (entry == list.cend()) {
        setError(QStringLiteral("尚未加入该房间，或房间已不可用。"));
        return;
    }
    // Read before the setters run, so that nothing below depends on the iterator into the
    // conversation list.
    const bool assistant = entry->assistant;
    if (selected() != room)
        remember();
    setSection(assistant ? SectionID::Assistant : SectionID::Teams);
    setSearch(QString());
    setSelected(room);
}

void Workspace::openTask(const WorkItemRecord& item)
{
    const QString id = item.id();
    // Opening the task that is already shown adds no entry, so going back never leads to the same
    // task.
    if (!(m_section == SectionID::Work && m_work.page == WorkPage::Tasks && m_work.task == id))
        remember();
    const bool archive = isArchived(item.room());
    editWork([&](WorkSelection& work) {
        work.page = WorkPage::Tasks;
        // Filters that would hide the task give way: the query is cleared if the task does not
        // match it, and a project filter moves to the task's group. An empty project filter stays
        // empty.
        if (!item.matches(work.query))
            work.query.clear();
        if (!work.project.isEmpty() && work.project != item.group())
            work.project = item.group();
        work.archive = archive;
        work.archiveScope = ArchiveScope::All;
        work.select(item);
        work.boardTop = id;
    });
    setSection(SectionID::Work);
}

void Workspace::showTaskBoard()
{
    const auto board = std::find_if(m_history.crbegin(), m_history.crend(), isBoard);
    if (board == m_history.crend()) {
        editWork([](WorkSelection& work) { work.task.reset(); });
        return;
    }
    // Counts the entries up to and including the newest board. With five entries and the board at
    // index 2, the reverse distance is 5 - 2 = 3, so indexes 0 to 2 stay and goBack() takes index
    // 2, restoring its filters and search.
    const qsizetype keep = m_history.crend() - board;
    editHistory([&](QList<HistoryEntry>& history) { history.resize(keep); });
    goBack();
}

void Workspace::showCopy(const WorkFile& file)
{
    // None means the area cannot be reached, while an empty string is the user's own area, so the
    // check below must test for a value and not for empty text.
    std::optional<QString> area;
    if (const auto* personal = std::get_if<WorkFile::Personal>(&file.source)) {
        if (m_profile && personal->owner == m_profile->name)
            area = QString();
    } else if (const auto* team = std::get_if<WorkFile::Team>(&file.source)) {
        if (std::any_of(m_teams.cbegin(), m_teams.cend(),
                        [&](const JSONObject& row) { return text(row, u"name") == team->team; }))
            area = team->team;
    }
    if (!area) {
        setError(QStringLiteral("已保存的文件区目前不可访问。"));
        return;
    }
    remember();
    setPreview(std::nullopt);
    editWork([&](WorkSelection& work) {
        work.files.switchTeam(*area);
        work.files.enter(file.parentDirectory());
        work.files.selected = file.id();
        // A new id each time makes the value differ even when the same file is shown twice.
        work.files.refresh = QUuid::createUuid();
        work.page = WorkPage::Files;
    });
    setSection(SectionID::Work);
}

const QStringList& Workspace::copyTeams() const
{
    if (m_roomCaches.copyTeams)
        return *m_roomCaches.copyTeams;
    // Filled in place from here on, so the early return below also caches its empty list. The list
    // stays until copyTeams is reset, which any change to the profile, the teams or the user
    // therefore requires.
    m_roomCaches.copyTeams.emplace();
    if (!m_profile || m_profile->name.isEmpty())
        return *m_roomCaches.copyTeams;
    const QString name = m_profile->name;
    const QString me = user();
    // Membership by name only offers a destination; the dashboard decides whether the copy is stored.
    for (const JSONObject& team : m_teams) {
        const std::optional<QString> title = team.string(u"name");
        if (title && (includesHuman(team, name, me) || administered(team, me, name)))
            m_roomCaches.copyTeams->append(*title);
    }
    return *m_roomCaches.copyTeams;
}

} // namespace Nembra
