/*
 * Reads what a run says about itself out of chat messages and their blocks, keeping no state
 * between calls. runEnd() turns an end or error block into a RunEnd, and runEndStatus() folds that
 * into a status word. finalAnswer() builds on runEnd(), and publishedRunReply() adds stricter
 * tests on top of both. assistantWake() and assignment() stand apart: one tests the coordination
 * metadata of a notice, the other parses the body text.
 */
#include "NBCore/Conversation/RunContent.h"

#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <QRegularExpression>

#include <string_view>

using namespace std::string_view_literals;

namespace NBCore {

// Matching is exact and case-sensitive, so "Completed" gives nothing. The words are those
// runEndText() writes, so the two lists must change together. The words of runEndStatus() are a
// different set: its "stopped" is not accepted here.
std::optional<RunEnd> runEndFromText(QStringView text)
{
    if (text == u"completed"sv)
        return RunEnd::Completed;
    if (text == u"quiet"sv)
        return RunEnd::Quiet;
    if (text == u"cancelled"sv)
        return RunEnd::Cancelled;
    if (text == u"failed"sv)
        return RunEnd::Failed;
    return std::nullopt;
}

QString runEndText(RunEnd end)
{
    switch (end) {
    case RunEnd::Completed: return QStringLiteral("completed");
    case RunEnd::Quiet: return QStringLiteral("quiet");
    case RunEnd::Cancelled: return QStringLiteral("cancelled");
    case RunEnd::Failed: return QStringLiteral("failed");
    }
    return {};
}

// Four ends fold into three words, with Quiet counted as "completed". segments() and
// publishedRunReply() compare the result with that literal, so a changed word must be changed
// there too.
QString runEndStatus(RunEnd end)
{
    switch (end) {
    case RunEnd::Completed:
    case RunEnd::Quiet: return QStringLiteral("completed");
    case RunEnd::Cancelled: return QStringLiteral("stopped");
    case RunEnd::Failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<RunEnd> runEnd(const JSONObject& block)
{
    const JSONValue* typeValue = block.find(u"type");
    const QString* type = typeValue ? typeValue->stringPtr() : nullptr;
    const bool end = type && QStringView(*type) == u"end"sv;
    if (!end && !(type && QStringView(*type) == u"error"sv))
        return std::nullopt;
    // A present kind of the block hides the payload's, whatever its type.
    const JSONValue* kind = block.find(u"kind");
    if (!kind) {
        if (const JSONValue* payload = block.find(u"payload"); payload && payload->objectPtr())
            kind = payload->objectPtr()->find(u"kind");
    }
    // A kind that is missing or not a string gives nothing: an end block with kind 5 stays unread
    // even when its payload says "failed".
    const QString* kindText = kind ? kind->stringPtr() : nullptr;
    if (!kindText)
        return std::nullopt;
    const std::optional<RunEnd> ended = runEndFromText(*kindText);
    // An error block never ends a run as completed.
    return end || ended != RunEnd::Completed ? ended : std::nullopt;
}

std::optional<JSONObject> execution(const ChatMessage& message)
{
    return message.content().object(u"dez.udizir.execution");
}

bool finalAnswer(const ChatMessage& message)
{
    return finalAnswer(message, message.blocks());
}

bool finalAnswer(const ChatMessage& message, const QList<JSONObject>& blocks)
{
    const JSONObject& content = message.content();
    // A progress message may have an empty body, because its text can sit in the blocks examined
    // below.
    const bool progress = content.isTrue(u"dir.iruzud.progress_only");
    // An empty body decides without the streaming flags, which take several lookups.
    if ((!progress && message.body().isEmpty()) || message.streaming() || content.isTrue(u"dir.iruzud.answer_preview"))
        return false;
    if (progress) {
        if (content.string(u"msgtype") != u"m.text")
            return false;
        // A progress message that replies under a "matrix-reply:" transaction is accepted without
        // looking at its blocks.
        if (message.replyID() && content.string(u"dir.iruzud.reply_txn").value_or(QString()).startsWith(u"matrix-reply:"))
            return true;
        return std::any_of(blocks.cbegin(), blocks.cend(), [](const JSONObject& block) {
            return block.string(u"type") == u"text" && !block.isTrue(u"isStreaming")
                && !block.string(u"text").value_or(QString()).trimmed().isEmpty();
        });
    }
    // Needed because any_of over an empty list is false: a message with a body and no blocks
    // counts as an answer.
    if (blocks.isEmpty())
        return true;
    // One block that is not an end is enough: text followed by an end passes, a lone end block
    // does not.
    return std::any_of(blocks.cbegin(), blocks.cend(), [](const JSONObject& block) { return !runEnd(block); });
}

bool publishedRunReply(const ChatMessage& message)
{
    const JSONObject& content = message.content();
    const QString transaction = content.string(u"dir.iruzud.reply_txn").value_or(QString());
    if (!transaction.startsWith(u"task-reply:") && !transaction.startsWith(u"matrix-reply:"))
        return false;
    const QList<JSONObject> blocks = message.blocks();
    // The empty-body test still matters after finalAnswer(), which can let a progress message
    // through on its blocks alone.
    if (!finalAnswer(message, blocks) || message.stopped() || message.body().isEmpty() || attachment(message)
        || execution(message) || content.string(u"msgtype") != u"m.text" || content.contains(u"dir.iruzud.approval"))
        return false;
    // An empty list passes. Text blocks are accepted as they are; other blocks must be ends that
    // read as completed, so a single tool_call or a cancelled end refuses the message.
    return std::all_of(blocks.cbegin(), blocks.cend(), [](const JSONObject& block) {
        if (block.string(u"type") == u"text")
            return true;
        const std::optional<RunEnd> end = runEnd(block);
        return end && runEndStatus(*end) == u"completed";
    });
}

bool assistantWake(const ChatMessage& message)
{
    const JSONObject& content = message.content();
    const JSONValue* msgtype = content.find(u"msgtype");
    if (!msgtype || !msgtype->stringPtr() || *msgtype->stringPtr() != u"m.notice")
        return false;
    const std::optional<JSONObject> coordination = content.object(u"dir.iruzud.coordination");
    const std::optional<JSONObject> meta = coordination ? coordination->object(u"channel_meta") : std::nullopt;
    if (!meta || meta->string(u"sender_id") != message.sender() || meta->string(u"agent_matrix_user_id") != message.sender())
        return false;
    const std::optional<JSONObject> kind = meta->object(u"vortig_coordination");
    return kind && kind->string(u"kind") == u"assistant_digest";
}

std::optional<QString> assignment(const ChatMessage& message)
{
    static const QRegularExpression mentions(QStringLiteral("^(?:@\\S+\\s+)+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression status(
        QStringLiteral("^TASK_(COMPLETED|ASSIGNED|REVISION_NEEDED|BLOCKED|INTERRUPTED):\\s*"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);

    QString text = message.body();
    // Leading mentions go first because both patterns below are tied to the start: "@a @b
    // TASK_BLOCKED: t-7 waiting" becomes "TASK_BLOCKED: t-7 waiting" and yields "t-7".
    text.remove(mentions);
    if (const QRegularExpressionMatch match = status.match(text); match.hasMatch()) {
        const QStringList words = text.mid(match.capturedEnd()).split(whitespace, Qt::SkipEmptyParts);
        if (words.isEmpty())
            return std::nullopt;
        return words.first();
    }
    // "You are assigned task **t-7**: fix it" splits into the fixed opening, "t-7" and ": fix it".
    // The size test guards the access to the third piece.
    const QStringList pieces = text.split(QStringLiteral("**"));
    if (pieces.size() > 2 && pieces.at(0) == u"You are assigned task " && pieces.at(2).startsWith(u':'))
        return pieces.at(1);
    return std::nullopt;
}

} // namespace NBCore
