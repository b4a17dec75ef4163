#pragma once

#include "Nembra/AgentCards/ChatLookups.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/Dashboard/Portrait.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

namespace Nembra {

// The room-wide values every bubble of one room view is drawn with.
struct BubbleScope {
    QString user;
    QSet<QString> agents;
    // Joined member → display name.
    QHash<QString, QString> members;
    // The room is a private chat with an assistant.
    bool assistant = false;
    // In an assistant chat, the assistant whose leading mention says nothing.
    std::optional<QString> peer = std::nullopt;
    // The room shows read status in its group form.
    bool groupRead = false;
    // The room's id and the workspace's task records, which decide whether a file is a task's output.
    QString room = {};
    std::shared_ptr<const TaskRecordIndex> tasks = {};
    // `ChatMemberText::membersKey(members)`, or 0 when not worked out.
    size_t membersHash = 0;
    // Sender → picture key, for the senders of the bubbles shown.
    QHash<QString, Portrait> pictures = {};

    bool operator==(const BubbleScope&) const = default;
    // The same for every bubble shown in both: the pictures may be of other senders, as when other
    // bubbles are shown, but a sender of both keeps its picture.
    bool sameFor(const BubbleScope& other) const;
};

// Where one bubble stands in the list and what the list hands it.
struct BubblePlace {
    // It continues the group of the bubble above.
    bool grouped = false;
    // The bubble below continues its group.
    bool more = false;
    // The active run whose controls are drawn at this bubble.
    std::optional<Execution> live = std::nullopt;
    // The user's message that an agent has read and not yet answered.
    bool awaitingReply = false;
    // The jump highlight is on this bubble.
    bool highlighted = false;
    // The stop of the live run is pending.
    bool stopping = false;
    // The live run may be stopped now.
    bool stoppable = false;

    bool operator==(const BubblePlace&) const = default;
};

// Everything one bubble row shows, worked out once per change of its inputs.
struct BubbleTerms {
    enum class Lead { Spacer, None, Placeholder, Avatar };

    bool own = false;
    bool soleAssistant = false;
    // The sender's picture key.
    Portrait picture;
    // Streaming, a notice for the user, stopped, or its run unavailable.
    bool status = false;
    Lead lead = Lead::Avatar;
    QString senderName;

    // The sender line; its name only outside own and sole-assistant messages.
    bool senderLine = false;
    bool senderNameShown = false;
    QString time;
    // The send date that the time's and the text's tooltips show, formatted only when a row is drawn.
    double tooltipTime = 0;
    // "已停止", "运行不可用", "正在输出…" or empty; the warning tone only for "运行不可用".
    QString runState;
    bool runStateWarning = false;
    bool reminder = false;
    bool mention = false;

    // "↪ " and the quoted text; empty without a quote.
    QString quote;
    QString quoteEvent;

    // The attachment (`rowValues` of the file): an image, else a file row and under a task output its
    // task link.
    bool image = false;
    QVariantMap file;
    QString taskTitle;

    // The run's process: present for an agent's message with a live run or recorded steps.
    bool process = false;
    int steps = 0;

    bool textShown = false;
    QString text;
    // The text as our writer's rich text, either one block or rows laid out line by line, and the line
    // of addressed users it does not mention.
    QString richText;
    // The line breaks of the text, each of which begins a line of its rich text.
    int textBreaks = 0;
    QVariantList textLines;
    QString addressees;

    // The read-and-elapsed line.
    bool readLine = false;
    QString readTime;
    QString elapsed;

    int topPadding = 10;

    bool operator==(const BubbleTerms&) const = default;
};

// Where each message of a feed stands in `feed.messages`, by id. The positions are counted from a base,
// so that an older page moves the base rather than every entry.
struct MessageIndex {
    MessageIndex(QHash<QString, qsizetype> positions = {}) : stored(std::move(positions)) {}

    // The message of that id among `messages`, or none.
    const NBCore::ChatMessage* find(const QString& id, const QList<NBCore::ChatMessage>& messages) const
    {
        const auto at = stored.constFind(id);
        if (at == stored.cend())
            return nullptr;
        const qsizetype position = *at + base;
        return position >= 0 && position < messages.size() ? &messages.at(position) : nullptr;
    }

    // Each id's position less `base`.
    QHash<QString, qsizetype> stored;
    qsizetype base = 0;
};

// The per-bubble terms of one bubble. `messageIndex` finds a message of the feed by id, so that a quote
// is found without a search.
BubbleTerms presentBubble(const ChatBubble& bubble, const BubblePlace& place, const RoomFeed& feed,
                          const BubbleScope& scope, const MessageIndex& messageIndex);

// Hour and minute of a protocol time (milliseconds since 1970) in the locale's short form, and its
// numeric date with that time.
QString timelineTime(double milliseconds);
QString timelineDateTime(double milliseconds);

} // namespace Nembra
