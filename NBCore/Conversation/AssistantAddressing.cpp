/*
 * Decides how a conversation with assistants is presented: which read status applies, whether a
 * leading address can be hidden, and whether a reply is still awaited. redundantAssistantRecipient
 * yields the other party of a two-party chat, a value of the kind hidingAssistantAddress takes as
 * its recipient. awaitingAssistantReply returns the user's last message while an assistant has
 * read it without visibly reacting, and assistantWaitDeadline puts a time limit on such a message.
 */
#include "NBCore/Conversation/AssistantAddressing.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixState.h"

namespace NBCore {

namespace {

constexpr double waitWindowSeconds = 30;

QString localPart(const QString& userID)
{
    const qsizetype colon = userID.indexOf(u':');
    // The leading "@" stays: "@bot:host" gives "@bot", which is how a short address appears in
    // text.
    return colon < 0 ? userID : userID.left(colon);
}

bool showsReply(const ChatMessage& message)
{
    const JSONObject& content = message.content();
    // A run, execution or stop mark counts even without text, whereas a plain text message needs a
    // non-empty body.
    return content.contains(u"dez.udizir.execution") || message.stopped() || message.runID()
        || content.contains(u"dir.iruzud.run")
        || (content.string(u"msgtype") == u"m.text" && !message.body().isEmpty());
}

} // namespace

bool usesGroupReadStatus(const MatrixState& state, const QString& roomID, bool assistant)
{
    if (assistant)
        return false;
    const auto room = state.rooms.constFind(roomID);
    // An unknown room counts as having no members, so the direct-room lists decide.
    const qsizetype members = room == state.rooms.cend() ? 0 : room->members.size();
    if (members > 2)
        return true;
    for (const QStringList& rooms : state.directRooms) {
        if (rooms.contains(roomID))
            return false;
    }
    return true;
}

std::optional<QString> redundantAssistantRecipient(const ChatMessage& message, const std::optional<QString>& user,
                                                   const std::optional<QString>& peer)
{
    if (!user || !peer || peer->isEmpty() || *peer == *user)
        return std::nullopt;
    if (message.sender() == *user)
        return peer;
    if (message.sender() == *peer)
        return user;
    return std::nullopt;
}

QString hidingAssistantAddress(const ChatMessage& message, const QString& text, const std::optional<QString>& recipient)
{
    if (!recipient)
        return text;
    // Only a space or tab ends the address; an address followed directly by a line break stays
    // visible.
    qsizetype separator = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u' ' || text.at(i) == u'\t') {
            separator = i;
            break;
        }
    }
    if (separator < 0)
        return text;
    const std::optional<JSONObject> mentions = message.content().object(u"m.mentions");
    const QStringList mentionedList = mentions ? mentions->strings(u"user_ids") : QStringList();
    const QSet<QString> mentioned(mentionedList.cbegin(), mentionedList.cend());
    // The text alone is not enough: the message must also mention the recipient in its metadata,
    // or a typed name could be hidden.
    if (!mentioned.contains(*recipient))
        return text;
    const QString word = text.left(separator);
    bool strip = word == *recipient;
    if (!strip) {
        const QString name = localPart(*recipient);
        const auto sameName = std::count_if(mentioned.cbegin(), mentioned.cend(),
                                            [&name](const QString& id) { return localPart(id) == name; });
        // The short form must be unambiguous. If both "@bot:a" and "@bot:b" are mentioned, "@bot
        // hi" keeps its address because the count is 2.
        strip = word == name && sameName == 1;
    }
    if (!strip)
        return text;
    qsizetype start = separator;
    while (start < text.size() && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    // A message with nothing but blanks after the address is returned whole, so it does not turn
    // into an empty one.
    return start == text.size() ? text : text.mid(start);
}

std::optional<ChatMessage> awaitingAssistantReply(const ChatRoom& room, const QList<ChatMessage>& shown,
                                                  const QString& user, const QSet<QString>& agents)
{
    const auto last = std::find_if(shown.crbegin(), shown.crend(),
                                   [&user](const ChatMessage& message) { return message.sender() == user; });
    if (last == shown.crend())
        return std::nullopt;
    const ChatMessage& m = *last;
    // Only the user's very last message is considered; if it is not plain text or carries an
    // answer, no earlier one is tried.
    if (m.content().string(u"msgtype") != u"m.text" || m.content().contains(u"dez.udizir.answer"))
        return std::nullopt;
    QSet<QString> readBy;
    for (const MessageReader& reader : room.readers(m, agents)) {
        if (reader.read && agents.contains(reader.id))
            readBy.insert(reader.id);
    }
    if (readBy.isEmpty())
        return std::nullopt;
    const std::optional<QString> thread = m.threadID();
    // base() of a reverse iterator points just past the element found, so this visits only
    // messages after the user's. A reaction counts from an agent that has read the message, in the
    // same thread, and not in reply to something else.
    for (auto it = last.base(); it != shown.cend(); ++it) {
        const std::optional<QString> replyTo = it->replyID();
        if (readBy.contains(it->sender()) && it->threadID() == thread && (!replyTo || *replyTo == m.id()) && showsReply(*it))
            return std::nullopt;
    }
    // Searches the whole room, not just the shown messages, for a run started by this one. Both
    // ids are compared because the latest id can differ from the original.
    for (const ChatMessage& message : room.messages()) {
        if (!readBy.contains(message.sender()))
            continue;
        const std::optional<JSONObject> record = execution(message);
        const std::optional<QString> run = record ? record->string(u"run_id") : std::nullopt;
        if (run && (*run == m.id() || *run == m.latestID()))
            return std::nullopt;
    }
    return m;
}

ProtocolTime assistantWaitDeadline(const ChatMessage& message)
{
    // The timestamp is divided from milliseconds into seconds before the window is added: 60000
    // gives 60 + 30 = 90 seconds.
    return ProtocolTime(std::chrono::duration<double>(message.timestamp() / 1000 + waitWindowSeconds));
}

} // namespace NBCore
