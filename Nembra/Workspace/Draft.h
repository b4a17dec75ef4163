#pragma once

#include "Nembra/Feed/Execution.h"
#include "Nembra/Dashboard/Attachment.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace Nembra {

// A new Matrix transaction id: a random UUID in its canonical upper-case form.
QString newTransaction();

// The message being composed in one room, or in one thread of a room. Its transaction stands for one
// version of its content: every change of content takes a new one, a retry of an unconfirmed send keeps it.
class Draft {
public:
    // Where the last send under the current transaction was addressed.
    struct MessageAttempt {
        bool operator==(const MessageAttempt&) const = default;
    };
    using Attempt = std::variant<MessageAttempt, Execution>;

    // An edit of one of the user's sent messages; shared by the copies of a draft and never changed.
    class Edit {
    public:
        Edit(NBCore::ChatMessage message, Draft previous);
        const NBCore::ChatMessage& message() const { return m_message; }
        // The whole draft as it stood when editing began.
        const Draft& previous() const { return *m_previous; }

    private:
        NBCore::ChatMessage m_message;
        std::unique_ptr<const Draft> m_previous;
    };

    std::optional<Attachment> file;
    QString text;
    // The Matrix user id of the member the message addresses; empty for nobody.
    QString target;
    std::optional<NBCore::ChatMessage> quote;
    std::shared_ptr<const Edit> edit;
    // The thread root's event id; none for the room's main timeline.
    std::optional<QString> thread;

    // A blank draft with a new transaction.
    Draft();
    Draft(std::optional<Attachment> file, QString text, QString target, std::optional<NBCore::ChatMessage> quote,
          std::shared_ptr<const Edit> edit, std::optional<QString> thread,
          QString transaction = newTransaction(), std::optional<Attempt> attempt = std::nullopt);

    const QString& transaction() const { return m_transaction; }
    // Every assignment, also of the same value, forgets the attempt: it belonged to the old version.
    void setTransaction(QString transaction);
    const std::optional<Attempt>& attempt() const { return m_attempt; }
    void setAttempt(std::optional<Attempt> attempt) { m_attempt = std::move(attempt); }

    // The draft that edits `message`; a draft that already edits stays as it is.
    Draft editing(const NBCore::ChatMessage& message) const;
    // Leaves an edit (the draft from before it comes back whole) or drops the reply.
    void cancelContext();
    // A send to `run` now would go elsewhere than the last attempt did.
    bool changesTarget(const std::optional<Execution>& run) const;

private:
    QString m_transaction;
    std::optional<Attempt> m_attempt;
};

// A draft waiting in a room's send queue until an agent's run is over.
class QueuedDraft {
public:
    QueuedDraft(Draft draft, Execution run, bool failed = false)
        : draft(std::move(draft)), failed(failed), m_run(std::move(run)) {}

    Draft draft;
    bool failed;

    const Execution& run() const { return m_run; }
    const QString& id() const { return draft.transaction(); }

private:
    Execution m_run;
};

} // namespace Nembra
