// What a row of the room view offers: expanding and stopping its process, its file, its task and its cards.
#include "Nembra/Timeline/RoomTimeline.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

// The pointer is borrowed from the row's shared data and may dangle once the rows are updated, so
// use it at once and do not keep it. It is null when no row has the key.
const TimelineRowData* RoomTimeline::rowData(const QString& key) const
{
    const int row = m_rows->indexNear(key, m_rowHint);
    if (row < 0)
        return nullptr;
    // The next lookup starts from this row: after a hit at 500, a key at 503 is found three steps
    // out. A miss leaves the hint as it was.
    m_rowHint = row;
    return m_rows->rows().at(row).data.get();
}

std::optional<Execution> RoomTimeline::liveRun(const QString& key) const
{
    const TimelineRowData* data = rowData(key);
    return data ? data->place.live : std::nullopt;
}

void RoomTimeline::setExpanded(const QString& key, bool expanded)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data)
        return;
    // A run row is remembered by its run's ID, a bubble by its row key; both kinds share the
    // room's one set.
    const QString id = data->kind == TimelineRowData::Kind::Run ? data->runID : key;
    if (expanded) {
        // Holding the reading place comes before the edit, and only expanding does it.
        m_reading->holdPlace();
        m_workspace->editExpandedTools([&](QHash<QString, QSet<QString>>& tools) { tools[m_row.id].insert(id); });
    } else if (m_workspace->expandedTools().contains(m_row.id)) {
        // Reached only when the room already has a set, as `tools[m_row.id]` would otherwise add
        // an empty one just to remove nothing from it.
        m_workspace->editExpandedTools([&](QHash<QString, QSet<QString>>& tools) { tools[m_row.id].remove(id); });
    }
}

// The coroutine takes its values as parameters because those are copied into its frame. Captures
// would belong to the temporary lambda, which is gone once this statement ends, while the send may
// still be suspended.
void RoomTimeline::stop(const QString& key)
{
    const TimelineRowData* data = rowData(key);
    if (!m_workspace || !data || !data->place.stoppable || !data->place.live)
        return;
    // Fire and forget: the workspace reports a failed stop itself, and outlives this view.
    [](QPointer<Workspace> workspace, QString room, Execution run) -> QCoro::Task<> {
        if (workspace)
            co_await workspace->send(std::move(room), std::move(run), true);
    }(m_workspace, m_row.id, *data->place.live);
}

// A result implies that `m_workspace` is set, which is why `openFile` and `openTask` use it
// without a test of their own.
std::optional<WorkFile> RoomTimeline::file(const QString& key) const
{
    const TimelineRowData* data = rowData(key);
    return m_workspace && data ? m_workspace->chatFile(data->bubble.message, m_row.id) : std::nullopt;
}

void RoomTimeline::openFile(const QString& key)
{
    if (auto shown = file(key))
        m_workspace->setPreview(std::move(shown));
}

QVariant RoomTimeline::attachment(const QString& key) const
{
    const std::optional<WorkFile> shown = file(key);
    return shown ? QVariant::fromValue(*shown) : QVariant();
}

void RoomTimeline::openTask(const QString& key)
{
    const std::optional<WorkFile> shown = file(key);
    // Two things may be absent here, the file and the file's task; either one ends in doing
    // nothing.
    if (const auto task = shown ? shown->task() : std::nullopt)
        m_workspace->openTask(*task);
}

// Made on first request and then kept by row key, so asking again returns the same object. After
// this first filling, `updateProcesses` keeps it current.
RunProcess* RoomTimeline::process(const QString& key)
{
    if (RunProcess* known = m_processes.value(key))
        return known;
    const TimelineRowData* data = rowData(key);
    if (!data)
        return nullptr;
    auto* process = new RunProcess(key, this);
    // The handlers capture the key, not `data`: the row's data may have been replaced by the time
    // a signal comes, so they look it up afresh.
    connect(process, &RunProcess::expansionRequested, this, [this, key](bool expanded) { setExpanded(key, expanded); });
    connect(process, &RunProcess::stopRequested, this, [this, key] { stop(key); });
    updateProcess(*process, *data);
    m_processes.insert(key, process);
    return process;
}

// Brings held objects up to date with their rows, and drops those whose row is gone or for which
// `refresh` returns false. `refresh` must not add to or remove from `held`, as the loop below
// keeps an iterator into it.
template <typename Held>
void RoomTimeline::refreshHeld(QHash<QString, Held*>& held, QHash<QString, qsizetype>& at,
                               const std::function<bool(Held&, const TimelineRowData&)>& refresh)
{
    // Each object's row is looked for where it was at the last update, where it stays while rows change
    // only after it, as while an answer grows; the rows are read through once for those that moved.
    const QList<TimelineRow>& rows = m_rows->rows();
    // A remembered position counts only if its row still has the key. With a key noted at 4 and
    // one row inserted above, row 4 now holds another key, so the object counts as moved. An
    // object made since the last update has no position, and -1 fails the range test.
    const auto rowOf = [&](const QString& key) -> const TimelineRow* {
        const qsizetype row = at.value(key, -1);
        return row >= 0 && row < rows.size() && rows.at(row).key == key ? &rows.at(row) : nullptr;
    };
    QSet<QString> moved;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (!rowOf(it.key()))
            moved.insert(it.key());
    // One pass serves however many have moved. A key no longer among the rows keeps its stale
    // position, or none, and fails the second lookup below.
    if (!moved.isEmpty())
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (moved.contains(rows.at(i).key))
                at.insert(rows.at(i).key, i);
    for (auto it = held.begin(); it != held.end();) {
        if (const TimelineRow* row = rowOf(it.key()); row && refresh(**it, *row->data)) {
            ++it;
            continue;
        }
        // The position goes first, while the iterator still gives the key. The object itself is
        // deleted only from the event loop, so a signal of its own that is being handled can
        // finish.
        at.remove(it.key());
        (*it)->deleteLater();
        it = held.erase(it);
    }
}

void RoomTimeline::updateProcesses()
{
    // Returning true for both kinds of row means a process is dropped only when its row
    // disappears.
    refreshHeld<RunProcess>(m_processes, m_processRows, [this](RunProcess& process, const TimelineRowData& data) {
        updateProcess(process, data);
        return true;
    });
}

bool RoomTimeline::carriesCards(const TimelineRowData& data) const
{
    const QString& sender = data.bubble.message.sender();
    return m_workspace && data.kind == TimelineRowData::Kind::Bubble && sender != m_workspace->user() &&
           m_workspace->agentIDs().contains(sender);
}

MessageCards* RoomTimeline::cards(const QString& key)
{
    if (MessageCards* known = m_cards.value(key))
        return known;
    const TimelineRowData* data = rowData(key);
    if (!data || !carriesCards(*data))
        return nullptr;
    auto* cards = new MessageCards(m_workspace, m_row.id, this);
    const QString& id = data->bubble.message.id();
    // Where the feed has no later ID for the message, the message's own ID stands in.
    cards->update(data->bubble.message, m_feed.latestID.value(id, id));
    m_cards.insert(key, cards);
    return cards;
}

void RoomTimeline::updateCards()
{
    // Eligibility is tested again on each update, so cards go when their sender is no longer among
    // the workspace's agents, even though the row stays.
    refreshHeld<MessageCards>(m_cards, m_cardRows, [this](MessageCards& cards, const TimelineRowData& data) {
        if (!carriesCards(data))
            return false;
        const QString& id = data.bubble.message.id();
        cards.update(data.bubble.message, m_feed.latestID.value(id, id));
        return true;
    });
}

void RoomTimeline::updateProcess(RunProcess& process, const TimelineRowData& data) const
{
    ProcessInputs in;
    // Stays empty for a run row, which has no message whose process could be looked up.
    QList<NBCore::JSONObject> blocks;
    if (data.kind == TimelineRowData::Kind::Run) {
        in.phase = RunPhase::Running;
        in.live = true;
    } else {
        const QString& message = data.bubble.message.id();
        blocks = m_feed.process.value(message);
        if (const auto phase = m_feed.phases.constFind(message); phase != m_feed.phases.cend())
            in.phase = *phase;
        in.live = data.place.live.has_value();
        in.streaming = data.bubble.streaming;
    }
    // Set after both branches, so that stopping overrides the running phase of a run row as well
    // as the feed's phase for a bubble.
    if (data.place.stopping)
        in.phase = RunPhase::Stopping;
    in.stop = data.place.stoppable;
    in.expanded = data.expanded;
    in.search = m_search;
    process.update(blocks, std::move(in));
}

} // namespace Nembra
