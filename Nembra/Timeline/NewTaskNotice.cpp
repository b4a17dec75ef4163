/*
 * Each tasksChanged runs detect(), which sifts the records and hands the new titles to show().
 * That arms a timer on the workspace's clock, and arrival, press and timeout all end in set(),
 * which stores the state and emits the signal.
 */
#include "Nembra/Timeline/NewTaskNotice.h"

#include "NBCore/Tasks/TaskEvent.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

// workspace is dereferenced here and must not be null; if it is destroyed later, m_workspace turns
// null.
NewTaskNotice::NewTaskNotice(Workspace* workspace, QString room, bool assistant, std::function<bool()> hidden,
                             QObject* parent)
    : QObject(parent), m_workspace(workspace), m_room(std::move(room)), m_assistant(assistant),
      m_hidden(std::move(hidden)), m_enteredAt(workspace->clock()->now())
{
    connect(workspace, &Workspace::tasksChanged, this, &NewTaskNotice::detect);
}

NewTaskNotice::~NewTaskNotice() = default;

QString NewTaskNotice::text() const
{
    if (m_titles.size() == 1)
        return QStringLiteral("任务已创建");
    return QString::number(m_titles.size()) + QStringLiteral(" 个任务已创建");
}

void NewTaskNotice::detect()
{
    // Returning before any id is recorded leaves the tasks for a later tasksChanged, once the room
    // is selected again.
    if (!m_assistant || !m_workspace || !m_workspace->taskIndexComplete() || m_workspace->selected() != m_room)
        return;
    // Seconds with a fraction, to match created: entering at 10500 ms gives 10.5, so 10.4 is
    // skipped and 10.5 passes.
    const double entered = double(m_enteredAt.toMSecsSinceEpoch()) / 1000;
    QStringList arrived;
    for (const WorkItemRecord& record : m_workspace->records()) {
        if (!record.main() || !record.parent().isEmpty() || record.sourceRoom() != m_room ||
            m_workspace->isArchived(record.room()))
            continue;
        const NBCore::JSONValue* stamp = record.raw().find(u"created_at");
        const std::optional<double> created = stamp ? NBCore::TaskEvent::date(*stamp) : std::nullopt;
        if (!created || *created < entered || m_noticed.contains(record.id()))
            continue;
        m_noticed.insert(record.id());
        arrived.append(record.title());
    }
    if (arrived.isEmpty() || m_hidden())
        return;
    // A new batch replaces the titles still showing; it does not add to them.
    show(std::move(arrived), 520);
}

void NewTaskNotice::dismiss()
{
    if (!m_titles.isEmpty())
        show({}, 0);
}

void NewTaskNotice::show(QStringList titles, int transition)
{
    // Dropping the pending timer first keeps an older deadline from cutting newer titles short.
    m_retirement.reset();
    if (!titles.isEmpty() && m_workspace)
        m_retirement = m_workspace->clock()->singleShot(m_workspace->clock()->now().addMSecs(shownFor),
                                                        [this] { retire(); });
    set(std::move(titles), transition);
}

void NewTaskNotice::retire()
{
    // The fired timer stays until the next change replaces it: it is the caller of this.
    set({}, 150);
}

void NewTaskNotice::set(QStringList titles, int transition)
{
    m_titles = std::move(titles);
    m_transition = transition;
    // Emitted after both fields are stored, so listeners read matching titles and transition.
    emit titlesChanged();
}

} // namespace Nembra
