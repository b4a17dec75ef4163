/*
 * Follows one credential request from first fetch to settled ticket. fetchLoop() polls through
 * refresh() while the card is active and the ticket still waits; mutate() seals the credential or
 * cancels, and operate() carries that to the controller and posts the receipt. Answers with a
 * ticket go through apply(), which also arms the expiry timer. Coroutines outlive neither their
 * token nor the generation stamp unnoticed: cancelled tokens mark a card or conversation that is
 * gone, and a changed stamp marks a fetch begun before a newer operation.
 */
#include "Nembra/ManagerInputs/SecureInputCard.h"

#include "NBCore/APIClient/APIError.h"
#include "Nembra/Requests/ClockWait.h"

#include <algorithm>

namespace Nembra {

namespace {

using NBCore::SecureInputTicket;
using Status = SecureInputTicket::Status;

// Tells whether the request is still open; once it is not, polling stops and the expiry no longer
// matters.
bool waiting(const SecureInputTicket& ticket)
{
    return ticket.status == Status::Pending || ticket.status == Status::Processing;
}

// Overwrites the text's characters where they are, so that no copy of the credential stays behind. A
// text still shared with the field is only let go: the field empties its own.
void wipe(QString& text)
{
    // Writing through begin() on shared text would detach it first and overwrite only the fresh
    // copy.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(u'\0'));
    text.clear();
}

// The key stays empty because the token serves here only to cancel a coroutine.
std::shared_ptr<ConnectionToken> freshToken()
{
    return std::make_shared<ConnectionToken>(ConnectionKey{});
}

} // namespace

SecureInputCard::SecureInputCard(ManagerChatContext conversation, NBCore::SecureInputMarker marker, std::shared_ptr<Clock> clock,
                                 Phase phase, QObject* parent)
    : QObject(parent), m_conversation(std::move(conversation)), m_marker(std::move(marker)), m_clock(std::move(clock)), m_phase(phase)
{
    restartFetching();
}

SecureInputCard::~SecureInputCard()
{
    // The coroutines may resume after this; the cancelled tokens tell them to touch no member.
    wipe(m_credential);
    if (m_operation)
        m_operation->cancel();
    if (m_fetching)
        m_fetching->cancel();
}

bool SecureInputCard::conversationActive() const
{
    // A conversation without an `active` function counts as current.
    return !m_conversation.active || m_conversation.active();
}

QString SecureInputCard::title() const
{
    return m_ticket ? m_ticket->title() : QStringLiteral("安全输入");
}

QString SecureInputCard::target() const
{
    return m_ticket ? m_ticket->target : QString();
}

bool SecureInputCard::offersDetails() const
{
    return (m_ticket && !m_ticket->isMCPUpdate()) || m_marker.requestDetails.has_value();
}

QStringList SecureInputCard::detailLines() const
{
    QStringList lines;
    if (m_ticket) {
        const QString model = m_ticket->model.value_or(QString());
        // The model is left out when the target already names it: "main · m1" with model "m1" adds
        // no line, while plain "main" does.
        if (!model.isEmpty() && !m_ticket->target.endsWith(QStringLiteral(" · ") + model))
            lines.append(QStringLiteral("模型 ") + model);
        if (!m_ticket->isMCPUpdate())
            lines.append(m_ticket->endpoint);
    }
    if (m_marker.requestDetails)
        lines.append(*m_marker.requestDetails);
    return lines;
}

QString SecureInputCard::mcpEndpoint() const
{
    return m_ticket && m_ticket->isMCPUpdate() ? m_ticket->endpoint : QString();
}

bool SecureInputCard::canEnter() const
{
    // The answer depends on the clock, so it can change without a new ticket.
    return m_ticket && m_ticket->canEnter(m_clock->now().toUTC());
}

QString SecureInputCard::description() const
{
    return m_ticket ? m_ticket->description() : QString();
}

QString SecureInputCard::label() const
{
    return m_ticket ? m_ticket->label() : QString();
}

QString SecureInputCard::placeholder() const
{
    return m_ticket ? m_ticket->placeholder() : QString();
}

QString SecureInputCard::submitLabel() const
{
    return m_ticket ? m_ticket->submitLabel() : QString();
}

QString SecureInputCard::hint() const
{
    // An empty field gets no hint, so nothing is held against the user before typing.
    if (!m_ticket || m_credential.isEmpty() || m_ticket->valid(m_credential))
        return {};
    return m_ticket->isPassword() ? QStringLiteral("请输入有效密码。") : QStringLiteral("请输入 1–4096 个无空格的可打印 ASCII 字符。");
}

bool SecureInputCard::submitEnabled() const
{
    return !m_operation && m_ticket && m_ticket->valid(m_credential);
}

bool SecureInputCard::showsStatus() const
{
    return m_ticket && !canEnter() && !m_error;
}

QString SecureInputCard::statusText() const
{
    return m_ticket ? m_ticket->statusLabel() : QString();
}

bool SecureInputCard::saved() const
{
    return m_ticket && m_ticket->status == Status::Saved;
}

bool SecureInputCard::offersQuery() const
{
    // Once the request has expired, asking again is not offered.
    return m_error && NBCore::acceptsSecureInput(m_conversation.session.controller()) && !m_operation && !m_expired;
}

bool SecureInputCard::showsProgress() const
{
    return !m_error && (!m_ticket || m_operation);
}

void SecureInputCard::setCredential(const QString& text)
{
    // The old text is wiped before the assignment, which would otherwise just release its buffer.
    wipe(m_credential);
    m_credential = text;
    emit changed();
}

void SecureInputCard::clearCredential()
{
    // Noted before the wipe, so the field is told to empty itself only when there was something to
    // drop.
    const bool had = !m_credential.isEmpty();
    wipe(m_credential);
    if (had)
        emit credentialCleared();
}

void SecureInputCard::toggleDetails()
{
    m_showsDetails = !m_showsDetails;
    emit changed();
}

void SecureInputCard::query()
{
    restartFetching();
}

void SecureInputCard::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    // Leaving the active phase costs the user the typed text. A submission already running goes
    // on, as only the fetching is restarted.
    if (phase != Phase::Active)
        clearCredential();
    restartFetching();
    emit changed();
}

void SecureInputCard::setConversation(ManagerChatContext conversation)
{
    // With the same key only the stored context is replaced, so later calls use its session while
    // ticket and input stay.
    const bool sameKey = conversation.key() == m_conversation.key();
    m_conversation = std::move(conversation);
    if (sameKey)
        return;
    if (m_operation) {
        m_operation->cancel();
        m_operation.reset();
    }
    clearCredential();
    m_ticket.reset();
    m_error.reset();
    m_expired = false;
    m_showsDetails = false;
    // A fetch still under way for the old conversation carries the old stamp, and refresh() drops
    // its answer.
    m_generation = QUuid::createUuid();
    armExpiry();
    restartFetching();
    emit changed();
}

void SecureInputCard::restartFetching()
{
    // Cancelling the previous loop first keeps a single one in charge. Outside the active phase
    // none is started.
    if (m_fetching)
        m_fetching->cancel();
    m_fetching.reset();
    if (m_phase != Phase::Active)
        return;
    m_fetching = freshToken();
    fetchLoop(m_fetching);
}

QCoro::Task<void> SecureInputCard::fetchLoop(std::shared_ptr<ConnectionToken> token)
{
    if (!NBCore::acceptsSecureInput(m_conversation.session.controller())) {
        m_error = QStringLiteral("安全输入需要 HTTPS Controller。");
        emit changed();
        co_return;
    }
    // The local reference keeps the clock alive during the wait, even if the card is destroyed
    // meanwhile.
    const std::shared_ptr<Clock> clock = m_clock;
    for (;;) {
        // While an operation runs the loop skips its fetch, since that operation brings the newer
        // state itself.
        if (!m_operation) {
            co_await refresh(true, token);
            if (token->cancelled())
                co_return;
        }
        if (m_ticket && !waiting(*m_ticket))
            co_return;
        // A failed fetch ends the loop; query() or a return to the active phase starts it again.
        if (!m_ticket && m_error)
            co_return;
        if (!co_await wait(clock, token, std::chrono::seconds(5)) || !conversationActive())
            co_return;
        // A submission may have settled the ticket during the wait.
        if (m_ticket && !waiting(*m_ticket))
            co_return;
    }
}

// With clearError a good answer takes down an earlier message; operate() passes false and keeps
// whatever is set.
QCoro::Task<void> SecureInputCard::refresh(bool clearError, std::shared_ptr<ConnectionToken> token)
{
    // A poll sent before a submission may answer "pending" after it. mutate() has changed the
    // generation by then, so the stale answer is discarded.
    const QUuid stamp = m_generation;
    NBCore::APIClient* api = m_conversation.api;
    std::optional<SecureInputTicket> ticket;
    std::exception_ptr error;
    try {
        ticket = co_await api->secureInput(m_conversation.session, m_marker.id);
    } catch (...) {
        error = std::current_exception();
    }
    // The token first: a destroyed card has cancelled it, and no member may be touched then.
    if (token->cancelled() || !conversationActive() || m_generation != stamp)
        co_return;
    if (ticket) {
        apply(*ticket);
        // The expiry message stays even if the controller still answers with a ticket.
        if (clearError && !m_expired)
            m_error.reset();
    } else {
        // Without a confirmed state there is nothing to type into, so ticket and credential both
        // go.
        m_ticket.reset();
        clearCredential();
        m_error = failure(error);
        armExpiry();
    }
    emit changed();
}

void SecureInputCard::apply(const SecureInputTicket& ticket)
{
    m_ticket = ticket;
    // A ticket that takes no more input must not leave a typed credential behind.
    if (!ticket.canEnter(m_clock->now().toUTC()))
        clearCredential();
    armExpiry();
}

// Besides choosing the message, a 410 marks the card as expired, which withdraws the query offer.
QString SecureInputCard::failure(const std::exception_ptr& error)
{
    switch (NBCore::APIError::httpStatus(error)) {
    case 400: return QStringLiteral("凭证校验失败，请检查输入。");
    case 401:
    case 403: return QStringLiteral("当前账号无权处理此请求。");
    case 410: m_expired = true; return QStringLiteral("请求已过期，请让 Manager 重新发起。");
    }
    return QStringLiteral("暂时无法确认请求状态。");
}

void SecureInputCard::mutate(bool cancel)
{
    // One operation at a time: a second click while the first is running does nothing.
    if (m_operation || !conversationActive() || !canEnter())
        return;
    std::optional<NBCore::SecureInputEnvelope> envelope;
    if (!cancel) {
        try {
            // Sealing needs the plain text, so it comes before the wipe. If it throws, nothing is
            // sent and the user types again.
            envelope = m_ticket->seal(m_credential, m_clock->now().toUTC());
        } catch (...) {
            m_error = QStringLiteral("凭证校验失败，请重新输入。");
            clearCredential();
            emit changed();
            return;
        }
    }
    // From here on only the sealed envelope is needed, so the plain text goes before the network
    // call starts.
    clearCredential();
    m_generation = QUuid::createUuid();
    m_error.reset();
    m_operation = freshToken();
    emit changed();
    operate(std::move(envelope), m_operation);
}

QCoro::Task<void> SecureInputCard::operate(std::optional<NBCore::SecureInputEnvelope> envelope, std::shared_ptr<ConnectionToken> token)
{
    NBCore::APIClient* api = m_conversation.api;
    // Copies in the coroutine frame, so the calls do not lean on members of a card that may be
    // destroyed meanwhile.
    const NBCore::AccountSession session = m_conversation.session;
    const QString id = m_marker.id;
    std::optional<SecureInputTicket> ticket;
    std::exception_ptr error;
    try {
        // Not a conditional expression: g++ 12 runs both awaits of one.
        if (envelope)
            ticket = co_await api->submitSecureInput(session, id, *envelope);
        else
            ticket = co_await api->cancelSecureInput(session, id);
    } catch (...) {
        error = std::current_exception();
    }
    if (token->cancelled())
        co_return;
    if (conversationActive()) {
        if (ticket) {
            // The new state is shown before the receipt is sent, so a failed receipt changes only
            // the message.
            apply(*ticket);
            emit changed();
            if (const std::optional<QString> receipt = ticket->receipt()) {
                try {
                    // The id is fixed per request: "42" gives "secure-input-42-receipt" each time.
                    co_await api->send(session, m_conversation.room, *receipt,
                                       QStringLiteral("secure-input-") + id + QStringLiteral("-receipt"), m_conversation.manager);
                } catch (...) {
                    if (!token->cancelled() && conversationActive())
                        m_error = QStringLiteral("状态已更新，私聊回执未确认。");
                }
                if (token->cancelled())
                    co_return;
            }
        } else {
            const int status = NBCore::APIError::httpStatus(error);
            // These four are definite answers. After a 400 the ticket stays, so another credential
            // can be entered; the other three drop it and its timer.
            if (status == 400 || status == 401 || status == 403 || status == 410) {
                m_error = failure(error);
                if (status != 400) {
                    m_ticket.reset();
                    armExpiry();
                }
            } else {
                // Any other failure leaves the outcome open, so the controller is asked. After a
                // 500, a ticket now saved needs no message, while one still pending tells the user
                // to check first.
                co_await refresh(false, token);
                if (token->cancelled())
                    co_return;
                if (!m_error && m_ticket && m_ticket->status == Status::Pending)
                    m_error = QStringLiteral("已查询状态，结果仍未确认。请核对后再操作。");
            }
        }
    }
    m_operation.reset();
    emit changed();
}

void SecureInputCard::armExpiry()
{
    const QString expiresAt = m_ticket ? m_ticket->expiresAt : QString();
    // Polling applies the same ticket again and again; an unchanged deadline keeps its timer. A
    // timer that has fired is null, so the same deadline is then armed anew.
    if (expiresAt == m_expiryFor && (m_expiry || expiresAt.isEmpty()))
        return;
    m_expiryFor = expiresAt;
    m_expiry.reset();
    const std::optional<QDateTime> expiration = m_ticket ? m_ticket->expiration() : std::nullopt;
    if (!expiration)
        return;
    // A deadline on the wall clock: a machine that slept through it fires at once on waking.
    m_expiry = m_clock->singleShot(*expiration, [this] {
        // This timer is the one whose call is running: it goes once the call has returned.
        m_expiry.release()->deleteLater();
        // A ticket that was settled before the deadline does not expire.
        if (!m_ticket || !waiting(*m_ticket))
            return;
        clearCredential();
        m_expired = true;
        m_error = QStringLiteral("请求已过期，请让 Manager 重新发起。");
        emit changed();
    });
}

} // namespace Nembra
