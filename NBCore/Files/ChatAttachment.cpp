/*
 * Reads a chat message's content as an attached file, a caption, an image or a task delivery. The
 * functions build on one another: attachment decides whether there is a file and what it is
 * called, delivery checks the task record against that name, and captionOrText uses both to drop a
 * body that says nothing new.
 */
#include "NBCore/Files/ChatAttachment.h"

namespace NBCore {

namespace {

const QString taskArtifactKey = QStringLiteral("dir.iruzud.task_artifact");

std::optional<QString> contentURI(const JSONObject& content)
{
    std::optional<QString> url = content.string(u"url");
    if (!url || !url->startsWith(QLatin1String("mxc://")))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<WorkspaceFile> attachment(const ChatMessage& message)
{
    const JSONObject& content = message.content();
    const std::optional<QString> url = contentURI(content);
    if (!url)
        return std::nullopt;

    QString name = message.body();
    if (const std::optional<QString> filename = content.string(u"filename")) {
        name = *filename;
    } else if (const std::optional<JSONObject> artifact = content.object(taskArtifactKey)) {
        if (const std::optional<QString> artifactName = artifact->string(u"name"))
            name = *artifactName;
    }
    if (!WorkspaceFile::safeName(name))
        name = QStringLiteral("附件");

    // The size stays absent when "info" or its numeric "size" is missing; the file itself is still
    // returned.
    std::optional<qint64> size;
    if (const std::optional<JSONObject> info = content.object(u"info")) {
        if (const std::optional<double> number = info->number(u"size"))
            size = exactInteger(*number);
    }
    return WorkspaceFile(name, WorkspaceFile::MatrixSource{*url}, size);
}

QString captionOrText(const ChatMessage& message)
{
    const std::optional<WorkspaceFile> file = attachment(message);
    if (!file)
        return message.body();
    if (file->name == message.body())
        return QString();
    // The name was compared above, but a body may also repeat the full output path, such as
    // "out/report.md" for a file called "report.md".
    if (const std::optional<TaskDelivery> delivered = delivery(message); delivered && delivered->path == message.body())
        return QString();
    return message.body();
}

std::optional<QString> imageURI(const ChatMessage& message)
{
    if (message.content().string(u"msgtype") != u"m.image")
        return std::nullopt;
    return contentURI(message.content());
}

std::optional<TaskDelivery> delivery(const ChatMessage& message)
{
    const std::optional<WorkspaceFile> file = attachment(message);
    if (!file || message.content().string(u"msgtype") != u"m.file")
        return std::nullopt;
    const std::optional<JSONObject> artifact = message.content().object(taskArtifactKey);
    if (!artifact || artifact->string(u"kind") != u"output")
        return std::nullopt;
    const std::optional<QString> taskID = artifact->string(u"taskId");
    const std::optional<QString> name = artifact->string(u"name");
    // Only the last path component is compared: "out/report.md" fits the file name "report.md". An
    // attachment renamed to the fallback name therefore does not match such a path.
    if (!taskID || taskID->isEmpty() || !name || name->section(u'/', -1) != file->name)
        return std::nullopt;
    return TaskDelivery{*taskID, *name};
}

} // namespace NBCore
