#pragma once

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Workspace/FocusState.h"
#include "Nembra/ManagerInputs/ManagerChatContext.h"
#include "Nembra/ManagerInputs/SecureInputCard.h"
#include "Nembra/Requests/Clock.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

namespace Nembra {

// The secure-input cards of the shown Manager chat, one per request, on the first bubble that names it.
// A card lives while its bubble is on screen: the view asks for it and releases it, so a card that
// scrolls away drops whatever was typed into it. Another conversation makes every card anew.
class ManagerSecureInputs : public QObject {
    Q_OBJECT
    // Changes whenever the set of bubbles with a card changes.
    Q_PROPERTY(int revision READ revision NOTIFY markersChanged)

public:
    ManagerSecureInputs(std::shared_ptr<Clock> clock, std::shared_ptr<FocusState> focus, QObject* parent = nullptr);
    ~ManagerSecureInputs() override;

    // The conversation and the bubbles the timeline shows now.
    void update(const std::optional<ManagerChatContext>& context, const QList<ChatBubble>& bubbles);
    int revision() const { return m_revision; }

    Q_INVOKABLE bool carries(const QString& bubble) const { return m_markers.contains(bubble); }
    // The bubble's card, made on first request; null for a bubble without one.
    Q_INVOKABLE Nembra::SecureInputCard* card(const QString& bubble);
    Q_INVOKABLE void release(const QString& bubble);

signals:
    void markersChanged();

private:
    SecureInputCard::Phase phase() const;
    void dropCards();

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<FocusState> m_focus;
    std::optional<ManagerChatContext> m_context;
    QHash<QString, NBCore::SecureInputMarker> m_markers;
    QHash<QString, SecureInputCard*> m_cards;
    int m_revision = 0;
};

} // namespace Nembra
