#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "Nembra/AgentCards/DecisionCard.h"

#include <QObject>
#include <QPointer>

#include <limits>
#include <optional>

namespace Nembra {

class RoomTimeline;

// The decision cards of one message of the room view: the approval it carries, then its question
// cards. Only an agent's message that is not the user's own has cards; the cards are made again when
// the message or the agents change, and follow its row as the delegate is reused for another.
class DecisionCards : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* timeline READ timelineObject WRITE setTimelineObject NOTIFY timelineChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY cardsChanged)

public:
    explicit DecisionCards(QObject* parent = nullptr);

    QObject* timelineObject() const;
    void setTimelineObject(QObject* timeline);
    QString key() const { return m_key; }
    void setKey(const QString& key);
    QList<QObject*> cards() const;

signals:
    void timelineChanged();
    void keyChanged();
    void cardsChanged();

private:
    void rebuild();
    std::optional<NBCore::ChatMessage> message() const;
    // The row of `m_key`, or -1.
    int rowOfKey() const;

    QPointer<RoomTimeline> m_timeline;
    QString m_key;
    // Where the row was found last, or past the newest row before the first search.
    mutable int m_row = std::numeric_limits<int>::max();
    std::optional<NBCore::ChatMessage> m_message;
    // The cards were made for `m_message` with the current agents.
    bool m_parsed = false;
    QList<DecisionCard*> m_cards;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Nembra
