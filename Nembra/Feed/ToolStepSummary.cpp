/*
 * Chooses the one-line summary under a step from the State that the block parse filled. summary()
 * picks the rule by block type, failure and harness, and each rule returns an empty string when it
 * has nothing to show. Candidate texts are passed as lambdas, so those after the first usable line
 * are not computed.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/Feed/ToolStepParse.h"

namespace Nembra::ToolStepParse {

namespace {

using FeedContent::text;
using NBCore::JSONObject;
using NBCore::JSONValue;

// Gives text just for a result that is itself a string; an object is reached through resultBody
// instead.
QString resultText(const State& state)
{
    const QString* string = state.result ? state.result->stringPtr() : nullptr;
    return string ? *string : QString();
}

QString errorSummary(const State& state)
{
    const JSONObject& body = state.resultBody;
    const JSONObject& block = state.block;
    // The result body comes before the block's own members. Its "error" can be an object with a
    // message, as in {"error":{"message":"x"}}, or a plain text, so both forms are tried.
    return firstLineOf([&] { return text(body, u"message"); },
                       [&] {
                           const std::optional<JSONObject> error = body.object(u"error");
                           return error ? text(*error, u"message") : QString();
                       },
                       [&] { return text(body, u"error"); }, [&] { return text(body, u"reason"); },
                       [&] { return text(block, u"error"); }, [&] { return text(block, u"message"); },
                       [&] { return resultText(state); }, [&] { return text(body, u"output"); },
                       [&] { return text(block, u"note"); }, [&] { return text(block, u"title"); });
}

// The short verdict of a completed call of the deployment's harness tools; empty when none applies.
QString harnessVerdict(const State& state)
{
    // Verdicts rest on what the result confirms, not on the action asked for: a "submit" whose
    // task is not reported as "submitted" gets none.
    const JSONObject& body = state.resultBody;
    const std::optional<JSONObject> task = body.object(u"task");
    std::optional<JSONObject> review = body.object(u"review");
    // A review at the top of the body wins over the one inside the task.
    if (!review && task)
        review = task->object(u"review");
    const QString taskID = text(state.arguments, u"taskId");
    // Without the emptiness check, two missing ids would count as the same task.
    const bool sameTask = state.harness == Harness::Task && !taskID.isEmpty() && taskID == text(body, u"taskId");
    const QString taskStatus = task ? text(*task, u"status") : QString();
    const QString& action = state.action;

    if (action == u"publish_file") {
        const std::optional<JSONObject> artifact = body.object(u"artifact");
        // Matrix event ids start with "$", so the prefix shows that the result names an event and
        // not some other id.
        if (state.harness == Harness::Artifact && body.isTrue(u"ok") && artifact
            && text(*artifact, u"status") == u"published" && text(*artifact, u"eventId").startsWith(u'$'))
            return ToolActivity::filename(text(*artifact, u"filename"));
    } else if (action == u"send") {
        // A dry run can report ok, so it is excluded explicitly.
        if (state.harness == Harness::Message && body.isTrue(u"ok") && !body.isTrue(u"dryRun")
            && text(body, u"messageId").startsWith(u'$'))
            return QStringLiteral("已发送到会话");
    } else if (action == u"files_list") {
        const JSONValue* files = body.find(u"files");
        if (sameTask && files && files->isArray())
            return QString::number(files->arrayPtr()->size()) + QStringLiteral(" 个文件");
    } else if (action == u"files_read" || action == u"files_get") {
        if (sameTask)
            return ToolActivity::filename(text(body, u"name"));
    } else if (action == u"submit") {
        if (taskStatus == u"submitted")
            return QStringLiteral("已提交，待验收");
    } else if (action == u"accept") {
        if (review && review->isTrue(u"accepted"))
            return QStringLiteral("验收通过");
    } else if (action == u"reject") {
        // Needs an explicit false; a review without "accepted" gives no verdict.
        if (review && review->boolean(u"accepted") == false) {
            // Both signs are required: an applied projection without a replacement task id still
            // reads as a returned submission.
            const bool replaced = text(body, u"mainProjection") == u"applied"
                && !text(body, u"replacementTaskId").isEmpty();
            return replaced ? QStringLiteral("待返工") : QStringLiteral("已退回提交");
        }
    } else if (action == u"complete") {
        if (taskStatus == u"completed")
            return QStringLiteral("主任务已完结");
    } else if (action == u"cancel") {
        if (taskStatus == u"cancelled")
            return QStringLiteral("任务已取消");
    }
    return QString();
}

QString ordinarySummary(const State& state)
{
    // The exit code is read from the result as the tool returned it, never from a preview.
    if (const std::optional<double> code = state.exitCode ? state.exitCode->number() : std::nullopt) {
        // An exit code takes precedence over the texts, so 0 shows as "退出码 0" even when the body
        // has a summary. A number that is no exact integer falls through to them.
        if (const std::optional<qint64> exit = NBCore::exactInteger(*code))
            return QStringLiteral("退出码 ") + QString::number(*exit);
    }
    return firstLineOf([&] { return text(state.resultBody, u"summary"); },
                       [&] { return text(state.resultBody, u"message"); }, [&] { return resultText(state); },
                       [&] { return text(state.block, u"note"); });
}

} // namespace

QString summary(const State& state)
{
    const QStringView blockType = state.blockType;
    if (blockType == u"thinking")
        return line(text(state.block, u"content"));
    // Tested before the harness rule, so a failed harness call explains its error. A failed run
    // end arrives here with the block type "error".
    if (blockType == u"error" || state.failed)
        return errorSummary(state);
    // An empty verdict is returned as it is, leaving the step without a summary; harness calls
    // that are not completed use the ordinary rule.
    if (state.harness != Harness::None && QStringView(state.status) == u"已完成")
        return harnessVerdict(state);
    return ordinarySummary(state);
}

} // namespace Nembra::ToolStepParse
