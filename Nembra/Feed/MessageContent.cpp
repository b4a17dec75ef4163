/*
 * Works out what one chat message means to the feed: its task link or artifact, its attachment,
 * its reply target and the event holding its current text. Several functions only unwrap the
 * ChatMessage and hand its content, and for an assignment its sender, to an overload that works on
 * the JSON. mentionedTask builds on taskArtifact, assignment and collaboration before it reads the
 * body itself, while receipt is the one function that needs the whole room. Nothing is kept
 * between calls but the compiled patterns.
 */
#include "Nembra/Feed/MessageContent.h"

#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Dashboard/Portrait.h"

#include <QRegularExpression>
#include <QSet>

namespace Nembra::FeedContent {

using NBCore::ChatMessage;
using NBCore::JSONObject;
using NBCore::JSONValue;
using NBCore::MatrixEvent;

namespace {

// Agents write white space of any script; "\s" and "\S" take the Unicode classes.
QRegularExpression pattern(const char* text)
{
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::UseUnicodePropertiesOption);
}

// Gives group 1 of the first match, so the expression must have a group. None means no match; a
// group that matched nothing still gives an empty string.
std::optional<QString> firstCapture(const QRegularExpression& expression, const QString& text)
{
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

} // namespace

std::optional<CollaborationLink> collaboration(const ChatMessage& message)
{
    // In "[Fix](#workbench/tasks/ab12)" the group takes "#workbench/tasks/ab12": it ends at the
    // first white space or closing parenthesis.
    static const QRegularExpression link = pattern(R"(\]\((#workbench/tasks/[^)\s]+)\))");
    // Most messages hold no such link: the pattern's fixed part rules them out without a match.
    if (!message.body().contains(u"](#workbench/tasks/"))
        return std::nullopt;
    // Only the first link counts, even when it does not parse.
    const std::optional<QString> target = firstCapture(link, message.body());
    return target ? CollaborationLink::parse(*target) : std::nullopt;
}

std::optional<JSONObject> taskArtifact(const ChatMessage& message)
{
    return taskArtifact(message.content());
}

std::optional<WorkFile> media(const ChatMessage& message)
{
    const JSONObject& content = message.content();
    // Checked before the url is read, so that a sensitive artifact yields no file whatever else
    // the content holds.
    if (const std::optional<JSONObject> artifact = taskArtifact(content); artifact && artifact->isTrue(u"sensitive"))
        return std::nullopt;
    const QString url = text(content, u"url");
    if (!Portrait::media(url))
        return std::nullopt;
    // The body stands in only for a missing filename, not for an empty one: filename "" with body
    // "a.png" is shown as "附件".
    const std::optional<QString> filename = content.string(u"filename");
    QString name = filename ? *filename : message.body();
    if (name.isEmpty())
        name = QStringLiteral("附件");
    const std::optional<JSONObject> info = content.object(u"info");
    // Points into `info`, which must therefore live until the size is read below. Without info or
    // size the file counts 0 bytes.
    const JSONValue* size = info ? info->find(u"size") : nullptr;
    return WorkFile{
        .source = WorkFile::Media{url},
        .path = name,
        .size = size ? JSONDisplay::bytes(*size) : 0,
        .date = QString(),
        .directory = false,
        .imageMessage = text(content, u"msgtype") == u"m.image",
    };
}

bool streaming(const ChatMessage& message)
{
    return streaming(message.content());
}

QList<JSONObject> blocks(const ChatMessage& message)
{
    return blocks(message.content());
}

std::optional<JSONObject> assignment(const ChatMessage& message)
{
    return assignment(message.content(), message.sender());
}

std::optional<QString> mentionedTask(const ChatMessage& message)
{
    // The first source present decides: an artifact without a taskId gives none, and the later
    // sources are not tried.
    if (const std::optional<JSONObject> artifact = taskArtifact(message))
        return artifact->string(u"taskId");
    if (const std::optional<JSONObject> assigned = assignment(message))
        return text(*assigned, u"task_id");
    if (const std::optional<CollaborationLink> link = collaboration(message))
        return link->key;
    // "@lead @dev TASK_COMPLETED: t-7 done" loses both leading mentions, and the status line then
    // captures "t-7". The body is trimmed first because the patterns are anchored at its start.
    static const QRegularExpression mentions = pattern(R"(^(?:@\S+\s+)+)");
    static const QRegularExpression statusLine =
        pattern(R"(^TASK_(?:COMPLETED|ASSIGNED|REVISION_NEEDED|BLOCKED|INTERRUPTED):\s*(\S+))");
    static const QRegularExpression assignedLine = pattern(R"(^You are assigned task \*\*([^*]+)\*\*:)");
    // Neither line matches without its fixed start, which most bodies lack.
    if (!message.body().contains(u"TASK_") && !message.body().contains(u"You are assigned task **"))
        return std::nullopt;
    const QString cleaned = message.body().trimmed().remove(mentions);
    if (std::optional<QString> task = firstCapture(statusLine, cleaned))
        return task;
    return firstCapture(assignedLine, cleaned);
}

std::optional<QString> reply(const ChatMessage& message)
{
    return reply(message.content());
}

QString receipt(const NBCore::ChatRoom& room, const ChatMessage& message)
{
    // Redactions are gathered in a pass of their own: in hash order an edit may come before the
    // event that redacts it.
    QSet<QString> redacted;
    for (const MatrixEvent& event : room.events()) {
        if (event.type() != u"m.room.redaction")
            continue;
        if (event.redacts())
            redacted.insert(*event.redacts());
        else if (const std::optional<QString> target = event.content().string(u"redacts"))
            redacted.insert(*target);
    }
    const MatrixEvent* latest = nullptr;
    for (const MatrixEvent& event : room.events()) {
        const QString* replaced = event.replacementIDPtr();
        if (event.type() != u"m.room.message" || !replaced || *replaced != message.id()
            || event.sender() != message.sender() || !event.content().object(u"m.new_content") || redacted.contains(event.event_id().value_or(QString())))
            continue;
        // Equal times are broken by the event id, so that the answer does not depend on the hash order.
        if (!latest || event.timestamp() > latest->timestamp()
            || (event.timestamp() == latest->timestamp() && event.event_id() > latest->event_id()))
            latest = &event;
    }
    // With edits at times 100 and 200 of which the second is redacted, the first one's id is
    // returned. A latest edit without an id falls back to the message.
    return latest && latest->event_id() ? *latest->event_id() : message.id();
}

} // namespace Nembra::FeedContent
