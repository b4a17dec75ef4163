#include "Nembra/AgentCards/Views/DecisionCards.h"

#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

DecisionCards::DecisionCards(QObject* parent) : QObject(parent) {}

QObject* DecisionCards::timelineObject() const
{
    return m_timeline.data();
}

void DecisionCards::setTimelineObject(QObject* timeline)
{
    auto* next = qobject_cast<RoomTimeline*>(timeline);
    if (next == m_timeline)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_timeline = next;
    m_parsed = false;
    if (m_timeline) {
        TimelineRows* rows = m_timeline->rows();
        // A change of other rows leaves this one's message as it was.
        m_connections.append(connect(rows, &TimelineRows::dataChanged, this,
                                     [this](const QModelIndex& first, const QModelIndex& last) {
                                         const int row = rowOfKey();
                                         if (row < 0 || (row >= first.row() && row <= last.row()))
                                             rebuild();
                                     }));
        m_connections.append(connect(rows, &TimelineRows::rowsInserted, this, &DecisionCards::rebuild));
        m_connections.append(connect(rows, &TimelineRows::modelReset, this, &DecisionCards::rebuild));
        if (auto* workspace = qobject_cast<Workspace*>(m_timeline->workspaceObject())) {
            for (const auto signal : {&Workspace::agentIDsChanged, &Workspace::signedSessionChanged})
                m_connections.append(connect(workspace, signal, this, [this] {
                    m_message.reset();
                    m_parsed = false;
                    rebuild();
                }));
        }
    }
    emit timelineChanged();
    rebuild();
}

void DecisionCards::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    emit keyChanged();
    rebuild();
}

QList<QObject*> DecisionCards::cards() const
{
    return {m_cards.cbegin(), m_cards.cend()};
}

int DecisionCards::rowOfKey() const
{
    if (!m_timeline || m_key.isEmpty())
        return -1;
    // Every delegate's cards ask on every change of the rows: the row found last time is nearly always
    // still the one, or, for a delegate reused with another key, a few dozen rows away from it, where a
    // search of thousands of rows would cost a frame. A delegate made afresh is most often for the newest
    // rows, where the room view opens.
    const int row = m_timeline->rows()->indexNear(m_key, m_row);
    if (row >= 0)
        m_row = row;
    return row;
}

std::optional<NBCore::ChatMessage> DecisionCards::message() const
{
    if (!m_timeline || m_key.isEmpty())
        return std::nullopt;
    const int row = rowOfKey();
    if (row < 0)
        return std::nullopt;
    const TimelineRow& entry = m_timeline->rows()->rows().at(row);
    if (entry.data->kind != TimelineRowData::Kind::Bubble)
        return std::nullopt;
    return entry.data->bubble.message;
}

void DecisionCards::rebuild()
{
    auto* workspace = m_timeline ? qobject_cast<Workspace*>(m_timeline->workspaceObject()) : nullptr;
    std::optional<NBCore::ChatMessage> current = message();
    if (current && workspace
        && (current->sender() == workspace->user() || !workspace->agentIDs().contains(current->sender())))
        current.reset();
    const bool same = current.has_value() == m_message.has_value()
        && (!current || (current->isSharedWith(*m_message) || *current == *m_message));
    if (same && m_parsed)
        return;
    m_message = current;
    m_parsed = true;
    const QList<DecisionCard*> old = m_cards;

    QList<Decision> decisions;
    if (current && workspace) {
        const QString& room = m_timeline->roomID();
        if (std::optional<NBCore::Approval> approval = NBCore::Approval::read(*current, room))
            decisions.append(Decision(std::move(*approval)));
        for (NBCore::QuestionRequest& question : NBCore::QuestionRequest::parse(*current, room))
            decisions.append(Decision(std::move(question)));
    }
    // The same decisions keep their cards, and with them whether their details are open.
    QList<DecisionCard*> next;
    for (Decision& decision : decisions) {
        const QString key = decision.key();
        const auto kept = std::find_if(m_cards.begin(), m_cards.end(),
                                       [&](DecisionCard* card) { return card && card->key() == key && card->decision() == decision; });
        if (kept != m_cards.end()) {
            (*kept)->setSource(*current);
            next.append(std::exchange(*kept, nullptr));
        } else {
            next.append(new DecisionCard(workspace, std::move(decision), *current, this));
        }
    }
    const bool changed = next != old;
    for (DecisionCard* card : std::as_const(m_cards)) {
        if (card)
            card->deleteLater();
    }
    m_cards = std::move(next);
    if (changed)
        emit cardsChanged();
}

} // namespace Nembra
