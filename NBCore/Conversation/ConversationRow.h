#pragma once

#include "NBCore/Conversation/RunProcess.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace NBCore {

// The identity of one agent run in a room: the agent, the run id and the thread root (absent outside
// threads; an empty thread is a thread value like any other).
struct RunKey {
    QString sender;
    QString run;
    std::optional<QString> thread;

    bool operator==(const RunKey&) const = default;
};

inline size_t qHash(const RunKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.sender, key.run, key.thread.has_value(), key.thread.value_or(QString()));
}

// One part of an agent run: the turn and the supplement, if any, that this part answers (a user's
// message that steered the run while it ran).
struct RunPart {
    RunKey turn;
    std::optional<QString> supplement;

    bool operator==(const RunPart&) const = default;
};

// Parts of one run rarely differ but by thread or supplement, so the run id alone spreads them well and
// spares hashing the other texts on every lookup.
inline size_t qHash(const RunPart& part, size_t seed = 0)
{
    return qHash(part.turn.run, seed);
}

enum class Supplements { Any, EventIDs };

// The part of `run` that the message belongs to: its sender and thread, and the supplement that its run
// content names (with Supplements::EventIDs only a text beginning with "$" counts).
RunPart runPartOf(const ChatMessage& message, const QString& run, Supplements supplements = Supplements::Any);

// One row of a conversation: the message it shows, every event id it stands for and, for an agent's
// run, the run's tool steps.
struct ConversationRow {
    ChatMessage message;
    QSet<QString> eventIDs;
    std::optional<RunProcess> process;
    // The message at which the row's process began, when the row took the process over.
    std::optional<ChatMessage> processOrigin;

    QString id() const { return processOrigin ? processOrigin->id() : message.id(); }
};

} // namespace NBCore
