#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Dashboard/WorkFile.h"

// What the feed reads out of one chat message. These are the application's rules: the core's
// ChatMessage::streaming() and ChatMessage::blocks() follow other ones (a stop, the run version).
namespace Nembra::FeedContent {

// The first task link in the Markdown body, when it is a valid collaboration link.
std::optional<CollaborationLink> collaboration(const NBCore::ChatMessage& message);
std::optional<NBCore::JSONObject> taskArtifact(const NBCore::ChatMessage& message);
// The attachment of an image or file message as a library file; none for a sensitive task artifact.
std::optional<WorkFile> media(const NBCore::ChatMessage& message);
bool streaming(const NBCore::ChatMessage& message);
QList<NBCore::JSONObject> blocks(const NBCore::ChatMessage& message);
std::optional<NBCore::JSONObject> assignment(const NBCore::ChatMessage& message);
// The task the message is about: its artifact, assignment, collaboration link or status line.
std::optional<QString> mentionedTask(const NBCore::ChatMessage& message);
std::optional<QString> reply(const NBCore::ChatMessage& message);

// The event that stands for the message's current text: its latest edit by its sender that was not
// redacted, else the message itself.
QString receipt(const NBCore::ChatRoom& room, const NBCore::ChatMessage& message);

} // namespace Nembra::FeedContent
