#pragma once

// What a chat message's content says about an attached file. Computed on every call from the message's body
// and content; nothing is cached in the message.

#include "NBCore/Files/WorkspaceFile.h"
#include "NBCore/Matrix/ChatMessage.h"

#include <optional>

namespace NBCore {

// A task output delivered as a file message: the task and the output's path within the task.
struct TaskDelivery {
    QString taskID;
    QString path;
    bool operator==(const TaskDelivery&) const = default;
};

// The file of the Matrix media repository that the message carries under an "mxc://" "url"; its name is
// "filename", else the task artifact's "name", else the body, and "附件" when that is not a safe file name.
std::optional<WorkspaceFile> attachment(const ChatMessage& message);

// The body, or the empty text when it only repeats the attachment's name or the delivered output's path.
QString captionOrText(const ChatMessage& message);

// The content URI of the image of an "m.image" message with an attachment.
std::optional<QString> imageURI(const ChatMessage& message);

// The task output that an "m.file" message with an attachment delivers, when its task artifact record is
// of kind "output", names its task and ends in the attachment's name.
std::optional<TaskDelivery> delivery(const ChatMessage& message);

} // namespace NBCore
