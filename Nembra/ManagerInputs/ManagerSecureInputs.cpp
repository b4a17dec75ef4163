/*
 * Keeps at most one secure-input card per chat bubble in step with what the timeline shows.
 * update() turns the shown messages into a map from bubble id to marker, deletes the cards that
 * map no longer bears out and raises the revision; card() builds a card from the map when asked,
 * and release() deletes it. Focus changes reach the living cards as a phase.
 */
#include "Nembra/ManagerInputs/ManagerSecureInputs.h"

namespace Nembra {

ManagerSecureInputs::ManagerSecureInputs(std::shared_ptr<Clock> clock, std::shared_ptr<FocusState> focus, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_focus(std::move(focus))
{
    if (m_focus) {
        connect(m_focus.get(), &FocusState::stateChanged, this, [this] {
            for (SecureInputCard* card : std::as_const(m_cards))
                card->setPhase(phase());
        });
    }
}

ManagerSecureInputs::~ManagerSecureInputs()
{
    dropCards();
}

SecureInputCard::Phase ManagerSecureInputs::phase() const
{
    if (!m_focus)
        return SecureInputCard::Phase::Active;
    switch (m_focus->applicationState()) {
    case FocusState::ApplicationState::Active:
        return SecureInputCard::Phase::Active;
    case FocusState::ApplicationState::Inactive:
        return SecureInputCard::Phase::Inactive;
    case FocusState::ApplicationState::Hidden:
    case FocusState::ApplicationState::Suspended:
        break;
    }
    return SecureInputCard::Phase::Background;
}

void ManagerSecureInputs::dropCards()
{
    // The hash is emptied first, so nothing that runs while a card is destroyed can find a
    // dangling pointer in it.
    const QHash<QString, SecureInputCard*> cards = std::exchange(m_cards, {});
    for (SecureInputCard* card : cards)
        delete card;
}

void ManagerSecureInputs::update(const std::optional<ManagerChatContext>& context, const QList<ChatBubble>& bubbles)
{
    const bool sameConversation = m_context.has_value() == context.has_value() && (!context || m_context->key() == context->key());
    m_context = context;
    QHash<QString, NBCore::SecureInputMarker> markers;
    if (m_context) {
        QList<NBCore::ChatMessage> messages;
        QHash<QString, QString> bubbleOf;
        messages.reserve(bubbles.size());
        for (const ChatBubble& bubble : bubbles) {
            messages.append(bubble.message);
            bubbleOf.insert(bubble.message.id(), bubble.id);
        }
        const QHash<QString, NBCore::SecureInputMarker> found = m_context->markers(messages);
        // Markers come back by message id, but the view asks by bubble id.
        for (auto marker = found.cbegin(); marker != found.cend(); ++marker)
            markers.insert(bubbleOf.value(marker.key()), marker.value());
    }
    if (!sameConversation) {
        dropCards();
    } else {
        // A card whose request moved to another bubble, or went, is made again where it now is.
        for (auto card = m_cards.begin(); card != m_cards.end();) {
            // A bubble absent from the new map is compared as a default-constructed marker.
            if (markers.value(card.key()) == m_markers.value(card.key())) {
                ++card;
                continue;
            }
            delete card.value();
            card = m_cards.erase(card);
        }
    }
    // Another conversation is announced even when the markers are equal, because its cards were
    // dropped and the view has to ask again.
    if (sameConversation && markers == m_markers)
        return;
    m_markers = std::move(markers);
    ++m_revision;
    emit markersChanged();
}

SecureInputCard* ManagerSecureInputs::card(const QString& bubble)
{
    const auto marker = m_markers.constFind(bubble);
    if (marker == m_markers.cend() || !m_context)
        return nullptr;
    SecureInputCard*& card = m_cards[bubble];
    if (!card)
        card = new SecureInputCard(*m_context, *marker, m_clock, phase(), this);
    return card;
}

void ManagerSecureInputs::release(const QString& bubble)
{
    // An unknown bubble takes out null, and deleting null does nothing.
    delete m_cards.take(bubble);
}

} // namespace Nembra
