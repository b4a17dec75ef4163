#pragma once

#include "NBCore/SecureInput/SecureInputMarker.h"
#include "NBCore/SecureInput/SecureInputTicket.h"
#include "Nembra/ManagerInputs/ManagerChatContext.h"
#include "Nembra/Requests/Clock.h"
#include "Nembra/Requests/ConnectionToken.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// The card with which the user answers a Manager's request for a credential: it follows the request on
// the controller, takes the credential into a masked field, seals it on this machine and submits it,
// or cancels the request, and posts a short receipt into the room. The credential lives only here,
// never in a property, and is wiped at every occasion the card has to drop it.
class SecureInputCard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString target READ target NOTIFY changed)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    Q_PROPERTY(bool offersDetails READ offersDetails NOTIFY changed)
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY changed)
    Q_PROPERTY(QStringList detailLines READ detailLines NOTIFY changed)
    // The connection's address shown for an MCP update; empty otherwise.
    Q_PROPERTY(QString mcpEndpoint READ mcpEndpoint NOTIFY changed)
    Q_PROPERTY(bool canEnter READ canEnter NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showsStatus READ showsStatus NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool offersQuery READ offersQuery NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)

public:
    enum class Phase { Active, Inactive, Background };

    SecureInputCard(ManagerChatContext conversation, NBCore::SecureInputMarker marker, std::shared_ptr<Clock> clock, Phase phase,
                    QObject* parent = nullptr);
    ~SecureInputCard() override;

    QString title() const;
    QString target() const;
    bool hasTicket() const { return m_ticket.has_value(); }
    bool offersDetails() const;
    bool detailsOpen() const { return m_showsDetails; }
    QStringList detailLines() const;
    QString mcpEndpoint() const;
    bool canEnter() const;
    QString description() const;
    QString label() const;
    QString placeholder() const;
    QString submitLabel() const;
    QString hint() const;
    bool submitEnabled() const;
    bool busy() const { return m_operation != nullptr; }
    bool showsStatus() const;
    QString statusText() const;
    bool saved() const;
    QString error() const { return m_error.value_or(QString()); }
    bool offersQuery() const;
    bool showsProgress() const;
    bool expired() const { return m_expired; }
    const std::optional<NBCore::SecureInputTicket>& ticket() const { return m_ticket; }

    // Each edit of the masked field.
    Q_INVOKABLE void setCredential(const QString& text);
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void submit() { mutate(false); }
    Q_INVOKABLE void cancelRequest() { mutate(true); }
    // "查询状态": starts the fetch loop again.
    Q_INVOKABLE void query();

    void setPhase(Phase phase);
    // Another Manager conversation: everything starts again from the beginning.
    void setConversation(ManagerChatContext conversation);

signals:
    void changed();
    // The field must be emptied: the credential was wiped.
    void credentialCleared();

private:
    void clearCredential();
    void restartFetching();
    QCoro::Task<void> fetchLoop(std::shared_ptr<ConnectionToken> token);
    QCoro::Task<void> refresh(bool clearError, std::shared_ptr<ConnectionToken> token);
    void apply(const NBCore::SecureInputTicket& ticket);
    QString failure(const std::exception_ptr& error);
    void mutate(bool cancel);
    QCoro::Task<void> operate(std::optional<NBCore::SecureInputEnvelope> envelope, std::shared_ptr<ConnectionToken> token);
    void armExpiry();
    bool conversationActive() const;

    ManagerChatContext m_conversation;
    NBCore::SecureInputMarker m_marker;
    std::shared_ptr<Clock> m_clock;
    Phase m_phase;

    std::optional<NBCore::SecureInputTicket> m_ticket;
    QString m_credential;
    std::shared_ptr<ConnectionToken> m_operation;
    std::optional<QString> m_error;
    QUuid m_generation = QUuid::createUuid();
    bool m_showsDetails = false;
    bool m_expired = false;
    std::shared_ptr<ConnectionToken> m_fetching;
    std::unique_ptr<QObject> m_expiry;
    QString m_expiryFor;
};

} // namespace Nembra
