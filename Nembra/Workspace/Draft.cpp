/*
 * Carries out the changes of what a draft is about: starting an edit, leaving an edit or a reply,
 * and renewing the transaction. An edit wraps the whole former draft, and leaving it unwraps that
 * draft again.
 */
#include "Nembra/Workspace/Draft.h"

#include "NBCore/JSON/Decoding.h"

#include <QUuid>

namespace Nembra {

QString newTransaction()
{
    return NBCore::Encoding::uuidText(QUuid::createUuid());
}

Draft::Edit::Edit(NBCore::ChatMessage message, Draft previous)
    : m_message(std::move(message)), m_previous(std::make_unique<const Draft>(std::move(previous)))
{
}

Draft::Draft()
    : m_transaction(newTransaction())
{
}

Draft::Draft(std::optional<Attachment> file, QString text, QString target, std::optional<NBCore::ChatMessage> quote,
             std::shared_ptr<const Edit> edit, std::optional<QString> thread, QString transaction,
             std::optional<Attempt> attempt)
    : file(std::move(file)), text(std::move(text)), target(std::move(target)), quote(std::move(quote)),
      edit(std::move(edit)), thread(std::move(thread)), m_transaction(std::move(transaction)),
      m_attempt(std::move(attempt))
{
}

void Draft::setTransaction(QString transaction)
{
    m_transaction = std::move(transaction);
    m_attempt.reset();
}

Draft Draft::editing(const NBCore::ChatMessage& message) const
{
    // A second edit would wrap the first, and cancelling would then lead back to an edit instead
    // of the user's own draft.
    if (edit)
        return *this;
    // The omitted arguments give the edit a new transaction and no attempt; the old ones wait
    // inside the wrapped draft.
    return Draft(std::nullopt, message.body(), QString(), std::nullopt, std::make_shared<const Edit>(message, *this),
                 thread);
}

void Draft::cancelContext()
{
    if (edit) {
        // Copy first: assigning drops this draft's reference, which may be the last one to the edit.
        Draft previous = edit->previous();
        *this = std::move(previous);
        // The restored draft keeps its own transaction and attempt, so it must not reach the
        // renewal below.
        return;
    }
    quote.reset();
    setTransaction(newTransaction());
}

bool Draft::changesTarget(const std::optional<Execution>& run) const
{
    if (!m_attempt)
        return false;
    if (std::holds_alternative<MessageAttempt>(*m_attempt))
        return run.has_value();
    return !run || !std::get<Execution>(*m_attempt).matches(*run);
}

} // namespace Nembra
